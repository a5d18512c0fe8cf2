#include "automation/enlace.h"

#include "automation/link_lifecycle.h"

#ifndef BRIVANE_VERSION_TEXT
#error "BRIVANE_VERSION_TEXT must name the build's version (major.minor.revision)"
#endif

namespace brivane {

Enlace::Enlace() = default;

Enlace::~Enlace() { liberar_enlace(state_); }

const TypeInfo& Enlace::type_info() const { return enlace_type_info(); }

std::string_view enlace_version() { return BRIVANE_VERSION_TEXT; }

std::shared_ptr<Enlace> create_enlace() {
  auto e = std::make_shared<Enlace>();
  // Every field starts at its initial value (LinkState); the local company
  // listing (LoadEmpresas) is not part of this build yet, so Empresas
  // starts as an empty collection.
  return e;
}

}  // namespace brivane
