// Link-object member GrabarAsiento: posts the entry being built.
//
// Local road: entries/posting.h. The web road (one "GRABARASIENTO"
// document to the hosted service) is not part of this build: in web mode
// the member raises 438 naming it. The web-only build, outside web mode,
// returns 0 and leaves the builder as it is.

#include "automation/enlace.h"
#include "automation/enlace_handlers.h"
#include "link/link_lifecycle.h"
#include "entries/posting.h"
#include "platform/automation_error.h"

namespace brivane::handlers {

Variant grabar_asiento(DispatchObject& o, Arguments&) {
  LinkState& s = static_cast<Enlace&>(o).state();
  comprobar_empresa(s);
  if (s.modo_web) raise_not_supported("GrabarAsiento (web road)");
#ifdef BRIVANE_WEB_ONLY
  return Variant(std::int16_t{0});
#else
  return Variant(grabar_asiento_local(s));
#endif
}

}  // namespace brivane::handlers
