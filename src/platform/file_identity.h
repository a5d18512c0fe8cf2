// What tells that a path still names the same, unchanged file: device,
// inode, size, and modification and change times to the nanosecond.
//
// Caches of small files (settings, definitions, VAT types, verified paths)
// keep one and compare it with a fresh stat: equal means the bytes read
// before are still the file's, provided the file was not changed within
// one step of the file system's clock before it was read (see
// kept_files.h for how such recent changes are treated).
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/disk.h"
#include "platform/stat_cache.h"

namespace brivane {

struct FileIdentity {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modified_ns = 0, changed_ns = 0;

  bool operator==(const FileIdentity&) const = default;

  static std::int64_t ns(const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

  static FileIdentity of(const struct stat& st) {
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
  }

  // Whether the file was last changed long enough ago that a later rewrite
  // would show in its times. File times move in steps of the system's
  // coarse clock (or whole seconds), so a file rewritten at the same size
  // (a new file under the same name may even get the freed inode back)
  // within one step looks unchanged: a cache keeps only what it read of a
  // settled file. Times with fractions of a second have settled after a
  // tenth of a second, whole-second times after three seconds.
  bool settled() const {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t changed = modified_ns > changed_ns ? modified_ns : changed_ns;
    const bool fine = modified_ns % 1000000000 != 0 || changed_ns % 1000000000 != 0;
    return ns(now) - changed > (fine ? std::int64_t{100'000'000} : std::int64_t{3'000'000'000});
  }

  // The identity of the regular file at `path` (links followed); none when
  // there is no such file.
  static std::optional<FileIdentity> of_path(const std::string& path) {
    struct stat st {};
    if (cached_stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return of(st);
  }
};

}  // namespace brivane
