// Record classes: the property bags in which rows cross the automation
// boundary (PlanClass, ApunteClass, IVAClass ... thirteen in all).
//
// One generic implementation serves every class. A class is a fixed list of
// typed properties (record_class_list.inc); a RecordObject holds one Variant
// per property. Clients reach the properties by name through the dispatch
// interface; the server's own code reaches them by index:
//
//   auto r = make_record(RecordClass::Apunte);
//   r->set(rec::apunte::Importe, 12.5);
//   double d = r->at(rec::apunte::Importe).to_double();
//   const std::string& c = r->text(rec::apunte::Cuenta);
//
// Invariants:
// - values().size() is the class's property count, and values()[i] always
//   holds the type of property i: a std::string for Text, a double for
//   Double, and so on; a Variant property holds any value (an object too);
//   a Collection property holds an object reference that is either no
//   object or a Collection.
// - A new record holds empty texts, zeros, false, an empty variant and no
//   collection.
// - Writing a value converts it to the property's type by the platform's
//   rules (6 Overflow, 13 Type mismatch) and stores nothing when the
//   conversion fails. Nothing else happens on a write; texts take any length.
//
// Dispatch members, per property in order: a PropertyGet and a PropertyLet
// (parameter "value" of the property's type); Variant properties add a
// PropertySet (object assignment); Collection properties have only the
// PropertyGet and the PropertySet.
//
// Every class is registered with the class factory as server_name() + "." +
// class name ("Brivane70.PlanClass") when the library is loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/collection.h"
#include "platform/dispatch.h"

namespace brivane {

// The type of one property.
enum class PropType : std::uint8_t {
  Text,
  Double,
  Single,
  Byte,
  Int16,
  Int32,
  Boolean,
  Variant,     // any value; takes an object assignment too
  Collection,  // a reference to a Collection, initially none
};

// The variant type that a property of type `t` holds (Any for Variant,
// Object for Collection).
VarType var_type_of(PropType t);

#define BRIVANE_RECORD_CLASS(Enum, ns, name) Enum,
#define BRIVANE_RECORD_PROPERTY(Ident, name, Type)
#define BRIVANE_RECORD_END(Enum, ns, name)
enum class RecordClass : std::uint8_t {
#include "link/record_class_list.inc"
};
#undef BRIVANE_RECORD_CLASS
#undef BRIVANE_RECORD_PROPERTY
#undef BRIVANE_RECORD_END

// Property indexes, one namespace per class: rec::plan::Cuenta,
// rec::apunte::Importe, rec::datos_global::G01_NIF_String_18 ... and
// rec::<class>::kPropertyCount. An accented name loses its accent
// (rec::apunte::Descripcion is "Descripción").
namespace rec {
#define BRIVANE_RECORD_CLASS(Enum, ns, name) \
  namespace ns {                             \
  enum Property : std::size_t {
#define BRIVANE_RECORD_PROPERTY(Ident, name, Type) Ident,
#define BRIVANE_RECORD_END(Enum, ns, name) kPropertyCount }; }
#include "link/record_class_list.inc"
#undef BRIVANE_RECORD_CLASS
#undef BRIVANE_RECORD_PROPERTY
#undef BRIVANE_RECORD_END
}  // namespace rec

struct PropertyDef {
  std::string_view name;  // as clients spell it, accents included
  PropType type;
};

struct RecordClassDef {
  RecordClass id;
  std::string_view name;  // "PlanClass", "FechaAsto"
  std::span<const PropertyDef> properties;
};

// Every record class, in the order of RecordClass.
std::span<const RecordClassDef> record_classes();
const RecordClassDef& record_class_def(RecordClass c);

// Index of the property named `name` (letter case ignored, accents
// significant), or -1.
int property_index(RecordClass c, std::string_view name);

// Records are made by make_record(): the object and its values are one
// allocation (queries build many thousands of them at a time).
class RecordObject : public DispatchObject {
 public:
  const TypeInfo& type_info() const override;

  RecordClass record_class() const { return class_; }
  const RecordClassDef& def() const { return record_class_def(class_); }
  std::size_t size() const { return size_; }
  std::span<const Variant> values() const { return {values_, size_}; }

  // Value of property `i`; raises 9 when `i` is out of range.
  const Variant& at(std::size_t i) const;
  // Text of Text property `i`; raises 13 when the property is not a text.
  const std::string& text(std::size_t i) const;

  // Stores `v` converted to the type of property `i` (6, 13 on failure;
  // 9 for an index out of range). A Collection property takes no object or
  // a Collection (13 for any other object).
  void set(std::size_t i, Variant v);
  using DispatchObject::set;  // set(name, args): the dispatch property set

 protected:
  // `values` is storage for `size` values owned by the derived object.
  RecordObject(RecordClass c, Variant* values, std::size_t size)
      : class_(c), values_(values), size_(size) {}

 private:
  RecordClass class_;
  Variant* values_;
  std::size_t size_;
};

using RecordRef = std::shared_ptr<RecordObject>;

// A new record of class `c`, every property at its initial value.
RecordRef make_record(RecordClass c);

// Registers the record classes with the class factory. Runs when the
// library is loaded; calling it again does nothing.
void register_record_classes();

}  // namespace brivane
