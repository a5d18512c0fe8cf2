// The web session of a link object: its SOAP client, the login, the
// service's address and the web folders.
//
// The base address of the service is Login's `ip` (an http:// or https://
// address; a trailing "/" is dropped), or when that is empty the setting
// "URLWEB", or https://localhost:8443. The client fetches the service
// description from base + "/qvenlace.asmx?wsdl" on the first login of the
// link object and keeps that service for the object's whole life: a later
// login with another address still talks to the first service.
//
// Login reply: one line of TAB-separated fields: 0 session identifier,
// 1 unused, 2 user type ("00" administrator, "01" limited user, higher:
// users the link refuses), 3 user, 4 web folder, 5 company.
//
// Invariants:
// - modo_web becomes true only when a login reply was accepted, and never
//   goes back to false.
// - A refused login (error reply, user type above "01", short reply)
//   changes neither the session, the user, the folder nor the company.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/link_state.h"
#include "web/soap_client.h"

namespace brivane {

// The link object's SOAP client, created (not initialised) when it has none.
SoapClient& cliente_soap(LinkState& s);

// The base address used when Login is given none.
std::string direccion_web_por_defecto();

// The host name of the service the link object uses (of the default
// address when it has not logged in yet): what the messages "Esta opción
// ... con enlace a " name.
std::string nombre_servidor_web(const LinkState& s);

// IniciarSesionWeb: the empty text when the login was accepted, otherwise
// the service's error reply. Raises error base + 50013 for a user type
// above "01", 9 for a reply of fewer than six fields, and the SoapClient
// error when the service cannot be reached.
std::string iniciar_sesion_web(LinkState& s, std::string_view usuario, std::string_view password,
                               std::string_view direccion_base);

// Login without its last step (listing the companies, a companies-layer
// operation that the caller runs next): 50900 with the reply when the
// service refuses. A local company open before the login is closed first,
// so that no request ever names a local descriptor.
void login(LinkState& s, std::string_view usuario, std::string_view password,
           std::string_view ip);

// Usuario let: the number the text holds written with at least two digits
// ("7" -> "07"; "00" for a text without a number).
std::string numero_usuario(std::string_view text);

// Carpeta get: 50015 outside web mode.
std::string carpeta(const LinkState& s);

// Carpeta let without its last step (listing the companies again, which
// the caller runs): 50015 outside web mode, 50016 for a user who is not an
// administrator; forgets the company name sent with requests, then selects
// the service's folder whose name equals `value` ignoring case (none: the
// folder stays). An error reply raises error base + 50013.
void seleccionar_carpeta(LinkState& s, std::string_view value);

// LeerCarpetas: 50015 outside web mode; a limited user's own folder; for an
// administrator the service's folders, in order. An error reply raises
// error base + 50013.
std::vector<std::string> leer_carpetas(LinkState& s);

}  // namespace brivane
