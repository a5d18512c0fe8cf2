// Test helper: faults injected through the disk door (platform/disk.h).
//
// A DiskFaults installs itself for its lifetime. It counts the calls of the
// kinds it watches and fails the n-th of them (and, when `sticky`, every
// one after it) with the chosen errno, or caps transfers to make them
// short; it remembers which descriptor was opened on which path, so a test
// can watch only the files under one folder. It also counts the watched
// calls of each kind, and can make only the n-th watched call short (a
// transfer among the others) instead of failing it.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "platform/disk.h"

namespace brivane::testing_support {

class DiskFaults : public DiskHooks {
 public:
  explicit DiskFaults(std::set<DiskOp> watched) : watched_(std::move(watched)) {
    previous_ = set_disk_hooks(this);
  }
  ~DiskFaults() override { set_disk_hooks(previous_); }
  DiskFaults(const DiskFaults&) = delete;
  DiskFaults& operator=(const DiskFaults&) = delete;

  // Fail the n-th watched call (1-based) with `error`; 0 fails nothing.
  void fail_at(std::uint64_t n, int error, bool sticky = false) {
    fail_at_ = n;
    error_ = error;
    sticky_ = sticky;
  }
  // Make the n-th watched call, when it is a Read or a Write of more than
  // one byte and not a store into a mapping, move half its bytes (0: none).
  void shorten_at(std::uint64_t n) { shorten_at_ = n; }
  // Cap every watched Read and Write to `bytes` (0: no cap).
  void cap_transfers(std::uint64_t bytes) { cap_ = bytes; }
  // Watch only calls on files whose path begins with `prefix`.
  void only_under(std::string prefix) { prefix_ = std::move(prefix); }

  std::uint64_t calls() const { return calls_; }
  std::uint64_t failed() const { return failed_; }
  std::uint64_t shortened() const { return shortened_; }
  // The watched calls of one kind.
  std::uint64_t calls(DiskOp op) const {
    auto it = by_kind_.find(op);
    return it == by_kind_.end() ? 0 : it->second;
  }
  // The path of the first call refused ("" when none was, or its file is
  // not known).
  const std::string& first_failed_path() const { return first_failed_path_; }

  int before(DiskCall& call) override {
    if (watched_.count(call.op) == 0 || !in_scope(call)) return 0;
    ++calls_;
    ++by_kind_[call.op];
    if (calls_ == shorten_at_ && (call.op == DiskOp::Read || call.op == DiskOp::Write) && call.len > 1 &&
        call.bytes_now == nullptr) {
      if (shortened_++ == 0 && failed_ == 0) first_failed_path_ = path_of(call);
      call.len /= 2;
      return 0;
    }
    if (fail_at_ != 0 && (calls_ == fail_at_ || (sticky_ && calls_ > fail_at_))) {
      if (failed_++ == 0) first_failed_path_ = path_of(call);
      return error_;
    }
    if (cap_ != 0 && (call.op == DiskOp::Read || call.op == DiskOp::Write) && call.len > cap_) call.len = cap_;
    return 0;
  }
  void opened(int fd, const char* path) override { paths_[fd] = path; }

 private:
  std::string path_of(const DiskCall& call) const {
    if (call.path != nullptr) return call.path;
    if (auto it = paths_.find(call.fd); it != paths_.end()) return it->second;
    // Opened before these hooks: ask the system which file it is.
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(call.fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
  }
  bool in_scope(const DiskCall& call) const {
    return prefix_.empty() || path_of(call).compare(0, prefix_.size(), prefix_) == 0;
  }

  std::set<DiskOp> watched_;
  DiskHooks* previous_ = nullptr;
  std::map<int, std::string> paths_;
  std::string prefix_, first_failed_path_;
  std::map<DiskOp, std::uint64_t> by_kind_;
  std::uint64_t calls_ = 0, failed_ = 0, fail_at_ = 0, cap_ = 0, shorten_at_ = 0, shortened_ = 0;
  int error_ = EIO;
  bool sticky_ = false;
};

}  // namespace brivane::testing_support
