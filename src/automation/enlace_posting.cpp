// Link-object member GrabarAsiento: posts the entry being built.

#include "automation/enlace.h"
#include "automation/enlace_handlers.h"
#include "automation/link_lifecycle.h"
#include "platform/automation_error.h"

namespace brivane::handlers {

Variant grabar_asiento(DispatchObject& o, Arguments&) {
  comprobar_empresa(static_cast<Enlace&>(o).state());
  raise_not_supported("GrabarAsiento");
}

}  // namespace brivane::handlers
