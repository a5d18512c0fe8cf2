/*
 * Turns a Status into its log text: the code's name, a colon and the message.
 */
#include "platform/status.h"

namespace brivane {

std::string Status::ToString() const {
  const char* name = "OK";
  switch (code()) {
    // Success returns before the separator, so an ok Status reads just "OK".
    case Code::kOk: return name;
    case Code::kCorrupt: name = "Corrupt"; break;
    case Code::kIoError: name = "IO error"; break;
    case Code::kNotFound: name = "Not found"; break;
    case Code::kInvalid: name = "Invalid"; break;
    case Code::kBusy: name = "Busy"; break;
  }
  std::string text(name);
  text += ": ";
  text += message();
  return text;
}

}  // namespace brivane
