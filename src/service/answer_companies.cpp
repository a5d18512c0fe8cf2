// Companies: the list, the folders, opening checks, configuration values and
// creation, each through the companies subsystem's local functions on the
// descriptor inside the request's folder.
//
// Replies:
//   LEEREMPRESAS           <Empresas><Empresa>NAME.BVT</Empresa>...</Empresas>
//                          (names relative to the folder: what AbrirEmpresa takes)
//   LEERCARPETASQUIRVANA2  the folders, joined with ","
//   EMPRESAEXISTS          "SI" or "NO"
//   GETTOTAL / PUTTOTAL    the value / "OK"
//   CREAREMPRESA           the new descriptor's name in the folder
//
// The password never travels back: "GETTOTAL PASSWORD1" answers the stored
// password only to a request whose VALOR already holds it (the opening
// check), and otherwise a text that cannot match the VALOR, so that the
// client refuses the opening with its own error.
#include <pugixml.hpp>

#include "companies/company_create.h"
#include "companies/descriptor.h"
#include "platform/case_fold.h"
#include "platform/cp1252.h"
#include "platform/file_paths.h"
#include "link/link_state.h"
#include "service/answers.h"
#include "service/service_errors.h"
#include "service/service_paths.h"

namespace brivane::service {
namespace {

std::string xml_escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string last_part(std::string_view path) {
  const std::size_t at = path.find_last_of("/\\");
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

std::string existing_descriptor(const Request& r, std::string_view name) {
  const std::string path = company_descriptor(r.folder, name);
  if (!file_size(path)) refuse("Empresa no existe: " + std::string(name));
  return path;
}

std::string leer_empresas(const Request& r) {
  std::string out = "<Empresas>";
  for (const std::string& name : list_matching(r.folder, "*.BVT")) {
    out += "<Empresa>" + xml_escaped(name) + "</Empresa>";
  }
  return out + "</Empresas>";
}

std::string leer_carpetas(const Request& r) {
  if (r.caller.user_type != "00") return r.caller.folder;
  std::string out;
  for (const std::string& f : web_folders(r.caller)) {
    if (!out.empty()) out += ",";
    out += f;
  }
  return out;
}

// The company a GETTOTAL or PUTTOTAL reads: EMPRESA, which the client sends
// whenever a company is open or being opened.
std::string config_company(const Request& r) {
  if (r.doc.empresa.empty()) refuse("No hay una empresa abierta");
  return existing_descriptor(r, r.doc.empresa);
}

std::string stored_password(const std::string& descriptor) {
  const std::string raw = leer_valor_config(descriptor, "PASSWORD1");
  return descifrar_password(try_utf8_to_cp1252(raw).value_or(""));
}

std::string get_total(const Request& r) {
  const std::string descriptor = config_company(r);
  const std::string& name = r.doc.text;
  if (equal_fold(name, "PASSWORD1") || equal_fold(name, "PASSWORD2")) {
    const std::string stored = stored_password(descriptor);
    if (stored.empty() || stored == r.doc.valor) return stored;
    return fixed_text(r.doc.valor, 4) == "####" ? "****" : "####";
  }
  std::string value = campo_config(name) != nullptr ? leer_valor_config(descriptor, name)
                                                    : leer_ajuste_extendido(descriptor, name);
  // A company named by path (the previous year's) goes back by its name.
  if (equal_fold(name, "Empresa Anterior")) value = last_part(value);
  return value;
}

std::string put_total(const Request& r) {
  const std::string descriptor = config_company(r);
  const std::string& name = r.doc.text;
  if (equal_fold(name, "PASSWORD1") || equal_fold(name, "PASSWORD2") || equal_fold(name, "COMUN"))
    refuse("Valor no modificable: " + name);
  if (campo_config(name) != nullptr)
    escribir_valor_config(descriptor, name, r.doc.valor);
  else
    escribir_ajuste_extendido(descriptor, name, r.doc.valor, true);
  return "OK";
}

std::string crear_empresa(const Request& r) {
  check_plain_name(r.doc.text, "Empresa");
  const std::string path = crear_empresa_local(r.folder + r.doc.text, r.doc.valor);
  return last_part(path);
}

}  // namespace

bool answer_companies(const Request& r, std::string& reply) {
  const std::string& c = r.doc.command;
  if (c == "LEEREMPRESAS") {
    reply = leer_empresas(r);
  } else if (c == "LEERCARPETASQUIRVANA2") {
    reply = leer_carpetas(r);
  } else if (c == "EMPRESAEXISTS") {
    const std::string name = r.doc.text.empty() ? r.doc.empresa : r.doc.text;
    reply = file_size(company_descriptor(r.folder, name)) ? "SI" : "NO";
  } else if (c == "GETTOTAL") {
    reply = get_total(r);
  } else if (c == "PUTTOTAL") {
    reply = put_total(r);
  } else if (c == "CREAREMPRESA") {
    reply = crear_empresa(r);
  } else {
    return false;
  }
  return true;
}

}  // namespace brivane::service
