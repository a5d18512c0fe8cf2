// The whole state of one link object (Enlace): one client's connection.
//
// Subsystems do their work on a LinkState& handed to them by the link
// object's members; nothing else of the link object is needed to run an
// operation. The struct is plain on purpose: fields keep the names the rest
// of the system uses for them, and only the result collections have helpers.
//
// Invariants:
// - codigo_empresa empty <=> no company is open. Every data operation checks
//   it first (ComprobarEmpresa, link_lifecycle.h), then hands the store the
//   place of this object's company (company_place()) with every call that
//   reaches a company file.
// - modo_web, once true, is never set back to false.
// - usuario is "99" until a login or the client changes it.
// - asiento_en_curso is changed through set_asiento_en_curso()
//   (link_lifecycle.h) by everything that starts or ends an entry, so that
//   starting one empties the entry builder first; the readers that mark an
//   entry as read-but-not-in-progress may write it directly.
// - The nine result collections are created empty on first use; a result set
//   never used has count 0. Items are record objects, owned by the
//   collection and handed to the client by reference.
// - The entry builder is six of the result sets: entry lines, VAT lines,
//   portfolio items, analytic lines, fixed assets, global register.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/collection.h"
#include "store/company_place.h"

namespace brivane {

// The link object's client of the hosted service (web/soap_client.h). The
// link state only holds it: the web layer creates it (with its deleter) and
// uses it, so nothing below the web layer needs its definition.
class SoapClient;

// The result collections of the link object, with the accessor and counter
// that read each one.
enum class ResultSet : std::uint8_t {
  Apuntes,        // ApunteClass        Apunte(Index)         ContadorApuntes
  Iva,            // IVAClass           iva(Index)            ContadorIva
  Cartera,        // CarteraClass       cartera(Index)        ContadorCartera
  Analitica,      // AnaliticaClass     Analitica(Index)      ContadorAnalitica
  Extracto,       // ExtractoClass      Extracto(Index)       ContadorExtracto
  Plan,           // PlanClass          PLAN(Index)           ContadorPlan
  Inmovilizado,   // InmoClass          Inmovilizado(Index)   ContadorInmovilizado
  DatosGlobales,  // DatosGlobalClass   DatosGlobales(Index)  ContadorDatosGlobal
  Datos,          // DatosClass         Datos(Index)          ContadorDatos
};
inline constexpr std::size_t kResultSetCount = 9;

// `text` cut or blank-padded to exactly `width` characters: how a fixed text
// field of the state is written.
inline std::string fixed_text(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

struct LinkState {
  // Local mode: full paths of the company descriptors of the data folder;
  // web mode: the company names of the service. Readable and replaceable by
  // the client; the client may even set it to no collection.
  CollectionRef empresas = Collection::create();

  // Open company.
  std::string codigo_empresa;   // two characters; empty: no company open
  std::string archivo_empresa;  // full path of its descriptor
  std::string carpeta_empresa;  // folder of the company argument, with its separator
  // The descriptor's fixed record as read when the company was opened;
  // empty (all blank) until then.
  std::string config_empresa;
  std::string mes_inicio = fixed_text("", 2);  // opening month, fixed text 2

  // Web link.
  bool modo_web = false;
  bool soap_iniciado = false;
  std::shared_ptr<SoapClient> cliente_soap;  // created on first use (web/web_login.h)
  std::string id_sesion;
  std::string tipo_usuario;
  std::string usuario = "99";
  std::string carpeta;          // web folder
  std::string empresa_web;
  // Second argument of every service call: nothing sets it, so it is always
  // sent empty.
  std::string soap_second_argument;

  // Working values.
  std::string fecha_trabajo;    // stored date form (yymmdd, lettered decade)
  std::string numero_trabajo;
  std::int16_t canal_trabajo = 0;
  bool asiento_en_curso = false;
  double extract_balance = 0.0;  // running balance of the extract readers

  // The result collection `s`, created empty on first use.
  Collection& collection(ResultSet s) {
    CollectionRef& c = results[static_cast<std::size_t>(s)];
    if (!c) c = Collection::create();
    return *c;
  }
  // Number of items of `s`; 0 when it was never used.
  std::int32_t count(ResultSet s) const {
    const CollectionRef& c = results[static_cast<std::size_t>(s)];
    return c ? c->count() : 0;
  }

  bool company_open() const { return !codigo_empresa.empty(); }

  // Where the store finds this object's company: its folder and code
  // (closed when no company is open).
  CompanyPlace company_place() const { return {.folder = carpeta_empresa, .code = codigo_empresa}; }

  std::array<CollectionRef, kResultSetCount> results;
};

}  // namespace brivane
