// ListaXml and ListaNodosXml over replies of the hosted service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/automation_error.h"
#include "platform/message_log.h"
#include "support/error_of.h"
#include "web/xml_lists.h"

namespace brivane {
namespace {

using testing_support::error_of;
using Texts = std::vector<std::string>;

// Echo is silenced and the log cleared so each test counts only its own messages. TearDown
// restores the echo.
class XmlLists : public ::testing::Test {
 protected:
  void SetUp() override {
    set_message_echo(false);
    clear_message_log();
  }
  void TearDown() override { set_message_echo(true); }
};

// The list holds an empty item, an item with a nested element, and a CDATA item holding "<".
constexpr const char* kTypes =
    "<?xml version=\"1.0\"?>\r\n"
    "<TIPOSIVA>\r\n"
    "  <TIPOIVA>01 General 21=21</TIPOIVA>\r\n"
    "  <TIPOIVA></TIPOIVA>\r\n"
    "  <TIPOIVA>02 <b>Reducido</b> 10=10</TIPOIVA>\r\n"
    "  <TIPOIVA><![CDATA[03 a<b]]></TIPOIVA>\r\n"
    "</TIPOSIVA>";

// The texts are those of each child of the first node the path selects. Nested markup is dropped
// from a text, CDATA is kept literally, and an empty child gives "".
TEST_F(XmlLists, ChildTextsOfTheFirstSelectedNodeInOrder) {
  EXPECT_EQ(ListaXml(kTypes, "TIPOSIVA"),
            (Texts{"01 General 21=21", "", "02 Reducido 10=10", "03 a<b"}));
  EXPECT_EQ(ListaNodosXml(kTypes, "TIPOSIVA"), ListaXml(kTypes, "TIPOSIVA"));
  // A deeper path, first match only.
  EXPECT_EQ(ListaXml("<R><L><I>a</I></L><L><I>b</I></L></R>", "R/L"), Texts{"a"});
  EXPECT_TRUE(message_log().empty());
}

// An unmatched path makes ListaXml raise 91, while ListaNodosXml returns an empty list, as it also
// does for a malformed path. Neither logs.
TEST_F(XmlLists, NothingSelected) {
  EXPECT_EQ(error_of([] { ListaXml(kTypes, "OTRO"); }), 91u);
  EXPECT_EQ(ListaNodosXml(kTypes, "OTRO"), Texts{});
  EXPECT_EQ(ListaNodosXml(kTypes, "!!not a path"), Texts{});
  EXPECT_TRUE(message_log().empty());
}

// Each unparsable reply gives empty lists and logs one message per call, two in all. The first
// message is Critical.
TEST_F(XmlLists, ReplyThatIsNotXmlIsReportedAndGivesNothing) {
  for (const char* reply : {"", "ERROR: no", "<A><B></A>", "<A>", "<A></B>"}) {
    clear_message_log();
    EXPECT_EQ(ListaXml(reply, "A"), Texts{}) << reply;
    EXPECT_EQ(ListaNodosXml(reply, "A"), Texts{}) << reply;
    ASSERT_EQ(message_log().size(), 2u) << reply;
    EXPECT_EQ(message_log()[0].icon, MessageIcon::Critical);
  }
}

// 200000 levels of nesting must still yield the inner text "z" as the single child text of R.
TEST_F(XmlLists, DeeplyNestedReplyIsReadWithoutRecursion) {
  std::string deep = "<R><L>";
  for (int i = 0; i < 200000; ++i) deep += "<x>";
  deep += "z";
  for (int i = 0; i < 200000; ++i) deep += "</x>";
  deep += "</L></R>";
  EXPECT_EQ(ListaNodosXml(deep, "R"), Texts{"z"});
}

}  // namespace
}  // namespace brivane
