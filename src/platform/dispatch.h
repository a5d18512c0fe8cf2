// Dispatch objects: late binding by name.
//
// Every object a client sees is a DispatchObject. Its members are listed in
// a TypeInfo (the member table): name, kind (method, property get, let or
// set), parameters (name, type, by reference or by value, optional with a
// default) and a handler. Names are matched without regard to letter case,
// accents significant ("AñadirApunte" matches "AÑADIRAPUNTE" and
// "añadirapunte", never "AnadirApunte").
//
// invoke() is the one entry point: it finds the member, fills left-out
// optional arguments with their defaults, converts every argument to its
// parameter's type (raising 13, 6 or 449 before the handler runs, so a
// failed conversion changes nothing), calls the handler, and writes the
// by-reference arguments back into the caller's list.
//
// A property let or set takes the new value as its last argument; its
// parameter list ends with that value's parameter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/variant.h"

namespace brivane {

enum class InvokeKind : std::uint8_t {
  Method = 1,
  PropertyGet = 2,
  PropertyLet = 4,
  PropertySet = 8,
};

struct ParamInfo {
  std::string name;
  VarType type = VarType::Any;
  bool by_ref = false;
  bool optional = false;
  // Used for a left-out optional argument; a Missing variant when the
  // member has no default for it.
  Variant default_value = Variant::missing();
};

class DispatchObject;

// Arguments as the handler sees them: one per parameter, converted to the
// parameter's type. A handler may write into a by-reference argument.
using Arguments = std::vector<Variant>;
using Handler = std::function<Variant(DispatchObject& self, Arguments& args)>;

struct MemberInfo {
  std::string name;
  InvokeKind kind = InvokeKind::Method;
  std::vector<ParamInfo> params;
  VarType result = VarType::Empty;  // Empty: a method that returns nothing
  Handler handler;                  // empty: not available in this build (438)
  std::string doc;

  // Index of the parameter named `n` (letter case ignored), or -1.
  int param_index(std::string_view n) const;
};

// Folds letter case for name matching (case_fold.h: ASCII and the capital
// letters Windows-1252 can hold, Ñ -> ñ, Á -> á); everything else stays.
std::string fold_name(std::string_view name);

class TypeInfo {
 public:
  explicit TypeInfo(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  const std::vector<MemberInfo>& members() const { return members_; }

  // Adds a member; returns it for further setting up.
  MemberInfo& add(MemberInfo m);

  // The member named `name` of kind `kind`, or nullptr.
  const MemberInfo* find(std::string_view name, InvokeKind kind) const;
  // Every member named `name`, whatever its kind, in table order.
  std::vector<const MemberInfo*> find_all(std::string_view name) const;

 private:
  std::string name_;
  std::vector<MemberInfo> members_;
  std::vector<std::string> folded_;
};

class DispatchObject : public std::enable_shared_from_this<DispatchObject> {
 public:
  virtual ~DispatchObject() = default;
  virtual const TypeInfo& type_info() const = 0;

  // Calls member `name` of kind `kind` with positional arguments (a Missing
  // variant stands for a left-out argument). By-reference arguments are
  // written back into `args`, which is extended to the parameter count.
  Variant invoke(std::string_view name, InvokeKind kind, std::vector<Variant>& args);

  // Shorthands that take their arguments by value.
  Variant call(std::string_view name, std::vector<Variant> args = {});
  Variant get(std::string_view name, std::vector<Variant> args = {});
  void let(std::string_view name, std::vector<Variant> args);
  void set(std::string_view name, std::vector<Variant> args);
};

// Raises 438 "Object doesn't support this property or method" naming the
// member: the handler of a member that this build does not carry.
[[noreturn]] void raise_not_supported(std::string_view member);

// Class factory by programmatic identifier ("Brivane70.PlanClass").
// Identifiers are matched without regard to letter case.
using Factory = std::function<ObjectRef()>;
void register_class(std::string progid, Factory factory);
// A new object of the class, or 429-like failure: raises 429 "ActiveX
// component can't create object" when the identifier is not registered.
ObjectRef create_object(std::string_view progid);
std::vector<std::string> registered_classes();

// The server's name in programmatic identifiers: "Brivane70", or
// "Brivane70Web" in the web-only build.
std::string_view server_name();

}  // namespace brivane
