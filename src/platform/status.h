// The store's one error channel: a Status value (after LevelDB's Status).
// It lives beside the file layer, whose Status forms (numbered_files.h,
// file.h) the store calls, so that a failure travels from the system call
// to the operation without being raised and caught on the way.
//
// Every function inside the store that can fail for a reason the caller
// must hear (a damaged page, a write the system refused, a record that
// cannot be read) returns a Status, or fills an out parameter and returns
// one. Status::OK() is a null pointer: creating, copying, testing and
// destroying it allocate nothing, so hot paths pay a compare. A failure
// carries a code, which decides what the caller does, and an English
// message for logs and diagnostics (never shown to a client as it is: the
// operations and dispatch handlers turn a failure into the automation
// error or the message their table prescribes; the index engine turns it
// into its IndexStatus).
//
// Codes:
//   kCorrupt  a file's bytes are damaged (a page fails its checksum or its
//             checks, a page number out of range, a chain that loops);
//   kIoError  the system refused a read, write, resize or sync;
//   kNotFound what was asked for is not there;
//   kInvalid  an argument or a file that is not what the call takes;
//   kBusy     a lock held by someone else.
// A failure that the platform reported (a file statement the system
// refused, a record number out of range) also keeps the platform's runtime
// number (platform/io_error.h: 53, 61, 70 ...) and its description, so
// that the edge raises the very error a client has always seen
// (link/store_failures.h); number() is 0 for failures the store found
// itself.
// Programming errors (text longer than a field of a built-in table) stay
// std::logic_error: they are assertions, not outcomes a caller handles.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace brivane {

class [[nodiscard]] Status {
 public:
  enum class Code : unsigned char { kOk = 0, kCorrupt, kIoError, kNotFound, kInvalid, kBusy };

  Status() noexcept = default;
  Status(const Status& other) : state_(other.state_ ? new State(*other.state_) : nullptr) {}
  Status& operator=(const Status& other) {
    if (this != &other) state_.reset(other.state_ ? new State(*other.state_) : nullptr);
    return *this;
  }
  Status(Status&&) noexcept = default;
  Status& operator=(Status&&) noexcept = default;

  static Status OK() { return Status(); }
  static Status Corrupt(std::string message) { return Status(Code::kCorrupt, std::move(message)); }
  static Status IoError(std::string message) { return Status(Code::kIoError, std::move(message)); }
  static Status NotFound(std::string message) { return Status(Code::kNotFound, std::move(message)); }
  static Status Invalid(std::string message) { return Status(Code::kInvalid, std::move(message)); }
  static Status Busy(std::string message) { return Status(Code::kBusy, std::move(message)); }
  // A failure the platform reported under its runtime number `number`,
  // with its description as the message.
  static Status Platform(Code code, std::uint32_t number, std::string description) {
    return Status(code, std::move(description), number);
  }

  bool ok() const { return state_ == nullptr; }
  Code code() const { return state_ ? state_->code : Code::kOk; }
  bool IsCorrupt() const { return code() == Code::kCorrupt; }
  bool IsIoError() const { return code() == Code::kIoError; }
  bool IsNotFound() const { return code() == Code::kNotFound; }
  bool IsInvalid() const { return code() == Code::kInvalid; }
  bool IsBusy() const { return code() == Code::kBusy; }

  // The message alone ("" when ok).
  std::string_view message() const { return state_ ? std::string_view(state_->message) : std::string_view(); }
  // The platform's runtime number (Platform()), 0 when none.
  std::uint32_t number() const { return state_ ? state_->number : 0; }
  // "OK", or the code's name and the message ("Corrupt: page 7 fails its checksum").
  std::string ToString() const;

 private:
  struct State {
    Code code;
    std::string message;
    std::uint32_t number = 0;
  };
  Status(Code code, std::string message, std::uint32_t number = 0)
      : state_(new State{code, std::move(message), number}) {}

  std::unique_ptr<State> state_;  // null: ok
};

// A value with the Status of the call that made it: `value` means
// something only when `status` is ok.
template <class T>
struct [[nodiscard]] StatusOr {
  Status status;
  T value{};
  bool ok() const { return status.ok(); }
};

}  // namespace brivane
