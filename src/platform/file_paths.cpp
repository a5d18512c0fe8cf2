/*
 * Maps requested paths to their spelling on disk, matching each missing component to a directory
 * entry by folded case. Found answers are remembered in an optional ResolvedPaths cache installed
 * by use_resolved_paths. Calls that are about to create something resolve afresh. Others go
 * through on_resolved, which tries a remembered answer and, on ENOENT, retries once with a fresh
 * walk. wildcard_match folds case and compares code points with '?' and '*'. Whole-file writes and
 * copies go to a temporary beside the target, are synced, then renamed over it.
 */
#include "platform/file_paths.h"
#include "platform/disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/case_fold.h"

namespace brivane {
namespace {

// Closes the directory when the scope ends, on every return path.
struct DirCloser {
  DIR* d;
  ~DirCloser() {
    if (d != nullptr) disk::closedir(d);
  }
};

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) disk::close(fd);
  }
};

// lstat, so a symbolic link counts as present even when its target is missing.
bool exists_no_follow(const std::string& p) {
  struct stat st {};
  return disk::lstat(p.c_str(), &st) == 0;
}

// The entry of `folder` whose name folds like `name`, the smallest by byte
// when there are several.
std::optional<std::string> find_case_variant(const std::string& folder, std::string_view name) {
  // An empty folder stands for the current directory.
  DirCloser dir{disk::opendir(folder.empty() ? "." : folder.c_str())};
  if (dir.d == nullptr) return std::nullopt;
  std::string want = fold_case(name);
  std::optional<std::string> best;
  while (dirent* e = ::readdir(dir.d)) {
    std::string_view n(e->d_name);
    if (n.size() != want.size() || fold_case(n) != want) continue;
    // The byte-wise smallest match is kept, so the answer does not depend on readdir order.
    if (!best || n < *best) best = std::string(n);
  }
  return best;
}

// Code points of a text for wildcard matching; bytes that are not valid
// UTF-8 stand for themselves.
std::u32string code_points(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    auto b0 = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4. A
    // continuation or invalid lead gives 0.
    std::size_t len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3
                                 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    // Each following byte must be 10xxxxxx and adds six bits; e.g. C3 A9 gives (0x03 << 6) | 0x29
    // = U+00E9.
    for (std::size_t k = 1; ok && k < len; ++k) {
      auto b = static_cast<unsigned char>(s[i + k]);
      ok = (b & 0xC0) == 0x80;
      c = (c << 6) | (b & 0x3F);
    }
    // A bad lead, a truncated sequence or a bad continuation consumes just one byte. A lone 0xFF
    // becomes U+DCFF, and decoding resumes at the next byte.
    if (!ok) {
      out += static_cast<char32_t>(0xDC00 + b0);  // a lone byte, kept apart from real characters
      ++i;
    } else {
      out += c;
      i += len;
    }
  }
  return out;
}

