// brivane serve DATA_DIR ...: the hosted service (src/service/serve_command.h),
// its request documents answered from the books (src/service/request_answer.h)
// on link objects of this library.
#include <memory>

#include "automation/enlace.h"
#include "commands.h"
#include "service/request_answer.h"
#include "service/serve_command.h"

namespace brivane::tool {

int cmd_serve(int argc, char** argv) {
  return service::serve_command(
      argc, argv, service::request_answerer([] { return std::shared_ptr<LinkObject>(create_enlace()); }));
}

}  // namespace brivane::tool
