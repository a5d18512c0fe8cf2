// The link object Enlace: the one object through which a client works.
//
// Enlace is a dispatch object whose member table (enlace_members.cpp) lists
// every public member in a fixed order, each with its kind, its parameters
// (names, types, by reference, optional with defaults) and its result type.
// A member's handler turns the dispatch call into a call on the object's
// LinkState; a member whose subsystem is not in this build has no handler,
// and calling it raises 438.
//
// Lifetime:
// - create_enlace() gives a new object: Usuario "99", every other field at
//   its initial value, the local companies listed into Empresas.
// - Destruction sends "K" to the index engine and closes every numbered file
//   of the process, in both modes (release_link).
// The link object is not in the class factory: clients get one from the
// module's Enlace(), and the cash-basis settlement makes its own.
#pragma once

#include <memory>

#include "link/link_object.h"
#include "link/link_state.h"
#include "platform/dispatch.h"

namespace brivane {

class Enlace : public LinkObject {
 public:
  Enlace();
  ~Enlace() override;
  Enlace(const Enlace&) = delete;
  Enlace& operator=(const Enlace&) = delete;

  const TypeInfo& type_info() const override;

  LinkState& state() override { return state_; }
  const LinkState& state() const { return state_; }

 private:
  LinkState state_;
};

std::shared_ptr<Enlace> create_enlace();

// The member table of Enlace (built once).
const TypeInfo& enlace_type_info();

// The text of VERSION: major.minor.revision of this build.
std::string_view enlace_version();

}  // namespace brivane
