/*
 * Keeps one SOAP client per link object and points it at a service description only on the first
 * login. It then turns the service's login reply into the session, user type, user, folder and
 * company of the LinkState. The folder calls check web mode first, and the administrator's folder
 * list and folder choice both rest on one request whose comma-separated reply is split into names.
 */
#include "web/web_login.h"

#include <curl/curl.h>

#include "link/errors.h"
#include "link/link_lifecycle.h"
#include "platform/case_fold.h"
#include "platform/variant.h"
#include "store/settings.h"
#include "web/web_requests.h"

#include <cmath>
#include <cstdio>

namespace brivane {
namespace {

constexpr std::string_view kBuiltInAddress = "https://localhost:8443";
constexpr std::string_view kDescriptionPath = "/qvenlace.asmx?wsdl";
constexpr std::string_view kLeerCarpetas = "LEERCARPETASQUIRVANA2";

// Always gives at least one piece: "" gives {""}, "a,,b" gives {"a", "", "b"}, and a trailing
// separator gives a trailing empty piece.
std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(sep, start);
    out.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos
                                                                      : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// Parses with libcurl's URL API; an address it cannot parse, or one without a host, gives the
// empty text.
std::string host_of(const std::string& address) {
  CURLU* u = curl_url();
  std::string host;
  if (u && curl_url_set(u, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK) {
    char* h = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h) {
      host = h;
      curl_free(h);
    }
  }
  if (u) curl_url_cleanup(u);
  return host;
}

void require_web_mode(const LinkState& s) {
  if (!s.modo_web) raise_error(Err::SoloConEnlace, nombre_servidor_web(s));
}

// The service's folder list; an error reply raises.
std::vector<std::string> carpetas_del_servicio(LinkState& s) {
  const std::string reply = enviar_peticion(s, kLeerCarpetas, "");
  check_web_reply(reply, Err::RespuestaWeb);
  return split(reply, ',');
}

}  // namespace

SoapClient& cliente_soap(LinkState& s) {
  // Created on first use and kept in the state, so every later call and login reuse the same
  // client.
  if (!s.cliente_soap) s.cliente_soap = std::make_shared<SoapClient>();
  return *s.cliente_soap;
}

std::string direccion_web_por_defecto() {
  std::string setting = LeerAjusteTexto("URLWEB");
  while (!setting.empty() && setting.back() == '/') setting.pop_back();
  return setting.empty() ? std::string(kBuiltInAddress) : setting;
}

std::string nombre_servidor_web(const LinkState& s) {
  if (s.cliente_soap && !s.cliente_soap->wsdl_address().empty()) {
    return host_of(s.cliente_soap->wsdl_address());
  }
  return host_of(direccion_web_por_defecto());
}

std::string iniciar_sesion_web(LinkState& s, std::string_view usuario, std::string_view password,
                               std::string_view direccion_base) {
  // Only the first login initialises the client; soap_iniciado then stays true, so a later
  // direccion_base is not used.
  if (!s.soap_iniciado) {
    std::string base(direccion_base);
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (base.empty()) base = direccion_web_por_defecto();
    cliente_soap(s).initialise(base + std::string(kDescriptionPath));
    s.soap_iniciado = true;
  }
  const std::string reply = cliente_soap(s).call(
      "ID", {{"usuario", std::string(usuario)}, {"password", std::string(password)}});
  if (is_error_reply(reply)) return reply;
  std::string line = reply;
  // Only the first line of the reply is read; with no CR or LF the whole reply is that line.
  if (const std::size_t end = line.find_first_of("\r\n"); end != std::string::npos) line.resize(end);
  const std::vector<std::string> fields = split(line, '\t');
  if (fields.size() < 6) {
    raise_platform(PlatformError::SubscriptRange,
                   "login reply of " + std::to_string(fields.size()) + " fields");
  }
  s.tipo_usuario = fields[2];
  // A string comparison on the type text: "00" and "01" pass, "02" and above raise.
  if (fields[2] > "01") raise_error(Err::SoloAdministradoresOLimitados);
  s.id_sesion = fields[0];
  s.usuario = fields[3];
  s.carpeta = fields[4];
  s.empresa_web = fields[5];
  s.modo_web = true;
  return {};
}

void login(LinkState& s, std::string_view usuario, std::string_view password, std::string_view ip) {
  // Taken before the login, because an accepted login sets modo_web.
  const bool was_local = !s.modo_web;
  const std::string r = iniciar_sesion_web(s, usuario, password, ip);
  if (is_error_reply(r)) raise_error(Err::LoginRechazado, r);
  if (was_local) {
    // The local company (if any) is closed as CerrarEmpresa closes it, with
    // the local epilogue, and its descriptor path is no longer sent.
    s.modo_web = false;
    if (s.company_open()) cerrar_tablas(s, true);
    s.modo_web = true;
    s.archivo_empresa.clear();
    s.carpeta_empresa.clear();
  }
}

std::string numero_usuario(std::string_view text) {
  double v = 0;
  if (!leading_number(text, v)) v = 0;
  v = round_half_even(v);
  if (!(std::fabs(v) < 1e15)) return number_text(v);
  const long long n = static_cast<long long>(v);
  char buf[32];
  // At least two digits, with the sign outside the padding: 7 gives "07", -3 gives "-03", and 2.5
  // rounds half to even and gives "02".
  std::snprintf(buf, sizeof buf, "%s%02lld", n < 0 ? "-" : "", n < 0 ? -n : n);
  return buf;
}

std::string carpeta(const LinkState& s) {
  require_web_mode(s);
  return s.carpeta;
}

void seleccionar_carpeta(LinkState& s, std::string_view value) {
  require_web_mode(s);
  if (s.tipo_usuario != "00") raise_error(Err::SoloAdministradores);
  // Cleared before the folder list is fetched, so the company stays forgotten when no name matches
  // or the request raises.
  s.archivo_empresa.clear();
  for (const std::string& name : carpetas_del_servicio(s)) {
    if (equal_fold(name, value)) {
      // Stored as the caller wrote it, not with the service's spelling.
      s.carpeta = std::string(value);
      return;
    }
  }
}

std::vector<std::string> leer_carpetas(LinkState& s) {
  require_web_mode(s);
  // A limited user gets only the current folder, and no request is sent.
  if (s.tipo_usuario != "00") return {s.carpeta};
  return carpetas_del_servicio(s);
}

}  // namespace brivane
