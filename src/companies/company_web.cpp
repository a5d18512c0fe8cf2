#include "companies/company_web.h"

#include <pugixml.hpp>

#include "companies/descriptor.h"
#include "link/errors.h"
#include "platform/cp1252.h"
#include "platform/message_log.h"
#include "platform/variant.h"
#include "web/web_login.h"
#include "web/web_requests.h"

namespace brivane {
namespace {

// The text of a node and everything below it.
std::string inner_text(pugi::xml_node node) {
  if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) return node.value();
  std::string out;
  for (pugi::xml_node c : node.children()) out += inner_text(c);
  return out;
}

// Lays `value` into field `name` of the fixed record kept in memory.
void set_record_field(std::string& record, std::string_view name, std::string_view value) {
  const ConfigField* f = campo_config(name);
  if (f == nullptr) return;
  std::string bytes;
  if (f->type == 21) {
    // A password field is never written through the field codec; the
    // service's four characters are laid in as they came.
    bytes = try_utf8_to_cp1252(fixed_text(value, 4)).value_or(fixed_text("", 4));
    bytes.resize(4, ' ');
  } else {
    try {
      bytes = codificar_campo(*f, value);
    } catch (const AutomationError&) {
      bytes = codificar_campo(*f, "");
    }
  }
  const std::size_t at = static_cast<std::size_t>(f->position - 1);
  if (record.size() < at + bytes.size()) record.resize(at + bytes.size(), ' ');
  record.replace(at, bytes.size(), bytes);
}

// The reply of "GETTOTAL" `name` while opening `empresa`; an error reply
// means the service cannot give the company.
std::string opening_value(LinkState& s, std::string_view name, std::string_view empresa,
                          std::string_view password) {
  const std::string reply = enviar_peticion(s, "GETTOTAL", name, password, empresa);
  if (is_error_reply(reply)) raise_error(Err::EmpresaNoExisteWeb, empresa, reply);
  return reply;
}

}  // namespace

CollectionRef lista_empresas_xml(std::string_view reply) {
  CollectionRef c = Collection::create();
  pugi::xml_document doc;
  const pugi::xml_parse_result r = doc.load_buffer(reply.data(), reply.size(), pugi::parse_default);
  if (!r) {
    show_message(r.description(), MessageIcon::Critical);
    return c;
  }
  pugi::xml_node list = doc.child("Empresas");
  for (pugi::xml_node child : list.children()) {
    std::string text = inner_text(child);
    if (!text.empty()) c->add(Variant(std::move(text)));
  }
  return c;
}

void load_empresas_web(LinkState& s) {
  const std::string reply = enviar_peticion(s, "LEEREMPRESAS", "", "", "");
  if (is_error_reply(reply)) {
    // Still a list, empty, as for a reply that does not parse; the reason
    // is kept where the client can read it.
    show_message(reply, MessageIcon::Critical);
    s.empresas = Collection::create();
    return;
  }
  s.empresas = lista_empresas_xml(reply);
}

void abrir_empresa_web(LinkState& s, std::string_view empresa, std::string& password) {
  if (password.size() >= 2 && (password[0] == '/') && (password[1] == 'C' || password[1] == 'c')) {
    password = crear_empresa_web(s, empresa, password);
    return;
  }
  const std::string exists = enviar_peticion(s, "EMPRESAEXISTS", empresa, password, empresa);
  if (is_error_reply(exists)) raise_error(Err::EmpresaNoExisteWeb, empresa, exists);
  if (exists == "NO") raise_error(Err::EmpresaNoExiste, empresa);

  // The stored password is compared as the descriptor holds it: four
  // characters, blank-padded. A password of up to four characters matches
  // its padded form; a longer one never matches a stored one.
  const std::string stored = fixed_text(opening_value(s, "PASSWORD1", empresa, password), 4);
  if (stored != fixed_text("", 4) && (password.size() > 4 || fixed_text(password, 4) != stored)) {
    raise_error(Err::PasswordNoValido, empresa);
  }
  const std::string code = opening_value(s, "Comun", empresa, password);
  const std::string anio = opening_value(s, "AÑO", empresa, password);
  const std::string apertura = opening_value(s, "APERTURA", empresa, password);
  double number = 0;
  if (!leading_number(code, number) || number == 0) raise_error(Err::NumeroEmpresaNoValido, empresa);

  set_record_field(s.config_empresa, "PASSWORD1", stored);
  set_record_field(s.config_empresa, "AÑO", anio);
  s.empresa_web = std::string(empresa);
  s.archivo_empresa = std::string(empresa);
  s.carpeta_empresa.clear();
  s.codigo_empresa = code;
  s.mes_inicio = fixed_text(apertura, 2);
}

std::string crear_empresa_web(LinkState& s, std::string_view nombre, std::string_view switches) {
  const std::string reply = enviar_peticion(s, "CREAREMPRESA", nombre, switches);
  if (is_error_reply(reply)) raise_error(Err::NoDisponibleConEnlace, nombre_servidor_web(s));
  return reply;
}

std::string empresa_anio_anterior_web(LinkState& s) { return leer_config_web(s, "Empresa Anterior"); }

std::string leer_config_web(LinkState& s, std::string_view name) {
  const std::string reply = enviar_peticion(s, "GETTOTAL", name);
  check_web_reply(reply, Err::RespuestaWeb);
  return reply;
}

void escribir_config_web(LinkState& s, std::string_view name, std::string_view value,
                         std::string_view company) {
  const std::string reply = enviar_peticion(s, "PUTTOTAL", name, value, company);
  check_web_reply(reply, Err::RespuestaWeb);
}

}  // namespace brivane
