// Companies on the web road: listing, opening, creating, the previous
// year's company and configuration values, each one request to the hosted
// service (web/web_requests.h) on the link object's session.
//
// Opening asks the service, in this order: "EMPRESAEXISTS" (text, company:
// the company; value: the password), then "GETTOTAL" of "PASSWORD1",
// "Comun", "AÑO" and "APERTURA" (value: the password, company: the
// company). Every reply is in before the link object changes: a refused or
// failed opening leaves no company open and the previous state otherwise as
// it was. An opened company's name is what later requests name as their
// company (archivo_empresa), as a local descriptor path is on the local
// road.
//
// Error replies ("ERROR" + message) become errors here: no reply of the
// service is ever taken for a value when it reports a failure.
#pragma once

#include <string>
#include <string_view>

#include "link/link_state.h"
#include "platform/collection.h"

namespace brivane {

// LoadEmpresas in web mode: Empresas becomes a new collection of the
// companies of the "LEEREMPRESAS" reply. Never raises: a reply that is not
// the expected list leaves Empresas empty and records a message.
void load_empresas_web(LinkState& s);

// ListaEmpresasXml: the non-empty texts of the children of the document's
// <Empresas> element, in order. A reply that does not parse gives an empty
// collection and a message with the parser's reason.
CollectionRef lista_empresas_xml(std::string_view reply);

// AbrirEmpresa in web mode. A password beginning with "/C" (any case)
// creates company `empresa` with those switches instead, and `password`
// receives the service's reply (the new company). Errors: 50001 (unknown
// company, or an error reply: company and reply in the text), 50002 (the
// service gives no company code), 50004 (wrong password), 50013 (creation
// refused, naming the service's host).
void abrir_empresa_web(LinkState& s, std::string_view empresa, std::string& password);

// CrearEmpresa in web mode: the service's reply, or 50013 naming the host.
std::string crear_empresa_web(LinkState& s, std::string_view nombre, std::string_view switches);

// EmpresaAñoAnterior in web mode: "GETTOTAL" of "Empresa Anterior".
std::string empresa_anio_anterior_web(LinkState& s);

// A configuration value by name ("GETTOTAL"), and writing one ("PUTTOTAL";
// `company` empty: the open company). An error reply raises 50013 with it.
std::string leer_config_web(LinkState& s, std::string_view name);
void escribir_config_web(LinkState& s, std::string_view name, std::string_view value,
                         std::string_view company = {});

}  // namespace brivane
