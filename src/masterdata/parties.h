// Third parties: one "DATOS" record (table 3) per ledger account, keyed by
// the account code (key 1) and by name (key 2). CrearDatos creates or
// updates one, LeerDatos reads them into the third-party results as
// DatosClass objects, EsCriterioCaja answers whether an account follows
// the cash-basis VAT criterion (field 26).
//
// Fields and their arguments (DatosArgs): 1 Cuenta, 2 titulo, 3 nif,
// 4 Direccion, 5 cp, 6 Municipio, 7 Provincia, 8 CVP, 9 Importe_347
// (number), 10 Telefono, 11 Fax, 12 Riesgo (number), 13 TipoIva, 14 NOTAS,
// 15 Pais, 16 Vencimientos, 17 DiasDePago, 18 email, 19 PaginaWeb,
// 20 OMITIR347, 21 OMITIR415, 22-25 the four quarters of declaration 347,
// 26 the cash-basis criterion ("1"/"0").
//
// "-1" (and -1 for the two numbers) is an argument not given: that field
// keeps what the record holds (blank or 0 in a new record). The three
// flags are always written.
//
// Invariants of the local road:
// - One record per account: the search for the account and the add run
//   inside one write unit, under the company's write lock, so two
//   processes creating the same account at once leave one record.
// - The name index follows the name: an update that changes the name
//   moves its key-2 entry first (CambiarCampo), then rewrites the record.
// - Numbers are stored as plain decimal text with "." (field 9 and 12
//   alike), so that what is written reads back as the same number.
//
// Differences from the plain reading of the operations' contract, on
// purpose:
// - CrearDatos with a blank account writes nothing and answers false (a
//   record keyed by blanks could never be told from a missing code); the
//   message log says why.
// - LeerDatos closes the company's files at its end like every other
//   operation, instead of leaving them open for the next epilogue.
// - EsCriterioCaja in web mode answers false: there is no local file to
//   read, and the service has no request for it.
#pragma once

#include <string>

#include "link/link_state.h"

namespace brivane {

struct DatosArgs {
  std::string cuenta;
  std::string titulo = "-1", nif = "-1", direccion = "-1", cp = "-1", municipio = "-1",
              provincia = "-1", cvp = "-1";
  double importe_347 = -1;
  std::string telefono = "-1", fax = "-1";
  double riesgo = -1;
  std::string tipo_iva = "-1", notas = "-1";
  bool actualizar = false;
  std::string pais = "-1", vencimientos = "-1", dias_de_pago = "-1", email = "-1",
              pagina_web = "-1";
  bool criterio_caja = false, omitir347 = false, omitir415 = false;
};

// CrearDatos after the company check, local road: true when a new record
// was added; false for an existing account (updated when `actualizar`) and
// for a blank account.
bool crear_datos_local(LinkState& s, const DatosArgs& args);

// LeerDatos after the company check, local road (tables open and closed
// here): empties the third-party results and fills them. `cuenta` without
// "*" and "?" is looked up exactly; with them, the records are walked in
// code order (name order when `titulo` is given) and kept when the code,
// as stored with its trailing blanks, matches `cuenta` and the name
// matches `titulo` (queries/pattern.h). True when one was added.
bool leer_datos_local(LinkState& s, const std::string& cuenta, const std::string& titulo);

// EsCriterioCaja after the company check: whether the account's field 26
// reads as the number 1 (false for an account without a record).
bool es_criterio_caja_local(LinkState& s, const std::string& cuenta);

}  // namespace brivane
