#include "automation/enlace.h"

#include "link/link_lifecycle.h"
#include "companies/company_open.h"
#include "store/settings_startup.h"

#ifndef BRIVANE_VERSION_TEXT
#error "BRIVANE_VERSION_TEXT must name the build's version (major.minor.revision)"
#endif

namespace brivane {

Enlace::Enlace() = default;

Enlace::~Enlace() { release_link(state_); }

const TypeInfo& Enlace::type_info() const { return enlace_type_info(); }

std::string_view enlace_version() { return BRIVANE_VERSION_TEXT; }

std::shared_ptr<Enlace> create_enlace() {
  asegurar_inicio_servidor();
  auto e = std::make_shared<Enlace>();
  // A new object is never in web mode: it lists the local companies.
#ifndef BRIVANE_WEB_ONLY
  load_empresas_local(e->state());
#endif
  return e;
}

}  // namespace brivane