bool match_points(const std::u32string& p, const std::u32string& n) {
  // Classic greedy match with one backtrack point for the last "*".
  std::size_t pi = 0, ni = 0, star = std::u32string::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == U'?' || p[pi] == n[ni])) {
      ++pi, ++ni;
    } else if (pi < p.size() && p[pi] == U'*') {
      star = pi++;
      mark = ni;
    } else if (star != std::u32string::npos) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  // Trailing stars have already been skipped, as they match an empty rest.
  return pi == p.size();
}

}  // namespace

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::string normalize_separators(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string join_path(std::string_view folder, std::string_view name) {
  // An empty side yields the other one, normalized, without adding a separator.
  if (folder.empty()) return normalize_separators(name);
  if (name.empty()) return normalize_separators(folder);
  std::string out = normalize_separators(folder);
  // Leading separators of name are dropped and exactly one '/' joins the two; e.g. join_path("a/",
  // "/b") gives "a/b".
  std::size_t skip = 0;
  while (skip < name.size() && is_separator(name[skip])) ++skip;
  if (out.back() != '/') out += '/';
  out += normalize_separators(name.substr(skip));
  return out;
}

namespace {

// The resolution cache; while it is null, answers are computed but not remembered.
ResolvedPaths* g_resolved = nullptr;

// The walk: `found` tells whether every component exists.
std::string walk_path(const std::string& path, bool& found) {
  found = true;
  if (path.empty()) return path;
  // A path that exists as written is its own spelling: every component was
  // found exactly, which is what the walk below would conclude one lstat at
  // a time.
  if (path.find("//") == std::string::npos && exists_no_follow(path)) return path;
  std::string out;
  std::size_t i = 0;
  // An absolute path keeps its root '/' and the walk starts after it.
  if (path[0] == '/') {
    out = "/";
    i = 1;
  }
  bool resolving = true;
  // Looping up to i == size handles the last component, whose slash is then taken as the end of
  // the path.
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    std::string_view comp(path.data() + i, slash - i);
    if (!comp.empty()) {
      std::string folder = out;
      std::string candidate = out + std::string(comp);
      // Only a component that is absent as spelled is searched for; "." and ".." are kept as
      // written.
      if (resolving && comp != "." && comp != ".." && !exists_no_follow(candidate)) {
        if (auto v = find_case_variant(folder, comp)) {
          candidate = out + *v;
        } else {
          resolving = false;  // nothing below a missing component exists
        }
      }
      out = std::move(candidate);
    }
    // Runs of slashes collapse to one. If only "a/b" exists, "a//B" becomes "a/b" with found true.
    if (slash < path.size() && (out.empty() || out.back() != '/')) out += '/';
    i = slash + 1;
  }
  found = resolving;
  return out;
}

std::string resolve_and_remember(std::string path) {
  bool found = false;
  std::string out = walk_path(path, found);
  if (g_resolved != nullptr) {
    auto& map = g_resolved->by_request;
    // An answer with a missing component is erased, not stored, so a later request walks again. A
    // full cache is emptied whole before the new entry.
    if (!found) {
      map.erase(path);
    } else {
      if (map.size() >= ResolvedPaths::kMaxEntries) map.clear();
      map.insert_or_assign(std::move(path), out);
    }
  }
  return out;
}

// The remembered answer (`remembered` true) or a fresh one.
std::string resolve_remembered(std::string_view raw, bool& remembered) {
  std::string path = normalize_separators(raw);
  remembered = false;
  if (path.empty()) return path;
  if (g_resolved != nullptr) {
    // Keys are normalized requests, so "a\b" and "a/b" share one entry.
    if (auto it = g_resolved->by_request.find(path); it != g_resolved->by_request.end()) {
      remembered = true;
      return it->second;
    }
  }
  return resolve_and_remember(std::move(path));
}

// Runs use(resolved) (true: done; false with errno set: failed); a failure
// with ENOENT on a remembered answer is tried once more on a fresh one.
template <class Use>
bool on_resolved(std::string_view path, const Use& use) {
  bool remembered = false;
  const std::string p = resolve_remembered(path, remembered);
  if (use(p)) return true;
  // Only ENOENT on a remembered answer earns a retry.
  if (errno != ENOENT || !remembered) return false;
  const std::string fresh = resolve_path_afresh(path);
  if (fresh == p) {
    // A fresh answer equal to the failed one would fail the same way. errno is set again because
    // the walk's own calls may have changed it.
    errno = ENOENT;
    return false;
  }
  return use(fresh);
}

}  // namespace

void use_resolved_paths(ResolvedPaths* cache) { g_resolved = cache; }

std::string resolve_path(std::string_view raw) {
  bool remembered = false;
  return resolve_remembered(raw, remembered);
}

std::string resolve_with_identity(std::string_view path, std::optional<FileIdentity>& id) {
  std::string found;
  struct stat st {};
  id.reset();
  const bool there = on_resolved(path, [&](const std::string& p) {
    found = p;
    // stat follows links, so a link to a regular file yields the target's identity.
    return !p.empty() && disk::stat(p.c_str(), &st) == 0;
  });
  // found holds the spelling of the last attempt even when nothing is there; id is set only for a
  // regular file.
  if (there && S_ISREG(st.st_mode)) id = FileIdentity::of(st);
  return found;
}

// Consults the cache only and never walks the disk.
std::optional<std::string> remembered_resolution(std::string_view raw) {
  if (g_resolved == nullptr) return std::nullopt;
  const auto it = g_resolved->by_request.find(normalize_separators(raw));
  if (it == g_resolved->by_request.end()) return std::nullopt;
  return it->second;
}

std::string resolve_path_afresh(std::string_view raw) {
  std::string path = normalize_separators(raw);
  if (path.empty()) return path;
  // Skips the lookup but still stores the answer, replacing a stale entry.
  return resolve_and_remember(std::move(path));
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
  std::u32string p = code_points(fold_case(pattern));
  std::u32string n = code_points(fold_case(name));
  if (match_points(p, n)) return true;
  // "X.*" also matches a name without a dot, as "X".
  if (p.size() >= 2 && p[p.size() - 2] == U'.' && p.back() == U'*' &&
      n.find(U'.') == std::u32string::npos) {
    // e.g. "readme.*" against "README" fails the first match, and then "readme" matches the folded
    // name.
    return match_points(p.substr(0, p.size() - 2), n);
  }
  return false;
}

