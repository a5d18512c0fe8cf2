/*
 * Checks that show_message records text, icon and title in call order, uses kDefaultMessageTitle
 * when no title is given, and keeps records until clear_message_log.
 */
#include "platform/message_log.h"

#include <gtest/gtest.h>

namespace brivane {

TEST(MessageLog, KeepsRecordsInOrderUntilCleared) {
  clear_message_log();
  // Echo stays off while the records are checked.
  set_message_echo(false);
  show_message("Archivo en uso por otro proceso", MessageIcon::Exclamation);
  show_message("FUNCIÓN 7", MessageIcon::None, "Otro");
  auto log = message_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].text, "Archivo en uso por otro proceso");
  EXPECT_EQ(log[0].icon, MessageIcon::Exclamation);
  EXPECT_EQ(log[0].title, kDefaultMessageTitle);
  EXPECT_EQ(log[1].title, "Otro");
  clear_message_log();
  EXPECT_TRUE(message_log().empty());
  set_message_echo(true);
}

}  // namespace brivane
