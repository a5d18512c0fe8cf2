// `brivane serve` with a stand-in answerer, for the tests that run the
// service as processes (workers, several instances). It answers
// "LEEREMPRESAS" with no company and "LEERCARPETASQUIRVANA2" with the name
// of its instance (BRIVANE_TEST_INSTANCE) and the user, so that a test sees
// which instance answered.
#include <cstdlib>
#include <string>

#include "service/serve_command.h"

int main(int argc, char** argv) {
  const char* tag = std::getenv("BRIVANE_TEST_INSTANCE");
  const std::string instance = tag ? tag : "";
  return brivane::service::serve_command(
      argc, argv, [instance](const brivane::service::ServiceCall& c, const std::string& doc) -> std::string {
        if (doc.find("<LEEREMPRESAS>") != std::string::npos) return "<Empresas></Empresas>";
        if (doc.find("<LEERCARPETASQUIRVANA2>") != std::string::npos) return instance + "-" + c.user;
        return "ERROR: no answer here";
      });
}