std::vector<std::string> list_matching(std::string_view folder, std::string_view pattern,
                                       bool include_folders) {
  std::vector<std::string> out;
  std::string dir_path;
  DirCloser dir{nullptr};
  on_resolved(folder, [&](const std::string& p) {
    dir_path = p;
    dir.d = disk::opendir(p.empty() ? "." : p.c_str());
    return dir.d != nullptr;
  });
  // A folder that cannot be opened yields an empty list.
  if (dir.d == nullptr) return out;
  while (dirent* e = ::readdir(dir.d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    if (!wildcard_match(pattern, n)) continue;
    if (!include_folders) {
      bool is_dir = e->d_type == DT_DIR;
      // Without a usable d_type, or for a link, folder_exists stats the path, so a link to a
      // folder is skipped as a folder.
      if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
        is_dir = folder_exists(join_path(dir_path, n));
      }
      if (is_dir) continue;
    }
    out.emplace_back(n);
  }
  return out;
}

std::optional<std::uint64_t> file_size(std::string_view path) {
  struct stat st {};
  if (!on_resolved(path, [&](const std::string& p) { return disk::stat(p.c_str(), &st) == 0; }) ||
      !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(st.st_size);
}

bool folder_exists(std::string_view path) {
  struct stat st {};
  return on_resolved(path, [&](const std::string& p) { return !p.empty() && disk::stat(p.c_str(), &st) == 0; }) &&
         S_ISDIR(st.st_mode);
}

bool can_open_for_reading(std::string_view path) {
  FdCloser f{-1};
  on_resolved(path, [&](const std::string& p) {
    if (p.empty()) return false;
    f.fd = disk::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    return f.fd >= 0;
  });
  // Only a file that really opens counts; a folder opened read-only is rejected by the fstat.
  if (f.fd < 0) return false;
  struct stat st {};
  return disk::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// Writes all `len` bytes at the file's position: false (errno set) when
// the system refuses.
bool write_all(int fd, const char* buf, std::size_t len) {
  for (std::size_t done = 0; done < len;) {
    const ssize_t w = disk::write(fd, buf + done, len - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

int write_file_whole(std::string_view path, std::string_view bytes) {
  const std::string dst = resolve_path_afresh(path);  // about to create
  if (dst.empty()) return ENOENT;
  // The process id keeps two processes writing the same target from sharing a temporary, and
  // rename then swaps in the whole new content at once.
  const std::string tmp = dst + ".tmp." + std::to_string(::getpid());
  FdCloser out{disk::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (out.fd < 0) return errno;
  int err = 0;
  // The first errno is kept: a write or fsync failure wins over a later close failure.
  if (!write_all(out.fd, bytes.data(), bytes.size()) || disk::fsync(out.fd) != 0) err = errno;
  if (disk::close(out.fd) != 0 && err == 0) err = errno;
  // Cleared so FdCloser does not close the descriptor a second time.
  out.fd = -1;
  if (err == 0 && disk::rename(tmp.c_str(), dst.c_str()) != 0) err = errno;
  // Any failure removes the temporary, and the target keeps its old bytes.
  if (err != 0) disk::unlink(tmp.c_str());
  return err;
}

int remove_file(std::string_view path) {
  // An empty resolution counts as done, and ENOENT gives 0, so removing a missing file succeeds.
  if (on_resolved(path, [](const std::string& p) { return p.empty() || disk::unlink(p.c_str()) == 0; })) return 0;
  return errno == ENOENT ? 0 : errno;
}

bool copy_file(std::string_view from, std::string_view to) {
  std::string dst = resolve_path_afresh(to);  // about to create
  if (dst.empty()) return false;
  FdCloser in{-1};
  on_resolved(from, [&](const std::string& src) {
    in.fd = src.empty() ? -1 : disk::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    return in.fd >= 0;
  });
  if (in.fd < 0) return false;
  struct stat st {};
  // Only a regular source is copied, and the check runs on the open descriptor.
  if (disk::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string tmp = dst + ".copy." + std::to_string(::getpid());
  FdCloser out{disk::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (out.fd < 0) return false;
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = disk::read(in.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!write_all(out.fd, buf, static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
  }
  // The copy is synced before the rename, so the target is replaced only by synced bytes.
  if (ok) ok = disk::fsync(out.fd) == 0;
  disk::close(out.fd);
  out.fd = -1;
  if (ok) ok = disk::rename(tmp.c_str(), dst.c_str()) == 0;
  if (!ok) disk::unlink(tmp.c_str());
  return ok;
}

bool create_folders(std::string_view raw) {
  std::string path = normalize_separators(raw);
  // A single trailing '/' is trimmed, but "/" itself is kept.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) return false;
  std::string p = resolve_path_afresh(path);  // about to create
  struct stat st {};
  // An existing path answers by whether it is a folder, so a file there gives false.
  if (disk::stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  auto slash = p.find_last_of('/');
  // Parents are created first, recursing toward the root; slash > 0 stops at the root itself.
  if (slash != std::string::npos && slash > 0) create_folders(p.substr(0, slash));
  // EEXIST is tolerated when another creator got there first, and folder_exists then confirms that
  // a folder stands there.
  if (disk::mkdir(p.c_str(), 0777) != 0 && errno != EEXIST) return false;
  return folder_exists(p);
}

}  // namespace brivane
