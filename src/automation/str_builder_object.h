// StrBuilderObject: the client-facing StrBuilder class, registered as
// server_name() + ".StrBuilder", members Append(Str), PrePend(Str),
// ToString(), Found(Str), Clear() in that order (Str: text by reference).
// The builder itself is link/str_builder.h.
#pragma once

#include "link/str_builder.h"
#include "platform/dispatch.h"

namespace brivane {

class StrBuilderObject : public DispatchObject {
 public:
  const TypeInfo& type_info() const override;
  StrBuilder& builder() { return builder_; }
  const StrBuilder& builder() const { return builder_; }

 private:
  StrBuilder builder_;
};

// Registers StrBuilder with the class factory. Runs when the library is
// loaded; calling it again does nothing.
void register_str_builder_class();

}  // namespace brivane
