// Link-object members of the companies subsystem: opening, creating and
// listing companies, configuration values, the working date, channel and
// currency.
//
// Roads: in web mode (after Login) the members that reach the company go
// to the hosted service (companies/company_web.h); otherwise to the local
// files. The web-only build has no local road: there AbrirEmpresa asks for
// a login first (50017), CrearEmpresa always takes the web road (refused
// with 50013 before a login), and the other members raise 438 outside web
// mode.

#include "automation/enlace.h"
#include "automation/enlace_handlers.h"
#include "link/errors.h"
#include "link/link_lifecycle.h"
#include "companies/company_create.h"
#include "companies/company_open.h"
#include "companies/company_web.h"
#include "companies/currency.h"
#include "companies/dates.h"
#include "companies/descriptor.h"
#include "companies/descriptor_path.h"
#include "store/server_state.h"

namespace brivane::handlers {
namespace {

LinkState& st(DispatchObject& o) { return static_cast<Enlace&>(o).state(); }

// Outside web mode in the web-only build: raises 438, the local road of
// `member` not being in this build.
void require_local_road(const char* member) {
#ifdef BRIVANE_WEB_ONLY
  raise_not_supported(std::string(member) + " (local road not in this build)");
#else
  (void)member;
#endif
}

constexpr std::string_view kSinEmpresa = "No hay una empresa abierta";


}  // namespace

Variant anio(DispatchObject& o, Arguments& a) {
  return Variant(anio_de_mes(ejercicio(st(o)), a[0].to_int16()));
}

Variant crear_empresa(DispatchObject& o, Arguments& a) {
  LinkState& s = st(o);
  bool web = s.modo_web;
#ifdef BRIVANE_WEB_ONLY
  web = true;
#endif
  if (web) {
    const std::string sw = switches_crear_empresa(a[1].to_text(), a[2].to_text(), a[3].to_text(),
                                                  a[4].to_text(), a[5].to_text(), a[6].to_int32(),
                                                  a[7].to_int32());
    return Variant(crear_empresa_web(s, a[0].to_text(), sw));
  }
#ifdef BRIVANE_WEB_ONLY
  return Variant();
#else
  return Variant(brivane::crear_empresa(s, a[0].to_text(), a[1].to_text(), a[2].to_text(),
                                        a[3].to_text(), a[4].to_text(), a[5].to_text(),
                                        a[6].to_int32(), a[7].to_int32()));
#endif
}

Variant empresa_anio_anterior(DispatchObject& o, Arguments&) {
  LinkState& s = st(o);
  if (s.modo_web) return Variant(empresa_anio_anterior_web(s));
  require_local_road("EmpresaAñoAnterior");
#ifdef BRIVANE_WEB_ONLY
  return Variant();
#else
  return Variant(empresa_anio_anterior_local(s));
#endif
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
  std::string password = a[1].to_text();
  if (s.modo_web) {
    abrir_empresa_web(s, a[0].to_text(), password);
  } else {
#ifndef BRIVANE_WEB_ONLY
    abrir_empresa_local(s, a[0].to_text(), password);
#endif
  }
  a[1] = Variant(password);
  return Variant();
}

Variant load_empresas(DispatchObject& o, Arguments&) {
  LinkState& s = st(o);
  if (s.modo_web) {
    load_empresas_web(s);
    return Variant();
  }
  require_local_road("LoadEmpresas");
#ifndef BRIVANE_WEB_ONLY
  load_empresas_local(s);
#endif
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

// GetTotal / Config get: without a company, the text "No hay una empresa
// abierta"; in web mode "GETTOTAL".
Variant get_total(DispatchObject& o, Arguments& a) {
  LinkState& s = st(o);
  if (!s.modo_web) require_local_road("GetTotal");
  if (s.codigo_empresa.empty()) return Variant(std::string(kSinEmpresa));
  if (s.modo_web) return Variant(leer_config_web(s, a[0].to_text()));
#ifdef BRIVANE_WEB_ONLY
  return Variant();
#else
  return Variant(leer_valor_config(s.archivo_empresa, a[0].to_text()));
#endif
}

// PutTotal / Config let: nothing without a company; in web mode "PUTTOTAL".
Variant put_total(DispatchObject& o, Arguments& a) {
  LinkState& s = st(o);
  if (!s.modo_web) require_local_road("PutTotal");
  if (s.codigo_empresa.empty()) return Variant();
  if (s.modo_web) {
    escribir_config_web(s, a[0].to_text(), a[1].to_text());
    return Variant();
  }
#ifndef BRIVANE_WEB_ONLY
  escribir_valor_config(s.archivo_empresa, a[0].to_text(), a[1].to_text());
#endif
  return Variant();
}

Variant get_total_extendido(DispatchObject& o, Arguments& a) {
  LinkState& s = st(o);
  if (s.modo_web) return Variant(leer_config_web(s, a[0].to_text()));
  require_local_road("GET_TOTAL");
#ifdef BRIVANE_WEB_ONLY
  return Variant();
#else
  return Variant(leer_ajuste_extendido(s.archivo_empresa, a[0].to_text()));
#endif
}

// PUT_TOTAL: in web mode "PUTTOTAL", naming the company `Empresa` when given.
// On the local road `Empresa` names a company's descriptor as AbrirEmpresa
// takes it (a bare name is looked for in the data folder, ".BVT" added);
// one that does not exist is refused with 50001: the setting is never
// written into a file made up from the argument.
Variant put_total_extendido(DispatchObject& o, Arguments& a) {
  LinkState& s = st(o);
  const std::string empresa = a[2].to_text();
  if (s.modo_web) {
    escribir_config_web(s, a[0].to_text(), a[1].to_text(), empresa);
    return Variant(std::int32_t{0});
  }
  require_local_road("PUT_TOTAL");
#ifndef BRIVANE_WEB_ONLY
  const std::string descriptor = empresa.empty() ? s.archivo_empresa : descriptor_existente(empresa);
  escribir_ajuste_extendido(descriptor, a[0].to_text(), a[1].to_text(), server_state().empresa_local_abierta);
#endif
  return Variant(std::int32_t{0});
}

Variant config_get(DispatchObject& o, Arguments& a) { return get_total(o, a); }

Variant config_let(DispatchObject& o, Arguments& a) { return put_total(o, a); }

// LeerConfig: every listed name with its value, then (local road only: the
// web road has no descriptor file) the extended settings of the descriptor.
Variant leer_config(DispatchObject& o, Arguments&) {
  LinkState& s = st(o);
  if (!s.modo_web) require_local_road("LeerConfig");
  auto c = Collection::create();
  for (const std::string& name : nombres_leer_config()) {
    std::string value;
    if (s.codigo_empresa.empty()) value = std::string(kSinEmpresa);
    else if (s.modo_web) value = leer_config_web(s, name);
#ifndef BRIVANE_WEB_ONLY
    else value = leer_valor_config(s.archivo_empresa, name);
#endif
    c->add(Variant(name + "\t" + value));
  }
#ifndef BRIVANE_WEB_ONLY
  if (!s.modo_web) {
    for (std::string& line : ajustes_extendidos(s.archivo_empresa)) c->add(Variant(std::move(line)));
  }
#endif
  return Variant(ObjectRef(c));
}

}  // namespace brivane::handlers
