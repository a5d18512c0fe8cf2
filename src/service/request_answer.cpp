/*
 * Turns one request document into a reply. answer_request reads the document, builds a Request
 * with the caller's folder, and offers it to each family in turn until one claims the command.
 * OpenCompany opens the named company on a fresh link object and closes its tables when it is
 * destroyed. Every exception ends as an "ERROR: ..." reply, and server paths are stripped from
 * refusal and automation texts.
 */
#include "service/request_answer.h"

#include <exception>
#include <utility>

#include "companies/company_create.h"
#include "companies/company_open.h"
#include "companies/descriptor.h"
#include "link/link_lifecycle.h"
#include "platform/automation_error.h"
#include "platform/cp1252.h"
#include "platform/file_paths.h"
#include "service/answers.h"
#include "service/service_errors.h"
#include "service/service_paths.h"
#include "web/document_text.h"

namespace brivane::service {

std::string reply_number(double v) { return document_number(v); }

std::string Request::descriptor() const {
  if (doc.empresa.empty()) refuse("No hay una empresa abierta");
  return company_descriptor(folder, doc.empresa);
}

OpenCompany::OpenCompany(const Request& r) : link_(r.new_link()) {
  const std::string path = r.descriptor();
  // Refused before anything is opened, naming only the company, when the size check on the
  // descriptor fails.
  if (!file_size(path)) refuse("Empresa no existe: " + r.doc.empresa);
  // The web user logged in to the service; the company opens with the
  // password it stores, as a local client that knows it would.
  const std::string stored = leer_valor_config(path, "PASSWORD1");
  // A stored value that cannot be converted to Windows-1252 is decrypted as empty.
  std::string password = descifrar_password(try_utf8_to_cp1252(stored).value_or(""));
  abrir_empresa_local(state(), path, password);
  // Makes the caller's user number the posting user for everything done through this link.
  link_->let("Usuario", {Variant(r.caller.user)});
}

OpenCompany::~OpenCompany() {
  try {
    // A destructor must not throw, so any failure while closing is swallowed.
    cerrar_tablas(state(), true);
  } catch (...) {
    // Nothing to tell the client: its reply is already made.
  }
}

std::string answer_request(const ServiceCall& caller, const std::string& documento, const LinkFactory& new_link) {
  std::string reply;
  try {
    const RequestDocument doc = read_request(documento);
    const Request r{.caller = caller, .new_link = new_link, .doc = doc, .folder = request_folder(caller, doc)};
    // Each family returns false for commands that are not its own, so the first family that
    // recognises the command answers it.
    if (!answer_companies(r, reply) && !answer_entries(r, reply) && !answer_tables(r, reply) &&
        !answer_vat(r, reply))
      refuse("orden desconocida: " + doc.command);
  } catch (const ServiceRefusal& e) {
    reply = "ERROR: " + without_server_paths(e.what(), caller.data_dir);
  } catch (const AutomationError& e) {
    reply = "ERROR: " + without_server_paths(e.description(), caller.data_dir);
  } catch (const std::exception&) {
    // Any other exception gets a fixed text, because its message might carry server detail.
    reply = "ERROR: fallo interno del servicio";
  } catch (...) {
    reply = "ERROR: fallo interno del servicio";
  }
  return reply;
}

Answerer request_answerer(LinkFactory new_link) {
  return [new_link = std::move(new_link)](const ServiceCall& call, const std::string& documento) {
    return answer_request(call, documento, new_link);
  };
}

}  // namespace brivane::service
