// brivane serve DATA_DIR ...: the hosted service (src/service/serve_command.h),
// its request documents answered from the books (src/service/request_answer.h).
#include <string>

#include "commands.h"
#include "service/request_answer.h"
#include "service/serve_command.h"

namespace brivane::tool {

int cmd_serve(int argc, char** argv) {
  const service::Answerer answerer = [](const service::ServiceCall& c, const std::string& documento) {
    return service::answer_request(
        service::Caller{.user = c.user, .user_type = c.user_type, .data_dir = c.data_dir, .folder = c.folder},
        documento);
  };
  return service::serve_command(argc, argv, answerer);
}

}  // namespace brivane::tool
