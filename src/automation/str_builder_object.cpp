/*
 * Builds the StrBuilder type description once. Each member is a lambda that casts the dispatch
 * object back to StrBuilderObject and hands its text argument to the StrBuilder it holds. A
 * file-scope registrar registers the class factory under server_name() plus ".StrBuilder" while
 * the library's statics are initialised, so clients can create instances without any explicit
 * setup call.
 */
#include "automation/str_builder_object.h"

#include <memory>
#include <string>

namespace brivane {

namespace {

// The static_cast assumes `o` is a StrBuilderObject, which holds for the lambdas of this type's
// table.
StrBuilder& builder_of(DispatchObject& o) { return static_cast<StrBuilderObject&>(o).builder(); }

TypeInfo make_type() {
  TypeInfo t("StrBuilder");
  t.add({"Append", InvokeKind::Method, {{"Str", VarType::String, true}}, VarType::Empty,
         [](DispatchObject& o, Arguments& a) {
           builder_of(o).append(*a[0].text_if());
           return Variant();
         },
         "Adds Str after the content."});
  t.add({"PrePend", InvokeKind::Method, {{"Str", VarType::String, true}}, VarType::Empty,
         [](DispatchObject& o, Arguments& a) {
           builder_of(o).prepend(*a[0].text_if());
           return Variant();
         },
         "Adds Str before the content."});
  t.add({"ToString", InvokeKind::Method, {}, VarType::String,
         [](DispatchObject& o, Arguments&) { return Variant(builder_of(o).str()); },
         "The content."});
  t.add({"Found", InvokeKind::Method, {{"Str", VarType::String, true}}, VarType::Boolean,
         [](DispatchObject& o, Arguments& a) {
           return Variant(builder_of(o).found(*a[0].text_if()));
         },
         "True when Str occurs anywhere in the buffer, reserve blanks included."});
  t.add({"Clear", InvokeKind::Method, {}, VarType::Empty,
         [](DispatchObject& o, Arguments&) {
           builder_of(o).clear();
           return Variant();
         },
         "Back to the initial state."});
  return t;
}

}  // namespace

const TypeInfo& StrBuilderObject::type_info() const {
  // A function-local static, so the table is built on first use and then shared by every instance;
  // C++ makes that first initialisation happen once even when threads race.
  static const TypeInfo type = make_type();
  return type;
}

// Registering again replaces the entry with the same factory.
void register_str_builder_class() {
  register_class(std::string(server_name()) + ".StrBuilder",
                 [] { return ObjectRef(std::make_shared<StrBuilderObject>()); });
}

namespace {
// Registers the class when the library is loaded.
struct StrBuilderRegistrar {
  StrBuilderRegistrar() { register_str_builder_class(); }
};
// The constructor runs during static initialisation and is the only caller needed.
[[maybe_unused]] const StrBuilderRegistrar registrar;
}  // namespace

}  // namespace brivane
