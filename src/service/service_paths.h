// Where a request may reach: the caller's folder under DATA_DIR, and the
// company descriptors in it.
//
// A name that a document carries (company, folder, file) is one plain name:
// never empty, never "." or "..", no "/" or "\\", no NUL or other control
// character. The folder a request works in:
//   - a limited user ("01"): its own folder; a CARPETA naming another is
//     refused;
//   - an administrator ("00"): the CARPETA of the document, a folder
//     directly under DATA_DIR, or its own folder when the document names
//     none.
// Neither the folder nor the descriptor may be a symbolic link (a link could
// lead out of DATA_DIR); refusals name only what the client sent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "service/request_document.h"
#include "service/service_call.h"

namespace brivane::service {

// Refuses (ServiceRefusal) a name that is not one plain name.
void check_plain_name(std::string_view name, std::string_view what);

// The absolute folder of the request, with its trailing "/".
std::string request_folder(const ServiceCall& caller, const RequestDocument& doc);

// The descriptor of company `name` in `folder` (".BVT" added when the name
// has no such ending). Refuses a name that is not plain or a descriptor that
// is a symbolic link; does not require it to exist.
std::string company_descriptor(const std::string& folder, std::string_view name);

// The web folders an administrator may choose: the folders directly under
// DATA_DIR, symbolic links left out, in the order the folder gives.
std::vector<std::string> web_folders(const ServiceCall& caller);

// `text` with every mention of the folder `dir` (absolute) removed and any
// other absolute path cut to its last part: what an error reply may say.
std::string without_server_paths(std::string_view text, const std::string& dir);

}  // namespace brivane::service
