/*
 * Holds the server's error rows in a constexpr array indexed by Err, and raises them. A
 * compile-time check ties each row's position to its identifier, so error_info is a plain index
 * with no search. error_text fills a row's template with the given values. make_error wraps
 * number, source and text into an AutomationError, and raise_error_values throws it. The reply
 * helpers turn a service reply starting with "ERROR" into one of these errors.
 */
#include "link/errors.h"

#include <array>

namespace brivane {
namespace {

// Rows written with base(n) carry kErrorBase + n. Rows with a bare literal keep that number as it
// is.
constexpr std::uint32_t base(std::uint32_t n) { return kErrorBase + n; }

constexpr std::string_view kServer = kServerSource;
constexpr std::string_view kPlatform = kPlatformSource;
// The source of rows marked as carrying none.
constexpr std::string_view kNone{};

// One row per text. Keep the rows in the order of Err: the check below
// fails the build otherwise.
constexpr std::array kTable{
    ErrorInfo{Err::EmpresaNoExiste, base(50001), kServer, "Empresa Quirvana no existe: \n{}"},
    ErrorInfo{Err::EmpresaNoExisteWeb, base(50001), kServer,
              "Empresa Quirvana no existe: \r\n{}\r\n{}"},
    ErrorInfo{Err::NumeroEmpresaNoValido, base(50002), kServer,
              "Número Empresa Quirvana no válido: \n{}"},
    ErrorInfo{Err::FormatoFechaNoValido, base(50003), kServer,
              "Formato Fecha no válido: {}\nFormatos aceptados son: 31/12/13 o 131231"},
    ErrorInfo{Err::FechaNoValida, base(50003), kServer,
              "Año contable: {}\r\n{}Fecha no válida: {}"},
    ErrorInfo{Err::PasswordNoValido, base(50004), kServer,
              "Password Empresa Quirvana no válido: \n{}"},
    ErrorInfo{Err::EmpresaNoAbierta, base(50006), kServer,
              "Empresa No Abierta ... Abrir Empresa y reintentar"},
    ErrorInfo{Err::CalculoIva, base(50007), kServer,
              "Se produjo un error en el cálculo del IVA/IGIC\n"
              "Se ha grabado el apunte, pero debe comprobar el Tipo, la Base y el Total"},
    ErrorInfo{Err::CalculoIvaWeb, base(50007), kServer, "{}"},
    ErrorInfo{Err::MantenimientoRechazado, base(50010), kServer, "{}"},
    ErrorInfo{Err::ErrorIndexados, base(50010), kServer,
              "Se produjo un error en el cálculo del IVA/IGIC\n"
              "Se ha producido un error de indexados No. {} Se debe reindexar los datos de Quirvana"},
    ErrorInfo{Err::RegistrosNoGrabados, base(50010), kServer,
              "No se ha grabado {} del asiento {}\n"
              "Se ha grabado el resto del asiento, pero debe comprobarlo "
              "y reindexar los datos de Quirvana"},
    ErrorInfo{Err::NoDisponibleConEnlace, base(50013), kServer,
              "Esta opción no está disponible con enlace a {}"},
    ErrorInfo{Err::RespuestaWeb, base(50013), kServer, "{}"},
    ErrorInfo{Err::OpcionNoActivada, base(50013), kServer, "Esta opción no está activada"},
    ErrorInfo{Err::SoloAdministradoresOLimitados, base(50013), kServer,
              "Solo administradores o usuarios limitados (tipo 01) pueden acceder al web service"},
    ErrorInfo{Err::SoloConEnlace, base(50015), kServer,
              "Esta opción solo está disponible con enlace a {}"},
    ErrorInfo{Err::SoloAdministradores, base(50016), kServer,
              "Esta opción solo está disponible para administradores"},
    ErrorInfo{Err::FaltaUsuarioPassword, base(50017), kServer,
              "Debe asignar un nombre de usuario y password antes de proseguir"},
    ErrorInfo{Err::TablaObligatorio, base(60000), kServer, "Tabla Obligatorio"},
    ErrorInfo{Err::EmpresaNoAbiertaUtil, base(60000), kServer, "Empresa no Abierta"},
    ErrorInfo{Err::CodigoSinContenido, base(60000), kServer, "Codigo sin contenido"},
    ErrorInfo{Err::CodigoYaExiste, base(60000), kServer, "Codigo ya existe"},
    ErrorInfo{Err::NifSinContenido, base(60000), kServer, "Nif sin contenido"},
    ErrorInfo{Err::NifYaExiste, base(60000), kServer, "Nif ya existe"},
    ErrorInfo{Err::AnaliticaSinApunte, 50008, kServer,
              "Hay datos para grabar analítica en la cuenta: {} pero no hay un apunte contable "
              "con esa cuenta, o no es una cuenta de analitica"},
    ErrorInfo{Err::TipoIvaNoExiste, 50011, kServer,
              "Se ha pasado al servidor OLE un tipo de Iva que no existe: {}"},
    ErrorInfo{Err::SinEspacioParaEmpresa, 50011, kPlatform,
              "No hay espacio en el directorio {}  para crear otra empresa"},
    ErrorInfo{Err::RutaDatos, 50012, kPlatform, "RUTA= {}"},
    ErrorInfo{Err::NoExisteProveedor, 50020, kServer, "No existe el proveedor."},
    ErrorInfo{Err::NoExisteClienteProveedor, 50020, kServer, "No existe el cliente/proveedor."},
    ErrorInfo{Err::FacturaNoExisteProveedor, 50021, kServer,
              "No existe la factura {} para el proveedor {}"},
    ErrorInfo{Err::FacturaNoExisteCliente, 50021, kServer,
              "No existe la factura {} para el cliente {}"},
    ErrorInfo{Err::FacturaNoExisteClienteProveedor, 50021, kServer,
              "No existe la factura {} para el cliente/proveedor {}"},
    ErrorInfo{Err::PagoACero, 50022, kServer, "No se puede efectuar un pago a 0"},
    ErrorInfo{Err::CobroACero, 50022, kServer, "No se puede efectuar un cobro a 0"},
    ErrorInfo{Err::CuentaPagoVacia, 50023, kServer,
              "La cuenta contable de pago no puede estar vacia"},
    ErrorInfo{Err::CuentaCobroVacia, 50023, kServer,
              "La cuenta contable de cobro no puede estar vacia"},
    ErrorInfo{Err::ClaveOperacionIncorrecta, 50024, kServer, "Clave operacion incorrecta"},
    ErrorInfo{Err::MedioCobroIncorrecto, 50025, kServer, "Medio de cobro incorrecto"},
    ErrorInfo{Err::DescripcionMedioCobroIncorrecta, 50026, kServer,
              "Descripcion del Medio de cobro incorrecta"},
    ErrorInfo{Err::CobroSuperiorFactura, 50026, kServer,
              "El Importe del cobro es superior al importe de la factura"},
    ErrorInfo{Err::CobroSuperiorRestante, 50027, kServer,
              "El Importe del cobro es superior al importe restante de la factura"},
    ErrorInfo{Err::PersonalizacionIva, 50027, kServer,
              "Error en la personalización de IVA/IGIC. Confirme las cuentas asociadas."},
    ErrorInfo{Err::NoInstalado, 50056, kNone, "Quirvana no está instalado"},
    ErrorInfo{Err::ErrorGuid, 50200, kNone, "Error al crear un GUID"},
    ErrorInfo{Err::LoginRechazado, 50900, kNone, "{}"},
    ErrorInfo{Err::SoloPdf, 55000, kServer, "Solo se puede importar archivos PDF"},
    ErrorInfo{Err::ActualizarPrograma, 59999, kNone,
              "{} - Debe actualizar Quirvana en todos los equipos que accedan a estos datos."},
};

// True only when every row's id equals its index and the last enumerator is the last row. An
// enumerator added without a row, or rows out of order, fail the static_assert.
constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    if (static_cast<std::size_t>(kTable[i].id) != i) return false;
  }
  return static_cast<std::size_t>(Err::ActualizarPrograma) + 1 == kTable.size();
}
static_assert(rows_in_order(), "error table rows must follow the order of Err");

}  // namespace

