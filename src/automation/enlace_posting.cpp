// Link-object member GrabarAsiento: posts the entry being built.
//
// Local road: entries/posting.h. Web road: one "GRABARASIENTO" document
// to the hosted service (entries/posting_web.h). The web-only build,
// outside web mode, returns 0 and leaves the builder as it is.

#include "automation/enlace.h"
#include "automation/enlace_handlers.h"
#include "link/link_lifecycle.h"
#include "entries/posting.h"
#include "entries/posting_web.h"
#include "platform/automation_error.h"

namespace brivane::handlers {

Variant grabar_asiento(DispatchObject& o, Arguments&) {
  LinkState& s = static_cast<Enlace&>(o).state();
  comprobar_empresa(s);
  if (s.modo_web) return Variant(grabar_asiento_web(s));
#ifdef BRIVANE_WEB_ONLY
  return Variant(std::int16_t{0});
#else
  return Variant(grabar_asiento_local(s));
#endif
}

}  // namespace brivane::handlers
