// The Python module of the server: `brivane70` over the full library,
// `brivane70web` over the web-only one (BRIVANE_PY_MODULE names it).
//
// Python reaches every server object through one proxy class, Dispatch,
// which binds late by name:
// - reading an attribute finds the members of that name (letter case
//   ignored, accents significant): a method, or a property get with a
//   required parameter, gives a callable Member; a property get without
//   required parameters gives its value;
// - assigning an attribute is the property let, or the property set when
//   the value is an object and the member has a set;
// - get/let/call reach any member by name; optional parameters may be left
//   out from the end or named by keyword (the parameter names of the member
//   table); the gaps travel as "missing" so the member's defaults apply;
// - a ByRef argument receives what the server writes into a by-reference
//   parameter.
//
// Invariants:
// - Every failure of the server reaches Python as AutomationError (number,
//   source, description; str() is the description); a C++ exception that
//   is not an automation error becomes 7 "Out of memory" or 51 "Internal
//   error". An unknown member met
//   by attribute access raises AutomationAttributeError, which is also an
//   AttributeError, so hasattr() and getattr(obj, name, default) work.
//   A member that the table lists without a handler (not carried by this
//   build) is absent for attribute access; reached generically it fails
//   with 438 too, before any argument is converted.
// - Conversions in: None -> empty, bool -> boolean, int -> 32-bit integer
//   or double when it does not fit, float -> double, str -> text (UTF-8;
//   a character that Windows-1252 cannot hold fails with 5 here, before
//   the server sees it), tuple/list -> array (a sequence of equally long
//   sequences is two-dimensional, rows first; lower bounds 0), Dispatch ->
//   object. Anything else fails with 13.
// - Conversions out: empty, null, missing and no object -> None; whole
//   numbers -> int; single and double -> float; text -> str; arrays ->
//   tuples (two dimensions: a tuple of rows); objects -> Dispatch.
// - Names that begin and end with "__" never reach the server: Python's
//   own protocols probe for them.
// - MISSING stands for a left-out argument wherever it is passed: it is the
//   default that inspect.signature() shows for an optional parameter
//   without a default of its own, and passing it equals leaving it out.
// - A link object is a context manager: leaving the with block closes its
//   company (CerrarEmpresa), whether the block ended or raised.
// - The two modules may live in one process: every class and the error
//   translator are local to the module.
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "automation/enlace.h"
#include "link/record_classes.h"
#include "link/store_failures.h"
#include "platform/automation_error.h"
#include "platform/collection.h"
#include "platform/cp1252.h"
#include "platform/dispatch.h"
#include "platform/message_log.h"
#include "platform/variant.h"
#include "store/installation.h"
#include "store/settings.h"
#include "record_keys.h"

#ifndef BRIVANE_PY_MODULE
#error "BRIVANE_PY_MODULE must name the module"
#endif
#define BRIVANE_PY_STR2(x) #x
#define BRIVANE_PY_STR(x) BRIVANE_PY_STR2(x)

namespace py = pybind11;

namespace brivane {
namespace {

// ---------------------------------------------------------------------------
// Module state: the exception classes, created once at import.

struct ModuleState {
  py::handle error;       // AutomationError
  py::handle attr_error;  // AutomationAttributeError
  py::handle missing;     // MISSING
  py::handle by_ref;      // the ByRef class
};

ModuleState& module_state() {
  static ModuleState s;
  return s;
}

constexpr const char* kExceptionSource = R"PY(
class AutomationError(Exception):
    """A failure of the server: number, source and description.

    number is the unsigned 32-bit error number (0x8004C356 for error base
    + 50006, 438 for an unknown member); str(err) is the description.
    """

    def __init__(self, number=0, source="", description=""):
        super().__init__(number, source, description)
        self.number = number
        self.source = source
        self.description = description

    def __str__(self):
        return self.description


class AutomationAttributeError(AutomationError, AttributeError):
    """AutomationError 438 met by attribute access; also an AttributeError."""
)PY";

// ---------------------------------------------------------------------------
// Text.

py::str str_out(std::string_view utf8) {
  PyObject* s = PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()),
                                     "surrogateescape");
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

// UTF-8 of a Python str, whatever it holds (lone surrogates included).
std::string utf8_of(py::handle s) {
  PyObject* b = PyUnicode_AsEncodedString(s.ptr(), "utf-8", "surrogatepass");
  if (b == nullptr) throw py::error_already_set();
  py::bytes bytes = py::reinterpret_steal<py::bytes>(b);
  return std::string(bytes);
}

// A text on its way to the server: it must fit Windows-1252, the code page
// of the package's files (5 otherwise). Lone surrogates are not UTF-8 and
// fail the same way.
std::string text_in(py::handle s) {
  std::string u = utf8_of(s);
  (void)utf8_to_cp1252(u);
  return u;
}

// ---------------------------------------------------------------------------
// Errors.

py::object make_error(py::handle cls, const AutomationError& e) {
  return cls(e.number(), str_out(e.source()), str_out(e.description()));
}

