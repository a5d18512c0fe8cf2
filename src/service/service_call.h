// What the service hands to the part that answers a request document: who
// calls (from the users file, read at the time of the call) and where the
// books are. The shell has checked the session and the folders before; the
// answerer reads and writes the books and returns the reply text that goes
// into <QVWebServiceResult> (errors as "ERROR: ..." replies, never thrown).
#pragma once

#include <functional>
#include <string>

namespace brivane::service {

struct ServiceCall {
  std::string user;       // login name
  std::string user_type;  // "00" administrator, "01" limited
  std::string data_dir;   // absolute DATA_DIR
  std::string folder;     // the user's web folder, relative to data_dir ("" = data_dir itself)
};

using Answerer = std::function<std::string(const ServiceCall& call, const std::string& documento)>;

}  // namespace brivane::service
