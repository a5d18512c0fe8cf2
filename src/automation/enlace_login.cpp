// Link-object members of the web link: Login, Usuario, Carpeta and
// LeerCarpetas (web/web_login.h). Login and Carpeta let end by listing the
// service's companies into Empresas (companies/company_web.h).

#include "automation/enlace.h"
#include "automation/enlace_handlers.h"
#include "companies/company_web.h"
#include "web/web_login.h"

namespace brivane::handlers {
namespace {

LinkState& st(DispatchObject& o) { return static_cast<Enlace&>(o).state(); }

}  // namespace

Variant login(DispatchObject& o, Arguments& a) {
  LinkState& s = st(o);
  brivane::login(s, a[0].to_text(), a[1].to_text(), a[2].to_text());
  load_empresas_web(s);
  return Variant();
}

Variant usuario_get(DispatchObject& o, Arguments&) { return Variant(st(o).usuario); }

Variant usuario_let(DispatchObject& o, Arguments& a) {
  st(o).usuario = numero_usuario(a[0].to_text());
  return Variant();
}

Variant carpeta_get(DispatchObject& o, Arguments&) { return Variant(carpeta(st(o))); }

Variant carpeta_let(DispatchObject& o, Arguments& a) {
  LinkState& s = st(o);
  seleccionar_carpeta(s, a[0].to_text());
  load_empresas_web(s);
  return Variant();
}

Variant leer_carpetas(DispatchObject& o, Arguments&) {
  CollectionRef c = Collection::create();
  for (std::string& name : brivane::leer_carpetas(st(o))) c->add(Variant(std::move(name)));
  return Variant(ObjectRef(c));
}

}  // namespace brivane::handlers
