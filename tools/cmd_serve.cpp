// brivane serve DATA_DIR ...: the hosted service (src/service/serve_command.h).
#include <string>

#include "commands.h"
#include "service/serve_command.h"

// The part that answers request documents from the books is its own
// component (service/request_answer.h); a build without it has a shell
// that refuses to start rather than one that answers nothing.
#if __has_include("service/request_answer.h")
#include "service/request_answer.h"
#define BRIVANE_SERVE_ANSWERS 1
#endif

namespace brivane::tool {

int cmd_serve(int argc, char** argv) {
  service::Answerer answerer;
#ifdef BRIVANE_SERVE_ANSWERS
  answerer = [](const service::ServiceCall& c, const std::string& documento) {
    return service::answer_request(
        service::Caller{.user = c.user, .user_type = c.user_type, .data_dir = c.data_dir, .folder = c.folder},
        documento);
  };
#endif
  return service::serve_command(argc, argv, answerer);
}

}  // namespace brivane::tool
