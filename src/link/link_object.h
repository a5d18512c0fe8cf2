// The link object as the code beneath the dispatch surface sees it: a
// dispatch object whose members are called by name, and the state those
// members work on. The dispatch surface (Enlace) is the one implementation;
// code that drives link objects without being part of that surface (the
// hosted service) is handed a LinkFactory and never names the class.
#pragma once

#include <functional>
#include <memory>

#include "link/link_state.h"
#include "platform/dispatch.h"

namespace brivane {

class LinkObject : public DispatchObject {
 public:
  virtual LinkState& state() = 0;
};

// A new link object, as create_enlace() gives it.
using LinkFactory = std::function<std::shared_ptr<LinkObject>()>;

}  // namespace brivane