void set_error(const AutomationError& e) {
  py::object inst = make_error(module_state().error, e);
  PyErr_SetObject(module_state().error.ptr(), inst.ptr());
}

[[noreturn]] void throw_attribute_error(const AutomationError& e, py::handle name,
                                        py::handle obj) {
  py::object inst = make_error(module_state().attr_error, e);
  inst.attr("name") = name;
  inst.attr("obj") = obj;
  PyErr_SetObject(module_state().attr_error.ptr(), inst.ptr());
  throw py::error_already_set();
}

bool is_dunder(std::string_view n) {
  return n.size() > 4 && n.substr(0, 2) == "__" && n.substr(n.size() - 2) == "__";
}

// ---------------------------------------------------------------------------
// Python-side classes.

struct Proxy {
  ObjectRef obj;
};

struct ByRef {
  py::object value;
};

struct Member {
  ObjectRef obj;
  std::string name;  // as the member table spells it
  InvokeKind kind;
};

struct CollectionIter {
  std::shared_ptr<Collection> coll;
  std::size_t pos = 0;
};

// The type of MISSING, the left-out argument.
struct MissingArgument {};

// ---------------------------------------------------------------------------
// Conversions.

py::object to_python(const Variant& v);
Variant to_variant(py::handle h);

struct RecursionGuard {
  RecursionGuard() {
    if (Py_EnterRecursiveCall(" while converting a value for the server") != 0) {
      throw py::error_already_set();
    }
  }
  ~RecursionGuard() { Py_LeaveRecursiveCall(); }
  RecursionGuard(const RecursionGuard&) = delete;
  RecursionGuard& operator=(const RecursionGuard&) = delete;
};

Variant int_to_variant(py::handle h) {
  int overflow = 0;
  long long x = PyLong_AsLongLongAndOverflow(h.ptr(), &overflow);
  if (x == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
  if (overflow == 0 && x >= std::numeric_limits<std::int32_t>::min() &&
      x <= std::numeric_limits<std::int32_t>::max()) {
    return Variant(static_cast<std::int32_t>(x));
  }
  double d = PyLong_AsDouble(h.ptr());
  if (d == -1.0 && PyErr_Occurred() != nullptr) {
    PyErr_Clear();
    raise_platform(PlatformError::Overflow, "integer too large for a double");
  }
  return Variant(d);
}

Variant sequence_to_variant(py::handle h) {
  RecursionGuard guard;
  py::sequence seq = py::reinterpret_borrow<py::sequence>(h);
  const auto rows = static_cast<std::size_t>(py::len(seq));
  if (rows > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    raise_platform(PlatformError::Overflow, "array too long");
  }
  // Two dimensions when every item is a tuple or list of one common length.
  bool two = rows > 0;
  std::size_t cols = 0;
  for (std::size_t i = 0; two && i < rows; ++i) {
    py::handle row = seq[i];
    if (!PyTuple_Check(row.ptr()) && !PyList_Check(row.ptr())) {
      two = false;
      break;
    }
    std::size_t n = static_cast<std::size_t>(py::len(row));
    if (i == 0) cols = n;
    else if (n != cols) two = false;
  }
  if (!two) {
    std::vector<Variant> items;
    items.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) items.push_back(to_variant(seq[i]));
    return Variant(VariantArray::one(0, std::move(items)));
  }
  if (cols > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    raise_platform(PlatformError::Overflow, "array too long");
  }
  ArrayRef a = VariantArray::two({0, static_cast<std::int32_t>(rows)},
                                 {0, static_cast<std::int32_t>(cols)});
  for (std::size_t i = 0; i < rows; ++i) {
    py::sequence row = py::reinterpret_borrow<py::sequence>(seq[i]);
    if (static_cast<std::size_t>(py::len(row)) != cols) {
      // A list changed length while it was read.
      raise_platform(PlatformError::InvalidCall, "array rows of different lengths");
    }
    for (std::size_t j = 0; j < cols; ++j) {
      a->items[i * cols + j] = to_variant(row[j]);
    }
  }
  return Variant(a);
}

Variant to_variant(py::handle h) {
  PyObject* p = h.ptr();
  if (h.is_none()) return Variant();
  if (py::isinstance<MissingArgument>(h)) return Variant::missing();
  if (PyBool_Check(p)) return Variant(p == Py_True);
  if (PyLong_Check(p)) return int_to_variant(h);
  if (PyFloat_Check(p)) return Variant(PyFloat_AsDouble(p));
  if (PyUnicode_Check(p)) return Variant(text_in(h));
  if (py::isinstance<Proxy>(h)) return Variant(h.cast<Proxy&>().obj);
  if (py::isinstance<ByRef>(h)) {
    RecursionGuard guard;
    return to_variant(h.cast<ByRef&>().value);
  }
  if (PyTuple_Check(p) || PyList_Check(p)) return sequence_to_variant(h);
  // Other numbers: whole ones by __index__, the rest by __float__.
  if (PyIndex_Check(p)) {
    PyObject* i = PyNumber_Index(p);
    if (i == nullptr) throw py::error_already_set();
    return int_to_variant(py::reinterpret_steal<py::object>(i));
  }
  if (Py_TYPE(p)->tp_as_number != nullptr && Py_TYPE(p)->tp_as_number->nb_float != nullptr) {
    double d = PyFloat_AsDouble(p);
    if (d == -1.0 && PyErr_Occurred() != nullptr) throw py::error_already_set();
    return Variant(d);
  }
  raise_platform(PlatformError::TypeMismatch,
                 "a value of Python type " + std::string(Py_TYPE(p)->tp_name));
}

