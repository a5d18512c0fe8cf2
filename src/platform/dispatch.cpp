/*
 * Resolves late-bound calls on dispatch objects and keeps the process-wide table of class
 * factories. invoke() looks a member up by folded name and kind, pads and converts every argument
 * before the handler runs, then copies by-reference arguments back; call, get, let and set only
 * wrap it. TypeInfo keeps a folded copy of each member name beside its member, so a lookup folds
 * only the asked name. One mutex guards the registry, and create_object runs a factory only after
 * releasing it.
 */
#include "platform/dispatch.h"

#include <map>
#include <mutex>

#include "platform/automation_error.h"
#include "platform/case_fold.h"
#include "platform/stat_cache.h"

namespace brivane {

std::string fold_name(std::string_view name) { return fold_case(name); }

int MemberInfo::param_index(std::string_view n) const {
  std::string f = fold_name(n);
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (fold_name(params[i].name) == f) return static_cast<int>(i);
  }
  return -1;
}

// folded_ and members_ grow together, so index i of one always matches index i of the other; the
// returned reference lasts only until the next add, since the vector may reallocate.
MemberInfo& TypeInfo::add(MemberInfo m) {
  folded_.push_back(fold_name(m.name));
  members_.push_back(std::move(m));
  return members_.back();
}

// A linear scan in table order: when a name and kind are added twice, only the first is ever
// found.
const MemberInfo* TypeInfo::find(std::string_view name, InvokeKind kind) const {
  std::string f = fold_name(name);
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (members_[i].kind == kind && folded_[i] == f) return &members_[i];
  }
  return nullptr;
}

std::vector<const MemberInfo*> TypeInfo::find_all(std::string_view name) const {
  std::string f = fold_name(name);
  std::vector<const MemberInfo*> out;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (folded_[i] == f) out.push_back(&members_[i]);
  }
  return out;
}

void raise_not_supported(std::string_view member) {
  raise_platform(PlatformError::NotSupported, member);
}

Variant DispatchObject::invoke(std::string_view name, InvokeKind kind, std::vector<Variant>& args) {
  // A client's call sees the files as of its start, and its own changes
  // and what its locks let in after (stat_cache.h).
  const StatWindow window;
  const TypeInfo& ti = type_info();
  const MemberInfo* m = ti.find(name, kind);
  if (m == nullptr) {
    // A let on a member that only has a set (or the other way round) is
    // accepted as that member, as the runtime does for objects.
    if (kind == InvokeKind::PropertyLet) m = ti.find(name, InvokeKind::PropertySet);
    else if (kind == InvokeKind::PropertySet) m = ti.find(name, InvokeKind::PropertyLet);
    else if (kind == InvokeKind::Method) m = ti.find(name, InvokeKind::PropertyGet);
    else if (kind == InvokeKind::PropertyGet) m = ti.find(name, InvokeKind::Method);
  }
  if (m == nullptr) raise_not_supported(std::string(ti.name()) + "." + std::string(name));
  if (!m->handler) raise_not_supported(m->name);

  const std::size_t n = m->params.size();
  // More arguments than parameters raises 450; fewer are padded with Missing below, so args keeps
  // the parameter count after the call returns.
  if (args.size() > n) {
    throw AutomationError(450, std::string(kPlatformSource),
                          "Wrong number of arguments or invalid property assignment: " + m->name);
  }
  args.resize(n, Variant::missing());

  // Convert everything first: a failed conversion leaves no trace.
  Arguments converted;
  converted.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const ParamInfo& p = m->params[i];
    const Variant& a = args[i];
    if (a.is_missing()) {
      if (!p.optional) {
        raise_platform(PlatformError::ArgumentNotOptional, m->name + " (" + p.name + ")");
      }
      // With no default, a typed parameter gets an Empty variant converted to its type, while an
      // Any parameter gets the Missing default as it is, so its handler can tell that the argument
      // was left out.
      if (p.default_value.is_missing() && p.type != VarType::Any) {
        converted.push_back(Variant().converted(p.type));
      } else {
        converted.push_back(p.default_value.converted(p.type));
      }
    } else {
      converted.push_back(a.converted(p.type));
    }
  }

  // Runs only once every conversion has succeeded; if the handler throws, args stays padded and
  // nothing is written back.
  Variant result = m->handler(*this, converted);

  for (std::size_t i = 0; i < n; ++i) {
    // Moved out of converted, so whatever the handler stored in a by-reference argument reaches
    // the caller's list.
    if (m->params[i].by_ref) args[i] = std::move(converted[i]);
  }
  return result;
}

Variant DispatchObject::call(std::string_view name, std::vector<Variant> args) {
  return invoke(name, InvokeKind::Method, args);
}
Variant DispatchObject::get(std::string_view name, std::vector<Variant> args) {
  return invoke(name, InvokeKind::PropertyGet, args);
}
void DispatchObject::let(std::string_view name, std::vector<Variant> args) {
  invoke(name, InvokeKind::PropertyLet, args);
}
void DispatchObject::set(std::string_view name, std::vector<Variant> args) {
  invoke(name, InvokeKind::PropertySet, args);
}

namespace {

struct ClassRegistry {
  std::mutex mutex;
  std::map<std::string, std::pair<std::string, Factory>> classes;  // folded id -> (id, factory)
};

ClassRegistry& class_registry() {
  static ClassRegistry r;
  return r;
}

}  // namespace

void register_class(std::string progid, Factory factory) {
  ClassRegistry& r = class_registry();
  std::lock_guard<std::mutex> g(r.mutex);
  std::string key = fold_name(progid);
  // A second registration under the same folded id, in any letter case, replaces the first, and
  // its spelling becomes the one listed.
  r.classes[key] = {std::move(progid), std::move(factory)};
}

ObjectRef create_object(std::string_view progid) {
  Factory f;
  {
    ClassRegistry& r = class_registry();
    std::lock_guard<std::mutex> g(r.mutex);
    auto it = r.classes.find(fold_name(progid));
    // The factory is copied under the lock and run outside it, so a factory that registers or
    // creates other classes does not block on this mutex.
    if (it != r.classes.end()) f = it->second.second;
  }
  if (!f) {
    throw AutomationError(429, std::string(kPlatformSource),
                          "ActiveX component can't create object: " + std::string(progid));
  }
  return f();
}

std::vector<std::string> registered_classes() {
  ClassRegistry& r = class_registry();
  std::lock_guard<std::mutex> g(r.mutex);
  std::vector<std::string> out;
  // Ids come out in the order of their folded keys, each in its registered spelling.
  for (const auto& [k, v] : r.classes) out.push_back(v.first);
  return out;
}

std::string_view server_name() {
#ifdef BRIVANE_WEB_ONLY
  return "Brivane70Web";
#else
  return "Brivane70";
#endif
}

}  // namespace brivane
