/*
 * Tests calls by name on a DispatchObject. Probe publishes a TypeInfo of members, each with a
 * kind, typed parameters and a handler. call, invoke, get and let look up the name, check and
 * convert the arguments, and only then run the handler. The tests cover name matching, defaults,
 * by-reference write-back, failures that stop before the handler, Collection's Count, Item, Add
 * and Remove, and creating objects by registered class name.
 */
#include "platform/dispatch.h"

#include <gtest/gtest.h>

#include "support/error_of.h"

#include "platform/automation_error.h"
#include "platform/collection.h"

namespace brivane {
namespace {

using testing_support::error_of;

// A small object with one member of each kind, counting handler calls.
class Probe : public DispatchObject {
 public:
  int calls = 0;
  std::string text;
  const TypeInfo& type_info() const override {
    // Built once, on first use, by a lambda in a function-local static, so every Probe shares one
    // TypeInfo.
    static const TypeInfo t = [] {
      TypeInfo ti("Probe");
      // As the tests show, the third parameter field marks a value that is written back to the
      // caller and the fourth marks it as optional. Tipo takes 1 when left out, and Extra accepts
      // any type.
      ti.add({"AñadirCosa",
              InvokeKind::Method,
              {{"Cuenta", VarType::String},
               {"Tipo", VarType::Byte, false, true, Variant(std::uint8_t{1})},
               {"Salida", VarType::String, true, true},
               {"Extra", VarType::Any, false, true}},
              VarType::String,
              [](DispatchObject& o, Arguments& a) {
                auto& p = static_cast<Probe&>(o);
                ++p.calls;
                // Stores into the by-reference slot; DefaultsConversionsAndByRef checks that the
                // caller's vector receives it.
                a[2] = Variant("written:" + a[0].to_text());
                return Variant(a[0].to_text() + "/" + a[1].to_text() + "/" +
                               (a[3].is_missing() ? "missing" : a[3].to_text()));
              }});
      ti.add({"Texto", InvokeKind::PropertyGet, {}, VarType::String,
              [](DispatchObject& o, Arguments&) { return Variant(static_cast<Probe&>(o).text); }});
      ti.add({"Texto", InvokeKind::PropertyLet, {{"value", VarType::String}}, VarType::Empty,
              [](DispatchObject& o, Arguments& a) {
                static_cast<Probe&>(o).text = a[0].to_text();
                return Variant();
              }});
      // Declared with no handler, so calling it fails with the same number as an unknown name.
      ti.add({"Futuro", InvokeKind::Method, {}, VarType::Empty, nullptr});
      return ti;
    }();
    return t;
  }
};

TEST(Dispatch, NamesMatchIgnoringCaseButNotAccents) {
  Probe p;
  EXPECT_EQ(p.call("AÑADIRCOSA", {Variant("x")}).to_text(), "x/1/missing");
  EXPECT_EQ(p.call("añadircosa", {Variant("y")}).to_text(), "y/1/missing");
  // AnadirCosa differs from the member name by an accent rather than by case, so the lookup finds
  // nothing.
  EXPECT_EQ(error_of([&] { p.call("AnadirCosa", {Variant("x")}); }), 438u);
  EXPECT_EQ(error_of([&] { p.call("NoExiste"); }), 438u);
  EXPECT_EQ(error_of([&] { p.call("Futuro"); }), 438u);
}

TEST(Dispatch, DefaultsConversionsAndByRef) {
  Probe p;
  std::vector<Variant> args{Variant(430), Variant("2"), Variant("old"), Variant(1.5)};
  Variant r = p.invoke("AñadirCosa", InvokeKind::Method, args);
  // Trace: 430 prints as 430, the string "2" is converted to a Byte and prints as 2, and Extra, of
  // type Any, keeps 1.5.
  EXPECT_EQ(r.to_text(), "430/2/1.5");
  EXPECT_EQ(args[2].to_text(), "written:430");  // by reference: written back
  EXPECT_EQ(args[1].to_text(), "2");            // by value: left alone

  // A left-out argument in the middle takes its default.
  std::vector<Variant> gap{Variant("c"), Variant::missing(), Variant(""), Variant(7)};
  // Variant::missing() in position 1 counts as left out, so Tipo takes its default of 1. The empty
  // string for Salida is still a given argument.
  EXPECT_EQ(p.invoke("AñadirCosa", InvokeKind::Method, gap).to_text(), "c/1/7");
}

TEST(Dispatch, FailedConversionCallsNothing) {
  Probe p;
  // 256 does not fit a Byte and "uno" is no number; the two raise different numbers.
  EXPECT_EQ(error_of([&] { p.call("AñadirCosa", {Variant("x"), Variant(256)}); }), 6u);
  EXPECT_EQ(error_of([&] { p.call("AñadirCosa", {Variant("x"), Variant("uno")}); }), 13u);
  // With no arguments the required Cuenta is left out.
  EXPECT_EQ(error_of([&] { p.call("AñadirCosa"); }), 449u);
  EXPECT_EQ(error_of([&] {
              // Five arguments are one more than the four declared parameters.
              p.call("AñadirCosa", {Variant("x"), Variant(1), Variant(""), Variant(1), Variant(2)});
            }),
            450u);
  // None of the rejected calls reached the handler, so counts and conversions are checked before
  // it runs.
  EXPECT_EQ(p.calls, 0);
}

TEST(Dispatch, PropertiesGetAndLet) {
  Probe p;
  // The Let converts the double 12.5 to the String parameter, so the Get returns its text.
  p.let("texto", {Variant(12.5)});
  EXPECT_EQ(p.get("TEXTO").to_text(), "12.5");
}

TEST(Collections, CountItemAddRemove) {
  auto c = Collection::create();
  EXPECT_EQ(c->get("Count").to_int32(), 0);
  c->call("Add", {Variant("a")});
  c->call("Add", {Variant("b")});
  c->call("Add", {Variant("c")});
  EXPECT_EQ(c->get("count").to_int32(), 3);
  // Item counts from 1. After Remove of item 2 the former third item is item 2, and both 0 and a
  // past-end index raise.
  EXPECT_EQ(c->call("Item", {Variant(1)}).to_text(), "a");
  c->call("Remove", {Variant(2)});
  EXPECT_EQ(c->call("Item", {Variant(2)}).to_text(), "c");
  EXPECT_EQ(error_of([&] { c->call("Item", {Variant(0)}); }), 9u);
  EXPECT_EQ(error_of([&] { c->call("Item", {Variant(3)}); }), 9u);
  EXPECT_EQ(error_of([&] { c->call("Remove", {Variant(5)}); }), 9u);
  EXPECT_EQ(c->count(), 2);
}

TEST(ClassFactory, UnknownIdentifierFails) {
  // Registered and then created through identifiers that differ only in case.
  register_class("Prueba.Probe", [] { return std::make_shared<Probe>(); });
  EXPECT_NE(create_object("prueba.PROBE"), nullptr);
  EXPECT_EQ(error_of([] { create_object("Prueba.Nada"); }), 429u);
}

}  // namespace
}  // namespace brivane