py::object array_to_python(const VariantArray& a) {
  if (a.dims() == 1) {
    py::tuple t(a.items.size());
    for (std::size_t i = 0; i < a.items.size(); ++i) t[i] = to_python(a.items[i]);
    return t;
  }
  const auto rows = static_cast<std::size_t>(a.bounds.at(0).count);
  const auto cols = static_cast<std::size_t>(a.bounds.at(1).count);
  if (a.dims() != 2 || a.items.size() != rows * cols) {
    raise_platform(PlatformError::SubscriptRange, "malformed array");
  }
  py::tuple t(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    py::tuple row(cols);
    for (std::size_t j = 0; j < cols; ++j) row[j] = to_python(a.items[i * cols + j]);
    t[i] = std::move(row);
  }
  return t;
}

py::object to_python(const Variant& v) {
  switch (v.type()) {
    case VarType::Empty:
    case VarType::Null:
    case VarType::Missing:
    case VarType::Any:
      return py::none();
    case VarType::Boolean:
      return py::bool_(v.to_bool());
    case VarType::Byte:
    case VarType::Integer:
    case VarType::Long:
      return py::int_(v.to_int32());
    case VarType::Single:
    case VarType::Double:
      return py::float_(v.to_double());
    case VarType::String:
      return str_out(*v.text_if());
    case VarType::Object: {
      const ObjectRef& o = *v.object_if();
      if (!o) return py::none();
      return py::cast(Proxy{o});
    }
    case VarType::Array: {
      RecursionGuard guard;
      return array_to_python(*v.to_array());
    }
  }
  return py::none();
}

// ---------------------------------------------------------------------------
// Member lookup and calls.

// The member that DispatchObject::invoke() will run for (name, kind),
// following its fallbacks, or nullptr.
const MemberInfo* resolve(const TypeInfo& ti, std::string_view name, InvokeKind kind) {
  if (const MemberInfo* m = ti.find(name, kind)) return m;
  switch (kind) {
    case InvokeKind::PropertyLet: return ti.find(name, InvokeKind::PropertySet);
    case InvokeKind::PropertySet: return ti.find(name, InvokeKind::PropertyLet);
    case InvokeKind::Method: return ti.find(name, InvokeKind::PropertyGet);
    case InvokeKind::PropertyGet: return ti.find(name, InvokeKind::Method);
  }
  return nullptr;
}

// Invokes member `name` of `kind` with Python arguments. Positional
// arguments fill the parameters from the first; keyword arguments name
// parameters (448 for a name the member does not have); gaps are missing.
// With `value_last` (let and set) the last positional argument is the
// assigned value and goes to the last parameter.
py::object invoke_member(const ObjectRef& obj, std::string_view name, InvokeKind kind,
                         const py::args& args, const py::kwargs& kwargs, bool value_last) {
  const MemberInfo* m = resolve(obj->type_info(), name, kind);
  // An unknown member fails as such before any argument is looked at.
  if (m == nullptr) raise_not_supported(obj->type_info().name() + "." + std::string(name));
  if (!m->handler) raise_not_supported(m->name);
  const std::size_t nargs = args.size();
  std::vector<Variant> values;
  std::vector<py::handle> sources;  // the Python argument of each position
  std::vector<bool> filled;

  auto place = [&](std::size_t pos, py::handle a, std::string_view what) {
    if (pos >= values.size()) {
      values.resize(pos + 1, Variant::missing());
      sources.resize(pos + 1);
      filled.resize(pos + 1, false);
    }
    if (filled[pos]) {
      throw AutomationError(450, std::string(kPlatformSource),
                            "Wrong number of arguments or invalid property assignment: " +
                                std::string(what) + " given twice");
    }
    values[pos] = to_variant(a);
    sources[pos] = a;
    filled[pos] = true;
  };

  const std::size_t nparams = m->params.size();
  for (std::size_t i = 0; i < nargs; ++i) {
    std::size_t pos = i;
    if (value_last && i + 1 == nargs && nargs <= nparams) pos = nparams - 1;
    place(pos, args[i], "an argument");
  }
  for (auto item : kwargs) {
    std::string key = utf8_of(item.first);
    int idx = m->param_index(key);
    if (idx < 0) {
      throw AutomationError(448, std::string(kPlatformSource), "Named argument not found: " + key);
    }
    place(static_cast<std::size_t>(idx), item.second, key);
  }

  Variant result = obj->invoke(name, kind, values);

  for (std::size_t i = 0; i < sources.size() && i < m->params.size(); ++i) {
    if (m->params[i].by_ref && sources[i] && py::isinstance<ByRef>(sources[i])) {
      sources[i].cast<ByRef&>().value = to_python(values[i]);
    }
  }
  return to_python(result);
}

