/*
 * Exercises the string-builder automation object only through its late-bound interface: it is
 * created by the server-qualified class name, its type information is read, and its members are
 * then called by name. The checks cover member order, the shape of Append's one parameter, lookup
 * of member names regardless of case, coercion of arguments, the errors for null or missing
 * arguments, and that registering the class a second time changes nothing.
 */
#include "automation/str_builder_object.h"

#include <gtest/gtest.h>

#include "support/error_of.h"

#include <string>
#include <vector>

#include "platform/automation_error.h"

namespace brivane {
namespace {

using testing_support::error_of;

TEST(StrBuilderObject, DispatchMembersInOrder) {
  ObjectRef o = create_object(std::string(server_name()) + ".StrBuilder");
  ASSERT_NE(o, nullptr);
  std::vector<std::string> names;
  for (const MemberInfo& m : o->type_info().members()) names.push_back(m.name);
  // The type information lists members in this exact order, so reordering them in the dispatch
  // table fails here.
  EXPECT_EQ(names, (std::vector<std::string>{"Append", "PrePend", "ToString", "Found", "Clear"}));
  const MemberInfo* append = o->type_info().find("Append", InvokeKind::Method);
  ASSERT_NE(append, nullptr);
  ASSERT_EQ(append->params.size(), 1u);
  EXPECT_TRUE(append->params[0].by_ref);
  EXPECT_EQ(append->params[0].type, VarType::String);

  EXPECT_EQ(o->call("ToString").to_text(), "");
  o->call("Append", {Variant("ab")});
  // The lowercase name still reaches PrePend because lookup ignores case; "x" goes before "ab",
  // giving "xab".
  o->call("prepend", {Variant("x")});
  EXPECT_EQ(o->call("ToString").to_text(), "xab");
  const Variant blank = o->call("Found", {Variant(" ")});
  EXPECT_EQ(blank.type(), VarType::Boolean);
  EXPECT_TRUE(blank.to_bool());
  EXPECT_FALSE(o->call("Found", {Variant("q")}).to_bool());

  // A number is taken as its text; the by-reference argument comes back as text.
  std::vector<Variant> args{Variant(12)};
  // invoke is used instead of call so that the args vector is passed by reference and the
  // write-back into the by-reference parameter can be seen afterwards.
  o->invoke("Append", InvokeKind::Method, args);
  EXPECT_EQ(o->call("ToString").to_text(), "xab12");
  EXPECT_EQ(args[0].type(), VarType::String);
  EXPECT_EQ(error_of([&] { o->call("Append", {Variant::null()}); }), 94u);
  EXPECT_EQ(error_of([&] { o->call("Append"); }), 449u);

  o->call("Clear");
  o->call("Append", {Variant("a")});
  EXPECT_EQ(o->call("ToString").to_text(), "a");
  // The cast only holds because create_object returned the concrete StrBuilderObject; the buffer
  // size the builder reports is unchanged after Clear.
  EXPECT_EQ(static_cast<StrBuilderObject&>(*o).builder().buffer_size(), 2048u);
}

TEST(StrBuilderObject, RegisteredOnceUnderTheServerName) {
  const auto before = registered_classes();
  // Registering again must leave the registered class list exactly as it was, and the lowercase
  // class name below still resolves.
  register_str_builder_class();
  EXPECT_EQ(registered_classes(), before);
  EXPECT_NE(create_object(std::string(server_name()) + ".strbuilder"), nullptr);
}

}  // namespace
}  // namespace brivane
