// Third parties on the web road.
//
// CrearDatos is one "UPDATE" on the table "DATOS" whose field list holds a
// term (update_fields.h) for each of fields 1 to 19 that was given, in
// field order, then fields 20 (OMITIR347), 21 (OMITIR415) and 26 (the
// cash-basis criterion), always sent, as "True" or "False". The two
// numbers are written as the runtime writes them, so -1 drops out like
// "-1". Actualizar is not sent: the service decides whether it creates or
// updates. The result is true; an error reply raises error base + 50013.
//
// LeerDatos is one "BUSCAR" on "DATOS" with the filter
//   NOMBRE LIKE *<titulo>*    when a title is given (the account unused)
//   CUENTA = <cuenta>         otherwise
// The reply's first line names the field numbers of its columns; every
// later non-empty line is one DatosClass with fields 1 to 19 (Riesgo
// converted as a client number: a cell that is not a number raises 13; a
// line shorter than its header raises 9). The third-party results are
// emptied first; true when one was added.
#pragma once

#include <string>

#include "link/link_state.h"
#include "masterdata/parties.h"

namespace brivane {

// The field list CrearDatos sends.
std::string datos_update_fields(const DatosArgs& args);

bool crear_datos_web(LinkState& s, const DatosArgs& args);
bool leer_datos_web(LinkState& s, const std::string& cuenta, const std::string& titulo);

}  // namespace brivane