// Let, or set when the value is an object and the member has a set.
InvokeKind assignment_kind(const ObjectRef& obj, std::string_view name, py::handle value) {
  py::handle v = value;
  if (py::isinstance<ByRef>(v)) v = v.cast<ByRef&>().value;
  if (py::isinstance<Proxy>(v)) {
    const MemberInfo* set = obj->type_info().find(name, InvokeKind::PropertySet);
    if (set != nullptr && set->handler) return InvokeKind::PropertySet;
  }
  return InvokeKind::PropertyLet;
}

std::string_view kind_name(InvokeKind k) {
  switch (k) {
    case InvokeKind::Method: return "method";
    case InvokeKind::PropertyGet: return "property get";
    case InvokeKind::PropertyLet: return "property let";
    case InvokeKind::PropertySet: return "property set";
  }
  return "member";
}

// "Name(A, B='', C=MISSING)": the call as Python writes it.
std::string call_text(const MemberInfo& m) {
  std::string sig = m.name + "(";
  for (std::size_t i = 0; i < m.params.size(); ++i) {
    const ParamInfo& p = m.params[i];
    if (i > 0) sig += ", ";
    sig += p.name;
    if (p.optional) {
      sig += "=" + (p.default_value.is_missing() ? std::string("MISSING")
                                                  : utf8_of(py::repr(to_python(p.default_value))));
    }
  }
  return sig + ")";
}

// The first line of a member's doc text: what it does.
std::string_view summary_of(const MemberInfo& m) {
  std::string_view d = m.doc;
  return d.substr(0, d.find('\n'));
}

std::string member_doc(const MemberInfo& m, std::string_view type_name) {
  std::string sig = call_text(m);
  std::string lines;
  for (const ParamInfo& p : m.params) {
    lines += "  " + p.name + ": " + std::string(var_type_name(p.type));
    if (p.by_ref) lines += ", by reference";
    if (p.optional) {
      lines += ", optional";
      if (!p.default_value.is_missing()) {
        lines += " = " + utf8_of(py::repr(to_python(p.default_value)));
      }
    }
    lines += "\n";
  }
  if (m.result != VarType::Empty) sig += " -> " + std::string(var_type_name(m.result));
  std::string doc = sig + "\n\n" + std::string(type_name) + "." + m.name + ", " +
                    std::string(kind_name(m.kind)) + ".\n";
  if (!m.params.empty()) doc += "\nParameters:\n" + lines;
  if (!m.doc.empty()) doc += "\n" + m.doc + "\n";
  return doc;
}

// ---------------------------------------------------------------------------
// Introspection: inspect.signature(), help(), the tables behind the stubs.

// The Python type a value of `t` arrives as (typing.Any for a variant or
// an object, which may be anything or None).
py::object python_type(VarType t) {
  py::module_ builtins = py::module_::import("builtins");
  switch (t) {
    case VarType::Boolean: return builtins.attr("bool");
    case VarType::Byte:
    case VarType::Integer:
    case VarType::Long: return builtins.attr("int");
    case VarType::Single:
    case VarType::Double: return builtins.attr("float");
    case VarType::String: return builtins.attr("str");
    case VarType::Empty: return py::none();
    default: return py::module_::import("typing").attr("Any");
  }
}

py::object missing_argument() { return py::reinterpret_borrow<py::object>(module_state().missing); }

// An inspect.Signature of the member: its parameters by the names the
// member table gives them (keywords accept the same names), optional ones
// with their defaults or MISSING, annotated with the Python types.
py::object member_signature(const MemberInfo& m) {
  py::module_ inspect = py::module_::import("inspect");
  py::object parameter = inspect.attr("Parameter");
  py::object by_ref_type = py::reinterpret_borrow<py::object>(module_state().by_ref);
  py::object any_type = py::module_::import("typing").attr("Any");
  py::list params;
  for (const ParamInfo& p : m.params) {
    py::object annotation = python_type(p.type);
    if (p.by_ref && !annotation.is(any_type)) {
      annotation = py::module_::import("typing").attr("Union")[py::make_tuple(annotation, by_ref_type)];
    }
    py::object def = parameter.attr("empty");
    if (p.optional) {
      def = p.default_value.is_missing() ? missing_argument() : to_python(p.default_value);
    }
    params.append(parameter(str_out(p.name), parameter.attr("POSITIONAL_OR_KEYWORD"),
                            py::arg("default") = def, py::arg("annotation") = annotation));
  }
  py::object result = m.result == VarType::Empty ? py::none() : python_type(m.result);
  return inspect.attr("Signature")(params, py::arg("return_annotation") = result);
}

