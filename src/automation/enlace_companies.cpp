// Link-object members of the companies subsystem: opening, creating and
// listing companies, configuration values, the working date, channel and
// currency.
//
// The web road of these members is not part of this build: in web mode
// they raise 438 naming the member. The web-only build has no local road;
// there AbrirEmpresa asks for a login first (50017) and the others raise
// 438 until the web road exists.

#include "automation/enlace.h"
#include "automation/enlace_handlers.h"
#include "link/errors.h"
#include "link/link_lifecycle.h"
#include "companies/company_open.h"
#include "companies/currency.h"
#include "companies/dates.h"
#include "companies/descriptor.h"
#include "store/server_state.h"

namespace brivane::handlers {
namespace {

LinkState& st(DispatchObject& o) { return static_cast<Enlace&>(o).state(); }

// Raises 438 when the member would take a road this build lacks.
void local_road_only(const LinkState& s, const char* member) {
#ifdef BRIVANE_WEB_ONLY
  (void)s;
  raise_not_supported(std::string(member) + " (local road not in this build)");
#else
  if (s.modo_web) raise_not_supported(std::string(member) + " (web road)");
#endif
}


}  // namespace

Variant anio(DispatchObject& o, Arguments& a) {
  return Variant(anio_de_mes(ejercicio(st(o)), a[0].to_int16()));
}

Variant crear_empresa(DispatchObject& o, Arguments& a) {
  LinkState& s = st(o);
  local_road_only(s, "CrearEmpresa");
  return Variant(brivane::crear_empresa(s, a[0].to_text(), a[1].to_text(), a[2].to_text(),
                                        a[3].to_text(), a[4].to_text(), a[5].to_text(),
                                        a[6].to_int32(), a[7].to_int32()));
}

Variant empresa_anio_anterior(DispatchObject& o, Arguments&) {
  LinkState& s = st(o);
  local_road_only(s, "EmpresaAñoAnterior");
  return Variant(empresa_anio_anterior_local(s));
}

Variant calcular_moneda(DispatchObject&, Arguments& a) {
  double euros = a[1].to_double(), pesetas = a[2].to_double();
  brivane::calcular_moneda(a[0].to_double(), euros, pesetas);
  a[1] = Variant(euros);
  a[2] = Variant(pesetas);
  return Variant(std::uint8_t{0});
}

Variant fecha_get(DispatchObject& o, Arguments&) {
  return Variant(fecha_visible(st(o).fecha_trabajo));
}

Variant fecha_let(DispatchObject& o, Arguments& a) {
  LinkState& s = st(o);
  comprobar_empresa(s);
  s.fecha_trabajo = validar_fecha(a[0].to_text(), ejercicio(s));
  return Variant();
}

Variant abrir_empresa(DispatchObject& o, Arguments& a) {
  LinkState& s = st(o);
#ifdef BRIVANE_WEB_ONLY
  if (!s.modo_web) raise_error(Err::FaltaUsuarioPassword);
#endif
  local_road_only(s, "AbrirEmpresa");
  std::string password = a[1].to_text();
  abrir_empresa_local(s, a[0].to_text(), password);
  a[1] = Variant(password);
  return Variant();
}

Variant load_empresas(DispatchObject& o, Arguments&) {
  LinkState& s = st(o);
  local_road_only(s, "LoadEmpresas");
  load_empresas_local(s);
  return Variant();
}

Variant canal_get(DispatchObject& o, Arguments&) { return Variant(canal_texto(st(o).canal_trabajo)); }

Variant canal_let(DispatchObject& o, Arguments& a) {
  st(o).canal_trabajo = canal_de_valor(a[0]);
  return Variant();
}

Variant moneda_get(DispatchObject&, Arguments&) { return Variant(moneda_trabajo()); }

Variant moneda_let(DispatchObject&, Arguments& a) {
  set_moneda_trabajo(a[0].to_text());
  return Variant();
}

Variant cambio_moneda_get(DispatchObject&, Arguments&) { return Variant(cambio_trabajo()); }

Variant cambio_moneda_let(DispatchObject&, Arguments& a) {
  set_cambio_trabajo(a[0].to_double());
  return Variant();
}

Variant get_total(DispatchObject& o, Arguments& a) {
  LinkState& s = st(o);
  local_road_only(s, "GetTotal");
  if (s.codigo_empresa.empty()) return Variant("No hay una empresa abierta");
  return Variant(leer_valor_config(s.archivo_empresa, a[0].to_text()));
}

Variant put_total(DispatchObject& o, Arguments& a) {
  LinkState& s = st(o);
  local_road_only(s, "PutTotal");
  if (s.codigo_empresa.empty()) return Variant();
  escribir_valor_config(s.archivo_empresa, a[0].to_text(), a[1].to_text());
  return Variant();
}

Variant get_total_extendido(DispatchObject& o, Arguments& a) {
  LinkState& s = st(o);
  local_road_only(s, "GET_TOTAL");
  return Variant(leer_ajuste_extendido(s.archivo_empresa, a[0].to_text()));
}

Variant put_total_extendido(DispatchObject& o, Arguments& a) {
  LinkState& s = st(o);
  local_road_only(s, "PUT_TOTAL");
  const std::string empresa = a[2].to_text();
  escribir_ajuste_extendido(empresa.empty() ? s.archivo_empresa : empresa, a[0].to_text(),
                            a[1].to_text(), server_state().empresa_local_abierta);
  return Variant(std::int32_t{0});
}

Variant config_get(DispatchObject& o, Arguments& a) { return get_total(o, a); }

Variant config_let(DispatchObject& o, Arguments& a) { return put_total(o, a); }

Variant leer_config(DispatchObject& o, Arguments&) {
  LinkState& s = st(o);
  local_road_only(s, "LeerConfig");
  auto c = Collection::create();
  for (const std::string& name : nombres_leer_config()) {
    const std::string value = s.codigo_empresa.empty()
                                  ? std::string("No hay una empresa abierta")
                                  : leer_valor_config(s.archivo_empresa, name);
    c->add(Variant(name + "\t" + value));
  }
  for (std::string& line : ajustes_extendidos(s.archivo_empresa)) c->add(Variant(std::move(line)));
  return Variant(ObjectRef(c));
}

}  // namespace brivane::handlers
