// The server's own errors: one table, one way to raise them.
//
// Every failure the server itself reports to a client is a row of this
// table: an identifier (Err), the number the client sees, the source and the
// description text. Subsystems never spell a number or a text of their own;
// they raise a row by identifier and hand it the values the text needs.
//
// Invariants:
// - Numbers written as "error base + n" are kErrorBase + n (0x80040000 +
//   50006 = 0x8004C356); plain numbers (50008, 50011, 55000 ...) are kept as
//   they are. Both reach the client unchanged.
// - The source is kServerSource ("Quirvana OLE Server") unless the row says
//   otherwise: a few rows carry kPlatformSource ("Brivane") and a few carry
//   no source at all (empty).
// - A description template holds the literal text, line feeds ("\n") and
//   carriage returns ("\r") exactly as the client sees them, with "{}" where
//   a value goes. Values fill the "{}" in order; values left over are
//   appended at the end; a "{}" with no value left becomes empty. Values are
//   inserted as they are (a "{}" inside a value is not expanded).
// - The same number may appear in several rows (one row per text); rows
//   are listed in the order of Err.
//
// Errors of the platform itself (conversions, files, unknown members) are
// not in this table: they are raised by raise_platform() with the runtime's
// numbers. An operation that catches an error of its own work and raises it
// again rethrows the AutomationError unchanged.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/automation_error.h"

namespace brivane {

enum class Err : std::uint16_t {
  // Companies.
  EmpresaNoExiste,              // base + 50001, value: the company argument
  EmpresaNoExisteWeb,           // base + 50001, values: company, web reply
  NumeroEmpresaNoValido,        // base + 50002, value: the company argument
  FormatoFechaNoValido,         // base + 50003, value: the date given
  FechaNoValida,                // base + 50003, values: the company's year, the
                                // opening line ("Apertura: mm" CRLF, or empty), the date
  PasswordNoValido,             // base + 50004, value: the company argument
  EmpresaNoAbierta,             // base + 50006 (the operation prologue)
  // Posting and cancelling.
  CalculoIva,                   // base + 50007
  CalculoIvaWeb,                // base + 50007, value: the web reply
  MantenimientoRechazado,       // base + 50010, value: the web reply
  ErrorIndexados,               // base + 50010, value: the index status number
  RegistrosNoGrabados,          // base + 50010, values: what was not written, entry number
                                // (a record the index engine refused, a PDF not copied)
  // Web link.
  NoDisponibleConEnlace,        // base + 50013, value: the service's host name
  RespuestaWeb,                 // base + 50013, value: the web reply
  OpcionNoActivada,             // base + 50013
  SoloAdministradoresOLimitados,  // base + 50013
  SoloConEnlace,                // base + 50015, value: the service's host name
  SoloAdministradores,          // base + 50016
  FaltaUsuarioPassword,         // base + 50017
  // Table utilities, global register, fixed assets.
  TablaObligatorio,             // base + 60000
  EmpresaNoAbiertaUtil,         // base + 60000
  CodigoSinContenido,           // base + 60000
  CodigoYaExiste,               // base + 60000
  NifSinContenido,              // base + 60000
  NifYaExiste,                  // base + 60000
  // Plain numbers.
  AnaliticaSinApunte,           // 50008, value: the account
  TipoIvaNoExiste,              // 50011, value: the VAT type
  SinEspacioParaEmpresa,        // 50011 "Brivane", value: the folder
  RutaDatos,                    // 50012 "Brivane", value: the data folder
  NoExisteProveedor,            // 50020
  NoExisteClienteProveedor,     // 50020
  FacturaNoExisteProveedor,     // 50021, values: invoice, account
  FacturaNoExisteCliente,       // 50021, values: invoice, account
  FacturaNoExisteClienteProveedor,  // 50021, values: invoice, account
  PagoACero,                    // 50022
  CobroACero,                   // 50022
  CuentaPagoVacia,              // 50023
  CuentaCobroVacia,             // 50023
  ClaveOperacionIncorrecta,     // 50024
  MedioCobroIncorrecto,         // 50025
  DescripcionMedioCobroIncorrecta,  // 50026
  CobroSuperiorFactura,         // 50026
  CobroSuperiorRestante,        // 50027
  PersonalizacionIva,           // 50027
  NoInstalado,                  // 50056, no source
  ErrorGuid,                    // 50200, no source
  LoginRechazado,               // 50900, no source, value: the login reply
  SoloPdf,                      // 55000
  ActualizarPrograma,           // 59999, no source, value: the check's message
};

struct ErrorInfo {
  Err id;
  std::uint32_t number;
  std::string_view source;
  std::string_view text;  // template; "{}" marks a value
};

// The whole table, in the order of Err.
std::span<const ErrorInfo> error_table();
const ErrorInfo& error_info(Err id);

// The description of row `id` with `values` filled in (rules above).
std::string error_text(Err id, std::initializer_list<std::string_view> values = {});

// The error of row `id`, ready to throw.
AutomationError make_error(Err id, std::initializer_list<std::string_view> values = {});

[[noreturn]] void raise_error_values(Err id, std::initializer_list<std::string_view> values);

// Raises row `id` with its values: raise_error(Err::EmpresaNoExiste, company).
// Each value is anything that converts to std::string_view.
template <typename... Values>
[[noreturn]] void raise_error(Err id, const Values&... values) {
  raise_error_values(id, {std::string_view(values)...});
}

// A reply of the hosted service reports a failure when its first five
// characters are "ERROR"; the error then carries the whole reply as its
// description, under the number of row `id` (a row whose text is "{}").
bool is_error_reply(std::string_view reply);
void check_web_reply(std::string_view reply, Err id);

}  // namespace brivane
