// Test helper: a simulated machine stop, built on the disk door's hooks
// (platform/disk.h), after SQLite's crash tests.
//
// A PowerLoss watches the files under one folder. It keeps, per file, the
// bytes the disk surely holds (the file as it was when the hooks were
// installed, taken again at every sync of it) and the ranges written since
// that sync: positioned and sequential writes, stores into a shared mapping
// and size changes. At the n-th write, size change or sync (before it runs)
// the machine stops: the hooks write the folder as the disk could hold it
// into `image` and end the process (exit status 5). The page cache writes
// pages out in any order, with their content as it is at the stop, so for
// each 4096-byte page touched since the file's last sync the image holds,
// at random, the page as it is now, the page as it was synced, or a torn
// page (each 512-byte sector from one or the other); a size changed since
// the sync is the new one or the old one, at random. Files, folders and
// renames are taken as they are (their names are on the disk at once).
//
// The choices come from a seeded generator: a seed gives the same image.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>

#include "platform/disk.h"

namespace brivane::testing_support {

class PowerLoss : public DiskHooks {
 public:
  static constexpr std::uint64_t kPage = 4096, kSector = 512;

  PowerLoss(std::filesystem::path folder, std::filesystem::path image, std::uint64_t stop_at, std::uint64_t seed)
      : folder_(std::move(folder)), image_(std::move(image)), stop_at_(stop_at), random_(seed) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder_)) {
      if (e.is_regular_file()) synced_[e.path().string()] = read_all(e.path());
    }
    previous_ = set_disk_hooks(this);
  }
  ~PowerLoss() override { set_disk_hooks(previous_); }
  PowerLoss(const PowerLoss&) = delete;
  PowerLoss& operator=(const PowerLoss&) = delete;

  // The writes, size changes and syncs seen so far.
  std::uint64_t calls() const { return seen_; }

  int before(DiskCall& call) override {
    if (call.op == DiskOp::Close) {
      paths_.erase(call.fd);
      return 0;
    }
    if (call.op == DiskOp::Rename && call.path != nullptr && call.path2 != nullptr) {
      // The name moves with what the disk holds of the file.
      moved(call.path, call.path2);
      return 0;
    }
    if (call.op != DiskOp::Write && call.op != DiskOp::Resize && call.op != DiskOp::Sync) return 0;
    const std::string path = path_of(call);
    if (path.compare(0, folder_.string().size(), folder_.string()) != 0) return 0;
    if (++seen_ == stop_at_) stop();
    File& f = files_[path];
    if (call.op == DiskOp::Sync) {
      synced_[path] = read_all(path);
      f = File{};
      return 0;
    }
    if (call.op == DiskOp::Resize) {
      f.resized = true;
      return 0;
    }
    std::uint64_t pos = call.pos;
    if (pos == DiskCall::kNoPosition) {
      const off_t at = ::lseek(call.fd, 0, SEEK_CUR);
      pos = at < 0 ? 0 : static_cast<std::uint64_t>(at);
    }
    for (std::uint64_t p = pos / kPage; p * kPage < pos + call.len; ++p) f.pages.insert(p);
    return 0;
  }
  void opened(int fd, const char* path) override { paths_[fd] = path; }

  // Writes the image of the folder and ends the process (exit status 5).
  [[noreturn]] void stop() {
    set_disk_hooks(previous_);
    std::filesystem::remove_all(image_);
    std::filesystem::create_directories(image_);
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder_)) {
      if (!e.is_regular_file()) continue;
      const std::string path = e.path().string();
      write_all(image_ / std::filesystem::relative(e.path(), folder_), as_on_disk(path));
    }
    std::fflush(nullptr);
    ::_exit(5);
  }

 private:
  struct File {
    std::set<std::uint64_t> pages;  // touched since the last sync
    bool resized = false;
  };

  std::string as_on_disk(const std::string& path) {
    const std::string now = read_all(path);
    const auto s = synced_.find(path);
    const std::string before = s == synced_.end() ? std::string() : s->second;
    const auto f = files_.find(path);
    if (f == files_.end()) return before.size() == now.size() ? now : before;  // untouched since its sync
    // The size: the new one or the old one (a file that grew by writes
    // alone may keep its old size too).
    std::string out = before;
    const bool new_size = before.size() == now.size() || coin();
    out.resize(new_size ? now.size() : before.size(), '\0');
    for (std::uint64_t page : f->second.pages) {
      const int fate = static_cast<int>(random_() % 3);  // 0 lost, 1 written, 2 torn
      if (fate == 0) continue;
      for (std::uint64_t sector = 0; sector < kPage / kSector; ++sector) {
        if (fate == 2 && coin()) continue;
        const std::uint64_t at = page * kPage + sector * kSector;
        for (std::uint64_t i = at; i < at + kSector && i < out.size(); ++i) {
          out[static_cast<std::size_t>(i)] = i < now.size() ? now[static_cast<std::size_t>(i)] : '\0';
        }
      }
    }
    return out;
  }

  bool coin() { return (random_() & 1) != 0; }

  void moved(const std::string& from, const std::string& to) {
    if (auto s = synced_.find(from); s != synced_.end()) {
      synced_[to] = std::move(s->second);
      synced_.erase(s);
    } else {
      synced_.erase(to);
    }
    if (auto f = files_.find(from); f != files_.end()) {
      files_[to] = std::move(f->second);
      files_.erase(f);
    } else {
      files_.erase(to);
    }
  }

  std::string path_of(const DiskCall& call) {
    if (call.path != nullptr) return call.path;
    if (auto it = paths_.find(call.fd); it != paths_.end()) return it->second;
    return paths_[call.fd] = disk::fd_path(call.fd);
  }

  static std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void write_all(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path folder_, image_;
  std::uint64_t stop_at_, seen_ = 0;
  std::mt19937_64 random_;
  std::map<std::string, std::string> synced_;
  std::map<std::string, File> files_;
  std::map<int, std::string> paths_;
  DiskHooks* previous_ = nullptr;
};

}  // namespace brivane::testing_support
