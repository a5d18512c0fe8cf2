// The families of commands answer_request() hands documents to. Each
// answers one command on the local roads and returns the reply text the
// client's web road decodes; a refusal raises ServiceRefusal, a failure of
// the local road its AutomationError.
#pragma once

#include <memory>
#include <string>

#include "link/link_object.h"
#include "link/link_state.h"
#include "service/request_answer.h"
#include "service/request_document.h"

namespace brivane::service {

// What every family works with: who asks, the request, and its folder.
struct Request {
  const ServiceCall& caller;
  const LinkFactory& new_link;
  const RequestDocument& doc;
  std::string folder;  // absolute, trailing "/"

  // The descriptor of the document's company (EMPRESA), refused when the
  // document names none.
  std::string descriptor() const;
};

// A local link object with the request's company open, as a local client
// opens it (its stored password), and the caller's user number as the
// posting user. The company is closed when the object goes.
class OpenCompany {
 public:
  explicit OpenCompany(const Request& r);
  ~OpenCompany();
  OpenCompany(const OpenCompany&) = delete;
  OpenCompany& operator=(const OpenCompany&) = delete;
  LinkObject& link() { return *link_; }
  LinkState& state() { return link_->state(); }

 private:
  std::shared_ptr<LinkObject> link_;
};

// Companies: LEEREMPRESAS, LEERCARPETASQUIRVANA2, EMPRESAEXISTS, GETTOTAL,
// PUTTOTAL, CREAREMPRESA. Nothing when the command is not one of them.
bool answer_companies(const Request& r, std::string& reply);
// Entries: GRABARASIENTO, LEERASIENTO, ANULARASIENTO, GETFECHAS,
// GETASIENTOS, GETGUID, SETGUID.
bool answer_entries(const Request& r, std::string& reply);
// Table requests: BUSCAR, UPDATE, FILTERUPDATE, FILTERBORRAR, BORRARCUENTA.
bool answer_tables(const Request& r, std::string& reply);
// LEERTIPOSIVA.
bool answer_vat(const Request& r, std::string& reply);

// A number as the client reads it back: "." as decimal separator, the
// shortest form that reads back as the same double.
std::string reply_number(double v);

}  // namespace brivane::service
