/*
 * Publishes Collection's four automation members through a TypeInfo built once. Each handler casts
 * the DispatchObject back to Collection and calls its method. Item and Remove take indexes
 * counting from 1 and check the range before touching the vector.
 */
#include "platform/collection.h"

#include "platform/automation_error.h"

namespace brivane {
namespace {

Collection& self_of(DispatchObject& o) { return static_cast<Collection&>(o); }

TypeInfo make_type() {
  TypeInfo t("Collection");
  t.add({"Count", InvokeKind::PropertyGet, {}, VarType::Long,
         [](DispatchObject& o, Arguments&) { return Variant(self_of(o).count()); },
         "Number of items."});
  t.add({"Item", InvokeKind::Method, {{"Index", VarType::Long}}, VarType::Any,
         [](DispatchObject& o, Arguments& a) { return self_of(o).item(a[0].to_int32()); },
         "The item at Index, counting from 1."});
  t.add({"Add", InvokeKind::Method, {{"Item", VarType::Any}}, VarType::Empty,
         [](DispatchObject& o, Arguments& a) {
           self_of(o).add(a[0]);
           return Variant();
         },
         "Adds Item at the end."});
  t.add({"Remove", InvokeKind::Method, {{"Index", VarType::Long}}, VarType::Empty,
         [](DispatchObject& o, Arguments& a) {
           self_of(o).remove(a[0].to_int32());
           return Variant();
         },
         "Removes the item at Index, counting from 1."});
  return t;
}

}  // namespace

const TypeInfo& Collection::type_info() const {
  // Built on first use and shared by every collection.
  static const TypeInfo type = make_type();
  return type;
}

const Variant& Collection::item(std::int32_t index) const {
  // With three items, index 0 or 4 raises 9, while index 3 reads items_[2].
  if (index < 1 || index > count()) raise_platform(PlatformError::SubscriptRange);
  return items_[static_cast<std::size_t>(index - 1)];
}

void Collection::remove(std::int32_t index) {
  if (index < 1 || index > count()) raise_platform(PlatformError::SubscriptRange);
  items_.erase(items_.begin() + (index - 1));
}

}  // namespace brivane
