/*
 * Expands the class list in record_class_list.inc three times: into one constant property table
 * per class, into a class table that a compile-time check keeps in RecordClass order, and into the
 * make_record switch. Lazily built caches give each class its initial values and its dispatch
 * TypeInfo, both indexed by the enum value. RecordObject reads and writes by property index, and
 * every write passes through convert_for. The dispatch handlers built by make_type call the same
 * at and set by index. A static object registers every class with the class factory when the
 * library is loaded.
 */
#include "link/record_classes.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "platform/automation_error.h"

namespace brivane {
namespace {

// Property tables, one array per class: kProps_plan, kProps_apunte ...
#define BRIVANE_RECORD_CLASS(Enum, ns, name) constexpr PropertyDef kProps_##ns[] = {
// Each property line becomes one PropertyDef entry in the array of the class being expanded.
#define BRIVANE_RECORD_PROPERTY(Ident, name, Type) {name, PropType::Type},
// Closes the class's array and checks at compile time that its length equals
// rec::<class>::kPropertyCount, so the table and the rec:: indexes cannot drift apart.
#define BRIVANE_RECORD_END(Enum, ns, name) \
  }                                        \
  ;                                        \
  static_assert(std::size(kProps_##ns) == rec::ns::kPropertyCount);
#include "link/record_class_list.inc"
#undef BRIVANE_RECORD_CLASS
#undef BRIVANE_RECORD_PROPERTY
#undef BRIVANE_RECORD_END

// Second expansion: one RecordClassDef per class, pointing at the array defined above; property
// lines expand to nothing here.
#define BRIVANE_RECORD_CLASS(Enum, ns, name) {RecordClass::Enum, name, kProps_##ns},
#define BRIVANE_RECORD_PROPERTY(Ident, name, Type)
#define BRIVANE_RECORD_END(Enum, ns, name)
constexpr RecordClassDef kClasses[] = {
#include "link/record_class_list.inc"
};
#undef BRIVANE_RECORD_CLASS
#undef BRIVANE_RECORD_PROPERTY
#undef BRIVANE_RECORD_END

constexpr std::size_t kClassCount = std::size(kClasses);

// record_class_def, initial_values, type_of and make_record's table all index by the enum value,
// so kClasses[i] must describe RecordClass value i; otherwise the static_assert below fails the
// build.
constexpr bool classes_in_enum_order() {
  for (std::size_t i = 0; i < kClassCount; ++i) {
    if (static_cast<std::size_t>(kClasses[i].id) != i) return false;
  }
  return true;
}
static_assert(classes_in_enum_order());

Variant initial_value(PropType t) {
  switch (t) {
    case PropType::Text: return Variant(std::string());
    case PropType::Double: return Variant(0.0);
    case PropType::Single: return Variant(0.0f);
    case PropType::Byte: return Variant(std::uint8_t{0});
    case PropType::Int16: return Variant(std::int16_t{0});
    case PropType::Int32: return Variant(std::int32_t{0});
    case PropType::Boolean: return Variant(false);
    case PropType::Variant: return Variant();
    // A Collection property starts as no object rather than an empty variant.
    case PropType::Collection: return Variant::nothing();
  }
  return Variant();
}

// `v` converted for a property of type `t`; raises 6 or 13.
Variant convert_for(PropType t, Variant v) {
  switch (t) {
    case PropType::Variant:
      // A missing argument is stored as an empty variant instead of being kept as missing.
      return v.is_missing() ? Variant() : std::move(v);
    case PropType::Collection: {
      ObjectRef o = v.to_object();
      // A null reference passes and clears the property; only a non-null object that is not a
      // Collection raises 13.
      if (o && dynamic_cast<Collection*>(o.get()) == nullptr) {
        raise_platform(PlatformError::TypeMismatch, "a collection is required");
      }
      return Variant(std::move(o));
    }
    default: {
      const VarType vt = var_type_of(t);
      // A value that already has the type is returned unchanged; any other value goes through the
      // platform conversion, which raises 6 or 13 on failure.
      if (v.type() == vt) return v;
      return v.converted(vt);
    }
  }
}

// The initial values of every class, built once.
const std::vector<Variant>& initial_values(RecordClass c) {
  // Built on the first call only: one vector per class, in property order, which each new record
  // copies.
  static const auto all = [] {
    std::array<std::vector<Variant>, kClassCount> out;
    for (std::size_t k = 0; k < kClassCount; ++k) {
      for (const PropertyDef& p : kClasses[k].properties) out[k].push_back(initial_value(p.type));
    }
    return out;
  }();
  return all[static_cast<std::size_t>(c)];
}

RecordObject& self_of(DispatchObject& o) { return static_cast<RecordObject&>(o); }

TypeInfo make_type(const RecordClassDef& def) {
  TypeInfo t{std::string(def.name)};
  for (std::size_t i = 0; i < def.properties.size(); ++i) {
    const PropertyDef& p = def.properties[i];
    const std::string name(p.name);
    const VarType vt = var_type_of(p.type);
    const std::string doc(var_type_name(vt));
    // The handlers capture the property index, not its name, so a client's access by name reaches
    // the same at and set as the server's own code.
    Handler getter = [i](DispatchObject& o, Arguments&) { return self_of(o).at(i); };
    Handler setter = [i](DispatchObject& o, Arguments& a) {
      self_of(o).set(i, a[0]);
      return Variant();
    };
    t.add({name, InvokeKind::PropertyGet, {}, vt, getter, doc});
    // A Collection property gets no PropertyLet, so a client can only replace it by object
    // assignment.
    if (p.type != PropType::Collection) {
      t.add({name, InvokeKind::PropertyLet, {{"value", vt}}, VarType::Empty, setter, doc});
    }
    // Variant and Collection properties take object assignment, whose parameter is typed Object.
    if (p.type == PropType::Variant || p.type == PropType::Collection) {
      t.add({name, InvokeKind::PropertySet, {{"value", VarType::Object}}, VarType::Empty, setter,
             doc});
    }
  }
  return t;
}

const TypeInfo& type_of(RecordClass c) {
  static const auto all = [] {
    std::vector<TypeInfo> out;
    out.reserve(kClassCount);
    for (const RecordClassDef& d : kClasses) out.push_back(make_type(d));
    return out;
  }();
  return all[static_cast<std::size_t>(c)];
}

}  // namespace

VarType var_type_of(PropType t) {
  switch (t) {
    case PropType::Text: return VarType::String;
    case PropType::Double: return VarType::Double;
    case PropType::Single: return VarType::Single;
    case PropType::Byte: return VarType::Byte;
    case PropType::Int16: return VarType::Integer;
    case PropType::Int32: return VarType::Long;
    case PropType::Boolean: return VarType::Boolean;
    case PropType::Variant: return VarType::Any;
    case PropType::Collection: return VarType::Object;
  }
  return VarType::Any;
}

std::span<const RecordClassDef> record_classes() { return kClasses; }

const RecordClassDef& record_class_def(RecordClass c) {
  return kClasses[static_cast<std::size_t>(c)];
}

int property_index(RecordClass c, std::string_view name) {
  // Folds the requested name once and each property name as it compares them; the first match in
  // property order wins.
  const std::string folded = fold_name(name);
  const auto props = record_class_def(c).properties;
  for (std::size_t i = 0; i < props.size(); ++i) {
    if (fold_name(props[i].name) == folded) return static_cast<int>(i);
  }
  return -1;
}

const TypeInfo& RecordObject::type_info() const { return type_of(class_); }

const Variant& RecordObject::at(std::size_t i) const {
  if (i >= size_) raise_platform(PlatformError::SubscriptRange, "record property index");
  return values_[i];
}

const std::string& RecordObject::text(std::size_t i) const {
  const std::string* s = at(i).text_if();
  if (s == nullptr) raise_platform(PlatformError::TypeMismatch, "not a text property");
  return *s;
}

void RecordObject::set(std::size_t i, Variant v) {
  if (i >= size_) raise_platform(PlatformError::SubscriptRange, "record property index");
  // The conversion runs before the assignment, so a failed conversion leaves the old value in
  // place.
  values_[i] = convert_for(def().properties[i].type, std::move(v));
}

namespace {

// The values of a record, held in a base that comes before RecordObject so
// that they exist by the time RecordObject is given their address.
template <std::size_t N>
struct RecordStorage {
  std::array<Variant, N> storage_;
};

// A record of a class with N properties, its values inside the object.
template <std::size_t N>
class RecordOf final : private RecordStorage<N>, public RecordObject {
 public:
  // Bases are built in declaration order, so storage_ already holds constructed Variants when
  // RecordObject is given its address; the class's initial values are then copied over them.
  explicit RecordOf(RecordClass c) : RecordStorage<N>{}, RecordObject(c, this->storage_.data(), N) {
    const std::vector<Variant>& init = initial_values(c);
    std::copy(init.begin(), init.end(), this->storage_.begin());
  }
};

}  // namespace

// make_shared puts the object and its value array in one allocation; each case picks the array
// size from the class's kPropertyCount.
RecordRef make_record(RecordClass c) {
  switch (c) {
#define BRIVANE_RECORD_CLASS(Enum, ns, name) \
  case RecordClass::Enum:                    \
    return std::make_shared<RecordOf<rec::ns::kPropertyCount>>(c);
#define BRIVANE_RECORD_PROPERTY(Ident, name, Type)
#define BRIVANE_RECORD_END(Enum, ns, name)
#include "link/record_class_list.inc"
#undef BRIVANE_RECORD_CLASS
#undef BRIVANE_RECORD_PROPERTY
#undef BRIVANE_RECORD_END
  }
  // Reached only for a value outside the classes of the list.
  raise_platform(PlatformError::InvalidCall, "unknown record class");
}

// Registering again replaces each entry with the same factory, so a second
// call changes nothing and needs no flag of its own.
void register_record_classes() {
  // Each factory captures the class id, so the registered name always builds a record of that
  // class.
  for (const RecordClassDef& d : kClasses) {
    const RecordClass c = d.id;
    register_class(std::string(server_name()) + "." + std::string(d.name),
                   [c] { return ObjectRef(make_record(c)); });
  }
}

namespace {
// Registers the classes when the library is loaded.
struct RecordClassRegistrar {
  RecordClassRegistrar() { register_record_classes(); }
};
// Constructed during the library's static initialisation, which is what runs the registration at
// load time.
[[maybe_unused]] const RecordClassRegistrar registrar;
}  // namespace

}  // namespace brivane
