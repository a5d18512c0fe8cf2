// The process-wide message log.
//
// The server never blocks on a user: every message box becomes a record
// (text, icon, title) appended to this log and written to standard error.
// Clients read the log (the Python module's messages()) and empty it.
// Safe to call from any thread.
#pragma once

#include <string>
#include <vector>

namespace brivane {

// Icon values of a message box.
enum class MessageIcon : int {
  None = 0,
  Critical = 16,
  Question = 32,
  Exclamation = 48,
  Information = 64,
};

struct MessageRecord {
  std::string text;
  MessageIcon icon = MessageIcon::None;
  std::string title;
};

// Default title of a message box: the server's name.
inline constexpr const char* kDefaultMessageTitle = "Brivane";

void show_message(std::string text, MessageIcon icon = MessageIcon::None,
                  std::string title = kDefaultMessageTitle);

std::vector<MessageRecord> message_log();
void clear_message_log();

// When false, records are kept but not echoed to standard error (the
// benchmarks and the fuzzers turn the echo off). On by default.
void set_message_echo(bool on);

}  // namespace brivane