// The members of a type, one per name in table order, each with the kinds
// it has and the member that describes it (the method, else the get).
struct NamedMember {
  const MemberInfo* main = nullptr;
  bool method = false, get = false, let = false, set = false;
};

std::vector<NamedMember> members_by_name(const TypeInfo& ti) {
  std::vector<NamedMember> out;
  std::vector<std::string> folded;
  for (const MemberInfo& mi : ti.members()) {
    if (!mi.handler) continue;  // not carried by this build
    const std::string f = fold_name(mi.name);
    std::size_t at = 0;
    while (at < folded.size() && folded[at] != f) ++at;
    if (at == folded.size()) {
      folded.push_back(f);
      out.push_back({});
    }
    NamedMember& n = out[at];
    switch (mi.kind) {
      case InvokeKind::Method: n.method = true; break;
      case InvokeKind::PropertyGet: n.get = true; break;
      case InvokeKind::PropertyLet: n.let = true; break;
      case InvokeKind::PropertySet: n.set = true; break;
    }
    const bool better = n.main == nullptr || mi.kind == InvokeKind::Method ||
                        (mi.kind == InvokeKind::PropertyGet && n.main->kind != InvokeKind::Method);
    if (better) n.main = &mi;
  }
  return out;
}

// The member list of help(): one line each, the call (or the property and
// its access) and what it does.
std::string members_help(const TypeInfo& ti) {
  std::string out = "Members of " + ti.name() + ":\n";
  for (const NamedMember& n : members_by_name(ti)) {
    std::string head;
    const bool callable = n.method || !n.main->params.empty();
    if (callable) {
      head = call_text(*n.main);
    } else {
      head = n.main->name + (n.let || n.set ? " (property)" : " (read-only property)");
    }
    out += "  " + head + "\n      " + std::string(summary_of(*n.main)) + "\n";
  }
  return out;
}

// Every member table a client can meet, for the stub generator:
// {type name: [(name, kind, [(param, type, by_ref, optional, default)],
// result, summary)]}, types by their variant names; kinds "method", "get",
// "let", "set"; a default left out is MISSING.
py::dict member_tables() {
  std::vector<const TypeInfo*> types = {&enlace_type_info(), &Collection::create()->type_info(),
                                        &create_object(std::string(server_name()) + ".StrBuilder")
                                             ->type_info()};
  for (const RecordClassDef& d : record_classes()) types.push_back(&make_record(d.id)->type_info());
  py::dict out;
  for (const TypeInfo* ti : types) {
    py::list rows;
    for (const MemberInfo& mi : ti->members()) {
      if (!mi.handler) continue;
      py::list params;
      for (const ParamInfo& p : mi.params) {
        params.append(py::make_tuple(
            str_out(p.name), std::string(var_type_name(p.type)), p.by_ref, p.optional,
            p.optional && !p.default_value.is_missing() ? to_python(p.default_value)
                                                       : missing_argument()));
      }
      const char* kind = mi.kind == InvokeKind::Method        ? "method"
                         : mi.kind == InvokeKind::PropertyGet ? "get"
                         : mi.kind == InvokeKind::PropertyLet ? "let"
                                                              : "set";
      rows.append(py::make_tuple(str_out(mi.name), kind, params,
                                 std::string(var_type_name(mi.result)),
                                 str_out(summary_of(mi))));
    }
    out[str_out(ti->name())] = rows;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Dispatch: attribute access.

py::object dispatch_getattr(py::handle self, const py::str& pyname) {
  std::string name = utf8_of(pyname);
  if (is_dunder(name)) throw py::attribute_error(name);
  const ObjectRef& obj = self.cast<Proxy&>().obj;
  const TypeInfo& ti = obj->type_info();

  const MemberInfo* method = nullptr;
  const MemberInfo* getter = nullptr;
  for (const MemberInfo* m : ti.find_all(name)) {
    if (!m->handler) continue;  // not carried by this build
    if (m->kind == InvokeKind::Method && method == nullptr) method = m;
    if (m->kind == InvokeKind::PropertyGet && getter == nullptr) getter = m;
  }
  if (method != nullptr) return py::cast(Member{obj, method->name, InvokeKind::Method});
  if (getter == nullptr) {
    throw_attribute_error(platform_error(PlatformError::NotSupported, ti.name() + "." + name),
                          pyname, self);
  }
  for (const ParamInfo& p : getter->params) {
    if (!p.optional) return py::cast(Member{obj, getter->name, InvokeKind::PropertyGet});
  }
  return invoke_member(obj, getter->name, InvokeKind::PropertyGet, py::args(), py::kwargs(),
                       false);
}

void dispatch_setattr(py::handle self, const py::str& pyname, py::object value) {
  std::string name = utf8_of(pyname);
  if (is_dunder(name)) throw py::attribute_error(name + " cannot be assigned");
  const ObjectRef& obj = self.cast<Proxy&>().obj;
  const TypeInfo& ti = obj->type_info();
  // Only a let or a set that this build carries can take the value: a
  // read-only property is an AttributeError too, as in Python.
  const MemberInfo* target = nullptr;
  for (const MemberInfo* m : ti.find_all(name)) {
    if (m->handler && (m->kind == InvokeKind::PropertyLet || m->kind == InvokeKind::PropertySet)) {
      target = m;
      break;
    }
  }
  if (target == nullptr) {
    throw_attribute_error(platform_error(PlatformError::NotSupported, ti.name() + "." + name),
                          pyname, self);
  }
  py::args args = py::make_tuple(value);
  invoke_member(obj, target->name, assignment_kind(obj, target->name, value), args,
                py::kwargs(), true);
}

std::string name_arg(const py::args& args, std::string_view what) {
  if (args.size() < 1 || !PyUnicode_Check(args[0].ptr())) {
    throw py::type_error(std::string(what) + "() needs the member name first");
  }
  return utf8_of(args[0]);
}

py::args rest_of(const py::args& args, std::size_t from) {
  py::tuple t(args.size() - from);
  for (std::size_t i = from; i < args.size(); ++i) t[i - from] = args[i];
  return py::reinterpret_steal<py::args>(t.release());
}

std::shared_ptr<Collection> as_collection(const ObjectRef& o) {
  return std::dynamic_pointer_cast<Collection>(o);
}

std::string proxy_repr(const Proxy& p) {
  // A record shows its class and key fields, which is what tells it apart.
  if (const auto* record = dynamic_cast<const RecordObject*>(p.obj.get())) {
    std::string r = "<" BRIVANE_PY_STR(BRIVANE_PY_MODULE) "." + std::string(record->def().name);
    for (std::size_t i : record_key_fields(record->record_class())) {
      r += " " + std::string(record->def().properties[i].name) + "=" +
           utf8_of(py::repr(to_python(record->at(i))));
    }
    return r + ">";
  }
  std::string r = "<" BRIVANE_PY_STR(BRIVANE_PY_MODULE) ".Dispatch " + p.obj->type_info().name();
  if (auto c = as_collection(p.obj)) r += " of " + std::to_string(c->count()) + " items";
  char addr[32];
  std::snprintf(addr, sizeof addr, " at %p>", static_cast<const void*>(p.obj.get()));
  return r + addr;
}

py::object create_object_py(const py::str& progid) {
  return to_python(Variant(create_object(utf8_of(progid))));
}

// Settings names and values: texts by the usual conversions.
std::string setting_text(const py::object& v) { return to_variant(v).to_text(); }
std::string setting_value(const py::object& v) {
  if (PyBool_Check(v.ptr())) return v.ptr() == Py_True ? "Verdadero" : "Falso";
  return setting_text(v);
}

}  // namespace
}  // namespace brivane

