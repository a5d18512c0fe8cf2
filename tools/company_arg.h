// The COMPANY argument of the tool's commands: a descriptor path, a
// descriptor name in the data folder, or a two-digit company code.
#pragma once

#include <memory>
#include <string>

namespace brivane {
class Enlace;
}

namespace brivane::tool {

// The descriptor path the argument names (it may not exist).
std::string find_descriptor(const std::string& arg);

// A link object with the company open, as a client opens it; prints why
// to standard error and returns none when the company cannot be opened.
std::shared_ptr<Enlace> open_company(const char* command, const std::string& arg);

}  // namespace brivane::tool
