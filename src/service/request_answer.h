// The hosted service's command side: the reply to every request document a
// logged-in user's link object sends through the web method "QVWebService".
//
// The shell (HTTP/SOAP, users, sessions) decodes the envelope and calls
// answer_request() once per call, from one thread per process. Each call:
//   1. reads the document (request_document.h): command, text, company,
//      folder, value and items;
//   2. places every name the document carries inside the caller's folder
//      under DATA_DIR (service_paths.h), refusing anything that would leave it;
//   3. answers the command through the same local roads a local client
//      uses: a local link object is opened on the company, the operation's
//      member or subsystem function runs, and its result is written in the
//      form the client's web road decodes (answers.h lists the families);
//   4. closes what it opened: no company stays open, no lock is held, and
//      nothing is cached between calls, so other processes may write the
//      same books in between (the store's locks order them).
// Every failure becomes an "ERROR: ..." reply whose text names nothing of
// the server outside DATA_DIR.
#pragma once

#include <string>

#include "link/link_object.h"
#include "service/service_call.h"

namespace brivane::service {

// The reply text of the QVWebService operation for the request document `documento`
// (the text that goes into <QVWebServiceResult>), the companies opened on link objects
// from `new_link`. Never throws; errors are "ERROR: ..." replies.
std::string answer_request(const ServiceCall& caller, const std::string& documento, const LinkFactory& new_link);

// The answerer the shell calls: answer_request() with link objects from `new_link`.
Answerer request_answerer(LinkFactory new_link);

}  // namespace brivane::service