PYBIND11_MODULE(BRIVANE_PY_MODULE, m) {
  using namespace brivane;
  m.doc() = "Automation client of the Quirvana OLE Server (" + std::string(server_name()) +
            "): the link object, the record classes and the string builder, bound late by "
            "name.";

  // Exception classes, written in Python so that the attribute variant can
  // derive from both AutomationError and AttributeError.
  py::dict ns;
  ns["__builtins__"] = py::module_::import("builtins");
  ns["__name__"] = m.attr("__name__");
  py::exec(kExceptionSource, ns);
  m.attr("AutomationError") = ns["AutomationError"];
  m.attr("AutomationAttributeError") = ns["AutomationAttributeError"];
  module_state().error = py::object(ns["AutomationError"]).release();
  module_state().attr_error = py::object(ns["AutomationAttributeError"]).release();

  py::register_local_exception_translator([](std::exception_ptr p) {
    if (!p) return;
    try {
      std::rethrow_exception(p);
    } catch (const AutomationError& e) {
      set_error(e);
    } catch (const py::builtin_exception&) {
      throw;  // pybind11's own: the next translator knows them
    } catch (const py::error_already_set&) {
      throw;
    } catch (const std::bad_alloc&) {
      set_error(AutomationError(7, std::string(kPlatformSource), "Out of memory"));
    } catch (const std::exception& e) {
      // A fault inside the server that escaped as a C++ exception still
      // reaches the client as an automation error, as every failure does.
      set_error(AutomationError(51, std::string(kPlatformSource),
                                std::string("Internal error: ") + e.what()));
    }
  });

  py::class_<MissingArgument>(m, "MissingArgument", py::module_local(),
                              "The type of MISSING, a left-out argument.")
      .def("__repr__", [](const MissingArgument&) { return "MISSING"; })
      .def("__bool__", [](const MissingArgument&) { return false; });
  m.attr("MISSING") = py::cast(MissingArgument{});
  module_state().missing = py::object(m.attr("MISSING")).release();

  py::class_<ByRef>(m, "ByRef", py::module_local(),
                    "A by-reference argument: pass it in place of a value; after the call "
                    ".value holds what the server wrote into the parameter.")
      .def(py::init([](py::object v) { return ByRef{std::move(v)}; }), py::arg("value") = py::none())
      .def_readwrite("value", &ByRef::value)
      .def("__repr__", [](const ByRef& b) {
        return "ByRef(" + utf8_of(py::repr(b.value)) + ")";
      });

  py::class_<Member>(m, "Member", py::module_local(),
                     "A member of a server object, bound to it: call it with the member's "
                     "arguments.")
      .def("__call__",
           [](const Member& b, const py::args& args, const py::kwargs& kwargs) {
             return invoke_member(b.obj, b.name, b.kind, args, kwargs, false);
           })
      .def_property_readonly("__doc__",
                             [](const Member& b) {
                               const MemberInfo* mi = b.obj->type_info().find(b.name, b.kind);
                               if (mi == nullptr) return std::string();
                               return member_doc(*mi, b.obj->type_info().name());
                             })
      .def_property_readonly("__signature__",
                             [](const Member& b) -> py::object {
                               const MemberInfo* mi = b.obj->type_info().find(b.name, b.kind);
                               if (mi == nullptr) return py::none();
                               return member_signature(*mi);
                             })
      .def("__repr__", [](const Member& b) {
        return "<" BRIVANE_PY_STR(BRIVANE_PY_MODULE) ".Member " + b.obj->type_info().name() +
               "." + b.name + " (" + std::string(kind_name(b.kind)) + ")>";
      });

  py::class_<CollectionIter>(m, "CollectionIterator", py::module_local())
      .def("__iter__", [](py::handle self) { return py::reinterpret_borrow<py::object>(self); })
      .def("__next__", [](CollectionIter& it) {
        // Read live by position: adding or removing items during the loop
        // never invalidates anything.
        if (it.pos >= it.coll->items().size()) throw py::stop_iteration();
        return to_python(it.coll->items()[it.pos++]);
      });

  py::class_<Proxy>(m, "Dispatch", py::module_local(),
                    "A server object (the link object, a record, a collection, the string "
                    "builder) bound late by name.")
      .def("__getattr__", &dispatch_getattr)
      .def("__setattr__", &dispatch_setattr)
      .def(
          "get",
          [](const Proxy& p, const py::args& args, const py::kwargs& kwargs) {
            std::string name = name_arg(args, "get");
            return invoke_member(p.obj, name, InvokeKind::PropertyGet, rest_of(args, 1), kwargs,
                                 false);
          },
          "get(name, *args, **kwargs): property get (or method) `name`.")
      .def(
          "let",
          [](const Proxy& p, const py::args& args, const py::kwargs& kwargs) {
            std::string name = name_arg(args, "let");
            // The value comes last, or by the name of the member's last
            // parameter ("value" for most properties).
            if (args.size() < 2 && kwargs.empty()) {
              throw py::type_error("let() needs a value after the arguments");
            }
            const bool positional = args.size() >= 2;
            InvokeKind k = positional ? assignment_kind(p.obj, name, args[args.size() - 1])
                                      : InvokeKind::PropertyLet;
            invoke_member(p.obj, name, k, rest_of(args, 1), kwargs, positional);
          },
          "let(name, *args, value): property let `name` with arguments; the value comes "
          "last. An object value goes to the property set when the member has one.")
      .def(
          "call",
          [](const Proxy& p, const py::args& args, const py::kwargs& kwargs) {
            std::string name = name_arg(args, "call");
            return invoke_member(p.obj, name, InvokeKind::Method, rest_of(args, 1), kwargs,
                                 false);
          },
          "call(name, *args, **kwargs): method (or property get) `name`.")
      .def("__iter__",
           [](const Proxy& p) {
             auto c = as_collection(p.obj);
             if (!c) throw py::type_error(p.obj->type_info().name() + " is not a collection");
             return CollectionIter{c, 0};
           })
      .def("__len__",
           [](const Proxy& p) {
             auto c = as_collection(p.obj);
             if (!c) throw py::type_error(p.obj->type_info().name() + " is not a collection");
             return static_cast<std::size_t>(c->count());
           })
      // An object is true whatever it holds; "no object" is None.
      .def("__bool__", [](const Proxy&) { return true; })
      .def("__eq__",
           [](const Proxy& p, py::handle other) -> py::object {
             if (!py::isinstance<Proxy>(other)) {
               return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             }
             return py::bool_(p.obj.get() == other.cast<Proxy&>().obj.get());
           })
      .def("__hash__", [](const Proxy& p) { return std::hash<const void*>()(p.obj.get()); })
      .def("__repr__", &proxy_repr)
      .def("__enter__",
           [](py::object self) {
             const ObjectRef& obj = self.cast<Proxy&>().obj;
             if (!resolve(obj->type_info(), "CerrarEmpresa", InvokeKind::Method)) {
               throw py::type_error(obj->type_info().name() + " is not a link object");
             }
             return self;
           })
      .def("__exit__",
           [](const Proxy& p, py::handle type, py::handle, py::handle) {
             // A failure to close does not hide the exception that ended
             // the block; with none in flight it is raised.
             try {
               p.obj->call("CerrarEmpresa");
             } catch (const AutomationError&) {
               if (type.is_none()) throw;
             }
             return false;
           })
      .def("__dir__", [](const Proxy& p) {
        py::list names;
        std::vector<std::string> seen;
        for (const MemberInfo& mi : p.obj->type_info().members()) {
          std::string f = fold_name(mi.name);
          bool dup = false;
          for (const std::string& s : seen) dup = dup || s == f;
          if (dup) continue;
          seen.push_back(f);
          names.append(str_out(mi.name));
        }
        for (const char* own : {"get", "let", "call"}) names.append(own);
        return names;
      });

  module_state().by_ref = py::object(m.attr("ByRef")).release();

  py::class_<MessageRecord>(m, "Message", py::module_local(),
                            "One message box of the server: text, icon, title.")
      .def_property_readonly("text", [](const MessageRecord& r) { return str_out(r.text); })
      .def_property_readonly("icon", [](const MessageRecord& r) { return static_cast<int>(r.icon); })
      .def_property_readonly("title", [](const MessageRecord& r) { return str_out(r.title); })
      .def("__repr__", [](const MessageRecord& r) {
        return "Message(text=" + utf8_of(py::repr(str_out(r.text))) +
               ", icon=" + std::to_string(static_cast<int>(r.icon)) +
               ", title=" + utf8_of(py::repr(str_out(r.title))) + ")";
      });

  // help(Enlace) lists the link object's members from its member table.
  static const std::string enlace_doc =
      "A new link object (lists the local companies). Use it in a with block to close its "
      "company at the end:\n\n    with " BRIVANE_PY_STR(BRIVANE_PY_MODULE) ".Enlace() as e:\n"
      "        e.AbrirEmpresa(\"Nueva\")\n\n" +
      members_help(enlace_type_info());
  m.def(
      "Enlace", []() { return to_python(Variant(ObjectRef(create_enlace()))); },
      enlace_doc.c_str());
  m.def("_member_tables", &member_tables,
        "The member tables of every class, for the stub generator.");
  m.def(
      "Collection", []() { return to_python(Variant(ObjectRef(Collection::create()))); },
      "A new empty collection (Count, Item, Add, Remove), for instance for the coldebe and "
      "colhaber properties of a PlanClass record.");
  m.def("CreateObject", &create_object_py, py::arg("progid"),
        "A new object of a registered class (\"Brivane70.PlanClass\", "
        "\"Brivane70.StrBuilder\"); 429 when the identifier is not registered.");
  m.def(
      "messages",
      []() {
        py::list out;
        for (MessageRecord& r : message_log()) out.append(py::cast(std::move(r)));
        return out;
      },
      "The message log: every message box shown so far, oldest first.");
  m.def("clear_messages", &clear_message_log, "Empties the message log.");
  m.def(
      "GuardarAjuste",
      [](const py::object& name, const py::object& value, const py::object& section,
         const py::object& application) {
        GuardarAjuste(setting_text(name), setting_value(value), setting_text(section),
                      setting_text(application));
      },
      py::arg("name"), py::arg("value"), py::arg("section") = "Settings",
      py::arg("application") = "Quirvana",
      "Writes a value of the settings store (as text; True and False as the store's "
      "\"Verdadero\" and \"Falso\", which LeerAjuste reads back as booleans).");
  m.def(
      "LeerAjuste",
      [](const py::object& name, const py::object& section, const py::object& def,
         const py::object& application) -> py::object {
        Ajuste d = PyBool_Check(def.ptr()) ? Ajuste(def.ptr() == Py_True)
                                           : Ajuste(setting_text(def));
        Ajuste r = LeerAjuste(setting_text(name), setting_text(section), d,
                              setting_text(application));
        if (const bool* b = std::get_if<bool>(&r)) return py::bool_(*b);
        return str_out(std::get<std::string>(r));
      },
      py::arg("name"), py::arg("section") = "Settings", py::arg("default") = "",
      py::arg("application") = "Quirvana",
      "Reads a value of the settings store: its text, True or False for \"Verdadero\" or "
      "\"Falso\", or `default` when it is absent or a single blank.");
  m.def(
      "install",
      [](const py::object& program_dir, const py::object& data_dir) {
        py::object fspath = py::module_::import("os").attr("fspath");
        raise_if_failed(install_reference(setting_text(fspath(program_dir)), setting_text(fspath(data_dir))));
      },
      py::arg("program_dir"), py::arg("data_dir"),
      "Lays down the reference installation (table definitions, VAT types, currencies, "
      "default charts) in program_dir, the data folders in data_dir, and stores their "
      "settings; existing files of the same names are replaced.");
  m.attr("__version__") = BRIVANE_VERSION_TEXT;
}
