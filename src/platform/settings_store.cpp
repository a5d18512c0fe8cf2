/*
 * Keeps the per-user settings as one text file of case-insensitive keys holding named text values.
 * parse() and serialize() translate between that file and a Tree, percent-encoding any character
 * that would break the line format. Reads go through a process-wide ReadCache and reach the file
 * only when its identity has changed. Every change runs through change_store(): it takes the
 * folder's lock file, loads the current tree, applies the change and save()s it with a temporary
 * file renamed over the store. A store that fails to parse is renamed aside by set_aside() and
 * treated as empty.
 */
#include "platform/settings_store.h"
#include "platform/disk.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/case_fold.h"
#include "platform/file_identity.h"
#include "platform/file_paths.h"
#include "platform/message_log.h"
#include "platform/special_folders.h"

namespace brivane {
namespace {

constexpr std::string_view kHeader = "# VKD settings store 1";
constexpr std::string_view kFooter = "# end";

struct Value {
  std::string name;
  std::string text;
};

struct Key {
  std::string name;
  std::vector<Value> values;
};

struct Tree {
  std::vector<Key> keys;

  Key* find_key(std::string_view name) {
    for (Key& k : keys) {
      if (equal_fold(k.name, name)) return &k;
    }
    return nullptr;
  }
};

enum class LoadStatus { Missing, Ok, Damaged, Unreadable };

struct Loaded {
  LoadStatus status = LoadStatus::Missing;
  Tree tree;
  std::string problem;  // why the file is damaged
};

// Each character here would change how a line reads: '%' is the escape itself, '=' splits name
// from value, brackets mark a key, '#' begins the header and footer, and control bytes include the
// line break; bytes from 0x80 pass unchanged, so UTF-8 stays as it is.
bool needs_escape(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '%' || c == '=' || c == '[' || c == ']' || c == '#';
}

// Each escaped byte becomes three characters, its two hex nibbles in upper case: "a=b" gives
// "a%3Db", since '=' is 0x3D (high nibble 3, low nibble D).
std::string encode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (needs_escape(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Fails on a '%' that lacks two hex digits after it. Lower-case digits are accepted as well,
// although encode() writes only upper case.
bool decode(std::string_view s, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Fewer than two characters follow the '%': "%4" fails here because 0 + 2 >= 2.
    if (i + 2 >= s.size()) return false;
    int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

std::string store_folder() {
  std::string home = config_home();
  return home.empty() ? std::string() : home + "/VKD";
}

// Every line must end in '\n', the first must be the header and the last the footer. The status
// starts as Damaged, so each early return reports damage along with the reason.
Loaded parse(const std::string& text) {
  Loaded r;
  r.status = LoadStatus::Damaged;
  std::vector<std::string_view> lines;
  std::string_view rest(text);
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    if (nl == std::string_view::npos) {
      r.problem = "the last line is cut short";
      return r;
    }
    lines.push_back(rest.substr(0, nl));
    rest.remove_prefix(nl + 1);
  }
  if (lines.empty() || lines.front() != kHeader) {
    r.problem = "the first line is not the store's header";
    return r;
  }
  if (lines.size() < 2 || lines.back() != kFooter) {
    r.problem = "the closing line is missing (the file is truncated)";
    return r;
  }
  Key* current = nullptr;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    std::string_view line = lines[i];
    std::string where = "line " + std::to_string(i + 1);
    if (line.empty()) continue;
    if (line.front() == '[') {
      std::string name;
      if (line.back() != ']' || !decode(line.substr(1, line.size() - 2), name)) {
        r.problem = where + " is not a well-formed key";
        return r;
      }
      // A key that appears twice merges into the first key of that name in any letter case.
      // `current` is reset after every push_back, so a reallocation of keys never leaves it
      // pointing at an old element.
      current = r.tree.find_key(name);
      if (current == nullptr) {
        r.tree.keys.push_back(Key{std::move(name), {}});
        current = &r.tree.keys.back();
      }
      continue;
    }
    auto eq = line.find('=');
    std::string name, value;
    // A value before any key, a line without '=', an empty name or a bad escape each make the
    // whole file damaged. Duplicate value names are kept, and lookups take the first.
    if (current == nullptr || eq == std::string_view::npos || eq == 0 ||
        !decode(line.substr(0, eq), name) || !decode(line.substr(eq + 1), value)) {
      r.problem = where + " is not a well-formed value";
      return r;
    }
    current->values.push_back(Value{std::move(name), std::move(value)});
  }
  r.status = LoadStatus::Ok;
  return r;
}

// The last whole store read, kept for readers. Writers never change the
// file in place (they rename a new one over it), so while the path names
// the same file (device, inode) with the same size and change times, its
// text is the one kept: a reader then pays one stat instead of reading and
// parsing the file again.
class ReadCache {
 public:
  // The value when the kept tree is the store's current version.
  std::optional<std::optional<std::string>> find(const std::string& path, std::string_view key,
                                                 std::string_view name) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The outer empty optional means the file must be read; an inner empty one means the current
    // version lacks the value.
    if (!valid_ || path != path_ || FileIdentity::of_path(path) != id_) return std::nullopt;
    Key* k = tree_.find_key(key);
    if (k != nullptr) {
      for (const Value& v : k->values) {
        if (equal_fold(v.name, name)) return std::optional<std::string>(v.text);
      }
    }
    return std::optional<std::string>();
  }

  void keep(const std::string& path, const FileIdentity& id, const Tree& tree) {
    // Path, identity and tree change together under the mutex, so find() never sees a
    // half-replaced cache.
    std::lock_guard<std::mutex> guard(mutex_);
    path_ = path;
    id_ = id;
    tree_ = tree;
    valid_ = true;
  }

 private:
  std::mutex mutex_;
  bool valid_ = false;
  std::string path_;
  FileIdentity id_;
  Tree tree_;
};

ReadCache& read_cache() {
  static ReadCache cache;
  return cache;
}

// Reads and parses the store; a whole store read is kept in `cache` when
// one is given.
Loaded load(const std::string& path, ReadCache* cache = nullptr) {
  Loaded r;
  // Only ENOENT counts as missing; any other open failure is Unreadable, and load_for_change()
  // then refuses to write rather than replace a file it could not read.
  int fd = disk::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    r.status = errno == ENOENT ? LoadStatus::Missing : LoadStatus::Unreadable;
    return r;
  }
  struct stat st {};
  // The stat is taken on the open descriptor, so the identity kept belongs to the file whose bytes
  // were read, even if a writer renames a new store over the path meanwhile.
  const bool known = cache != nullptr && disk::fstat(fd, &st) == 0;
  std::string text;
  char buf[16384];
  for (;;) {
    ssize_t n = disk::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      disk::close(fd);
      r.status = LoadStatus::Unreadable;
      return r;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  disk::close(fd);
  r = parse(text);
  // Only a settled file is kept: one written within the last clock step
  // could be followed by another of the same size and times.
  if (known && r.status == LoadStatus::Ok && FileIdentity::of(st).settled()) {
    cache->keep(path, FileIdentity::of(st), r.tree);
  }
  return r;
}

// Keys without values are left out, so deleting a key's last value drops its section at the next
// save.
std::string serialize(const Tree& tree) {
  std::string out(kHeader);
  out += '\n';
  for (const Key& k : tree.keys) {
    if (k.values.empty()) continue;
    out += '[';
    out += encode(k.name);
    out += "]\n";
    for (const Value& v : k.values) {
      out += encode(v.name);
      out += '=';
      out += encode(v.text);
      out += '\n';
    }
  }
  out += kFooter;
  out += '\n';
  return out;
}

// Renames a damaged store aside and says so. False when it could not be
// renamed (the store must then be left alone).
bool set_aside(const std::string& path, const std::string& problem) {
  std::string backup = path + ".damaged";
  // Takes the first free name: .damaged, then .damaged.2, .damaged.3 and so on.
  for (int n = 2; disk::access(backup.c_str(), F_OK) == 0; ++n) {
    backup = path + ".damaged." + std::to_string(n);
  }
  bool moved = disk::rename(path.c_str(), backup.c_str()) == 0;
  std::string text = "The settings store " + path + " is damaged (" + problem + "). ";
  if (moved) {
    text += "It was kept as " + backup + " and the settings read as their defaults.";
  } else {
    text += "It could not be set aside; the settings read as their defaults and are not saved.";
  }
  show_message(std::move(text), MessageIcon::Critical);
  return moved;
}

// Exclusive lock of the store, held for its lifetime.
class StoreLock {
 public:
  explicit StoreLock(const std::string& folder) {
    std::string p = folder + "/settings.lock";
    // The lock file is created when missing and never removed; flock() waits in the kernel, EINTR
    // is retried, and any other failure leaves held() false.
    fd_ = disk::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return;
    while (disk::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        disk::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~StoreLock() {
    if (fd_ >= 0) disk::close(fd_);  // releases the lock
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = disk::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, so the loop cannot spin forever.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The temporary file sits in the store's folder, so the rename stays within one file system and
// replaces the store in one step.
bool save(const std::string& folder, const std::string& path, const Tree& tree) {
  std::string tmp = path + ".new." + std::to_string(::getpid());
  int fd = disk::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The data is flushed before the rename, so the new name never points at bytes that are not yet
  // on disk.
  bool ok = write_all(fd, serialize(tree)) && disk::fsync(fd) == 0;
  // close() comes first so that it runs even after a failed write, and its result counts because
  // it can report a deferred write error.
  ok = disk::close(fd) == 0 && ok;
  if (ok) ok = disk::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    disk::unlink(tmp.c_str());
    return false;
  }
  // Flushing the folder makes the rename itself durable. A failure here is ignored, since the new
  // store is already in place.
  int dfd = disk::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    disk::fsync(dfd);
    disk::close(dfd);
  }
  return true;
}

// Reads the current tree for a change, under the lock. False when the store
// cannot be changed.
bool load_for_change(const std::string& path, Tree& tree) {
  // Loaded without the cache, fresh under the lock. A missing store gives an empty tree, so the
  // first write creates the file.
  Loaded l = load(path);
  switch (l.status) {
    case LoadStatus::Missing: return true;
    case LoadStatus::Unreadable: return false;
    case LoadStatus::Damaged: return set_aside(path, l.problem);
    case LoadStatus::Ok: tree = std::move(l.tree); return true;
  }
  return false;
}

template <class Change>
bool change_store(Change&& change) {
  std::string folder = store_folder();
  // The folder must exist before the lock, since the lock file lives in it.
  if (folder.empty() || !create_folders(folder)) return false;
  StoreLock lock(folder);
  if (!lock.held()) return false;
  std::string path = settings_store_path();
  Tree tree;
  if (!load_for_change(path, tree)) return false;
  // A change that returns false saves nothing and still succeeds, so deleting an absent value
  // returns true.
  if (!change(tree)) return true;  // nothing to write
  return save(folder, path, tree);
}

}  // namespace

std::string settings_store_path() {
  std::string folder = store_folder();
  return folder.empty() ? std::string() : folder + "/settings.txt";
}

std::string settings_key(std::string_view application, std::string_view section) {
  std::string k = "SOFTWARE\\VKD\\";
  k += application;
  k += '\\';
  k += section;
  return k;
}

std::optional<std::string> read_setting(std::string_view key, std::string_view name) {
  std::string path = settings_store_path();
  if (path.empty()) return std::nullopt;
  if (auto hit = read_cache().find(path, key, name)) return *hit;
  Loaded l = load(path, &read_cache());
  if (l.status == LoadStatus::Damaged) {
    // Look again under the lock: only one process sets the file aside.
    StoreLock lock(store_folder());
    // If another process set the file aside first, this load finds the path missing or a new whole
    // store, and nothing is renamed twice.
    l = load(path);
    if (l.status == LoadStatus::Damaged) set_aside(path, l.problem);
  }
  if (l.status != LoadStatus::Ok) return std::nullopt;
  Key* k = l.tree.find_key(key);
  if (k == nullptr) return std::nullopt;
  for (Value& v : k->values) {
    if (equal_fold(v.name, name)) return std::move(v.text);
  }
  return std::nullopt;
}

bool write_setting(std::string_view key, std::string_view name, std::string_view value) {
  // A new key or value keeps the spelling given; an existing value keeps its first spelling and
  // gets the new text. The file is rewritten even when the text is the same.
  return change_store([&](Tree& tree) {
    Key* k = tree.find_key(key);
    if (k == nullptr) {
      tree.keys.push_back(Key{std::string(key), {}});
      k = &tree.keys.back();
    }
    for (Value& v : k->values) {
      if (equal_fold(v.name, name)) {
        v.text = std::string(value);
        return true;
      }
    }
    k->values.push_back(Value{std::string(name), std::string(value)});
    return true;
  });
}

bool delete_setting(std::string_view key, std::string_view name) {
  // Only the first value whose name matches is removed.
  return change_store([&](Tree& tree) {
    Key* k = tree.find_key(key);
    if (k == nullptr) return false;
    for (auto it = k->values.begin(); it != k->values.end(); ++it) {
      if (equal_fold(it->name, name)) {
        k->values.erase(it);
        return true;
      }
    }
    return false;
  });
}

std::string profile_key(std::string_view section) {
  std::string k = "Profile\\";
  k += section;
  return k;
}

std::optional<std::string> read_profile_string(std::string_view section, std::string_view name) {
  return read_setting(profile_key(section), name);
}

bool write_profile_string(std::string_view section, std::string_view name,
                          std::string_view value) {
  return write_setting(profile_key(section), name, value);
}

}  // namespace brivane
