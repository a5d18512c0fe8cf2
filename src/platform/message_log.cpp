/*
 * Keeps every message box as a record in one process-wide log guarded by a mutex, and echoes it to
 * standard error unless the echo is off. Readers get a copy of the records.
 */
#include "platform/message_log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace brivane {
namespace {

struct Log {
  std::mutex mutex;
  std::vector<MessageRecord> records;
  std::atomic<bool> echo{true};
};

// A function-local static, so the log is built on first use.
Log& log() {
  static Log instance;
  return instance;
}

}  // namespace

void show_message(std::string text, MessageIcon icon, std::string title) {
  Log& l = log();
  // The echo is written before the lock is taken, so lines from two threads may reach standard
  // error in a different order than their records.
  if (l.echo.load()) {
    std::fprintf(stderr, "[%s] %s\n", title.c_str(), text.c_str());
  }
  std::lock_guard<std::mutex> guard(l.mutex);
  l.records.push_back(MessageRecord{std::move(text), icon, std::move(title)});
}

std::vector<MessageRecord> message_log() {
  Log& l = log();
  std::lock_guard<std::mutex> guard(l.mutex);
  // The copy is taken under the lock, so the caller can use it while other threads keep appending.
  return l.records;
}

void clear_message_log() {
  Log& l = log();
  std::lock_guard<std::mutex> guard(l.mutex);
  l.records.clear();
}

void set_message_echo(bool on) { log().echo.store(on); }

}  // namespace brivane