std::span<const ErrorInfo> error_table() { return kTable; }

// No bounds check. The static_assert makes every Err value a valid index.
const ErrorInfo& error_info(Err id) { return kTable[static_cast<std::size_t>(id)]; }

// Example: "No existe la factura {} para el proveedor {}" with "F1" and "400" gives "No existe la
// factura F1 para el proveedor 400". With no values, each "{}" becomes empty.
std::string error_text(Err id, std::initializer_list<std::string_view> values) {
  std::string_view tpl = error_info(id).text;
  const std::string_view* next = values.begin();
  std::string out;
  out.reserve(tpl.size() + 32);
  std::size_t i = 0;
  while (i < tpl.size()) {
    // Only the two-character pair counts. A lone "{" or "}" is copied as is, and values are
    // appended without being scanned.
    if (tpl[i] == '{' && i + 1 < tpl.size() && tpl[i + 1] == '}') {
      if (next != values.end()) out += *next++;
      i += 2;
    } else {
      out += tpl[i++];
    }
  }
  // Leftover values are appended with no separator: "{}" with "a" and "b" gives "ab".
  for (; next != values.end(); ++next) out += *next;
  return out;
}

AutomationError make_error(Err id, std::initializer_list<std::string_view> values) {
  const ErrorInfo& e = error_info(id);
  return AutomationError(e.number, std::string(e.source), error_text(id, values));
}

void raise_error_values(Err id, std::initializer_list<std::string_view> values) {
  throw make_error(id, values);
}

// Case-sensitive, unlike the any-case check used by the web posting. A reply shorter than five
// characters never matches, since substr then yields the whole reply.
bool is_error_reply(std::string_view reply) { return reply.substr(0, 5) == "ERROR"; }

// The row for `id` must have "{}" as its text for the reply to appear as the description.
void check_web_reply(std::string_view reply, Err id) {
  if (is_error_reply(reply)) raise_error(id, reply);
}

}  // namespace brivane
