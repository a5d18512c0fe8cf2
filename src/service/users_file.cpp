/*
 * Reads, validates, edits and writes the users file while keeping its comment and blank lines in
 * place. users_ holds the entries and lines_ holds the file's order: each line is either a kept
 * comment text or an index into users_. put, remove and text keep the two in step. Every entry
 * passes check_entry, whether it comes from parse or from put.
 */
#include "service/users_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/file_paths.h"
#include "service/small_file.h"

namespace brivane::service {
namespace {

// 16 MiB; a larger file reaches load as EFBIG from read_small_file and is thrown as an error.
constexpr std::size_t kMaxFileBytes = 16u << 20;

bool has_control(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// Empty fields are kept: a, TAB, TAB, b gives "a", "" and "b", and a trailing TAB gives an empty
// last field.
std::vector<std::string> split_tabs(std::string_view line) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', from);
    out.emplace_back(line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
    if (tab == std::string_view::npos) return out;
    from = tab + 1;
  }
}

void check_entry(const UserEntry& u) {
  if (auto why = invalid_user_name(u.name)) throw std::invalid_argument(*why);
  if (auto why = invalid_user_type(u.type)) throw std::invalid_argument(*why);
  if (auto why = invalid_folder(u.folder)) throw std::invalid_argument(*why);
  // A stored hash must start with "$" and hold no control character; its form is not checked
  // further.
  if (u.password_hash.empty() || has_control(u.password_hash) || u.password_hash[0] != '$') {
    throw std::invalid_argument("the password hash is not in the stored form");
  }
}

}  // namespace

std::optional<std::string> invalid_user_name(std::string_view name) {
  if (name.empty()) return "the user name is empty";
  if (name.size() > 64) return "the user name is longer than 64 characters";
  if (has_control(name)) return "the user name holds a control character";
  if (name[0] == '#') return "the user name starts with \"#\"";
  return std::nullopt;
}

std::optional<std::string> invalid_user_type(std::string_view type) {
  if (type.size() != 2 || type[0] < '0' || type[0] > '9' || type[1] < '0' || type[1] > '9') {
    return "the user type is not two digits (\"00\" administrator, \"01\" limited user)";
  }
  return std::nullopt;
}

std::optional<std::string> invalid_folder(std::string_view folder) {
  if (has_control(folder)) return "the folder holds a control character";
  const std::string f = normalize_separators(folder);
  if (!f.empty() && f[0] == '/') return "the folder is an absolute path; give it relative to DATA_DIR";
  std::size_t from = 0;
  // The <= also visits the component after the last slash. "a/../b" is refused at its second
  // component, "a/..b" and "..x" pass, and an empty folder yields one empty component.
  while (from <= f.size()) {
    std::size_t slash = f.find('/', from);
    if (slash == std::string::npos) slash = f.size();
    if (f.compare(from, slash - from, "..") == 0 && slash - from == 2) {
      return "the folder has a \"..\" component";
    }
    from = slash + 1;
  }
  return std::nullopt;
}

UsersFile UsersFile::parse(std::string_view text) {
  UsersFile f;
  std::size_t from = 0;
  int number = 0;
  // number counts every line, comment and blank ones included, so an error names the line as an
  // editor shows it. A final newline ends the loop without adding an empty line.
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(from, end - from);
    from = end + 1;
    ++number;
    // CRLF endings are accepted, and a kept comment is stored without its CR.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') {
      f.lines_.push_back({std::string(line), -1});
      continue;
    }
    std::vector<std::string> fields = split_tabs(line);
    // Three fields mean no folder, and the entry gets the empty folder.
    if (fields.size() < 3 || fields.size() > 4) {
      throw std::runtime_error("users file line " + std::to_string(number) +
                               ": not name, hash, type and folder separated by TAB");
    }
    UserEntry u{fields[0], fields[1], fields[2], fields.size() == 4 ? fields[3] : std::string()};
    try {
      check_entry(u);
    } catch (const std::invalid_argument& e) {
      throw std::runtime_error("users file line " + std::to_string(number) + ": " + e.what());
    }
    // Duplicates are checked against the entries already read, so the error names the second line.
    if (f.find(u.name)) {
      throw std::runtime_error("users file line " + std::to_string(number) + ": the user " + u.name +
                               " is there twice");
    }
    f.users_.push_back(std::move(u));
    f.lines_.push_back({{}, static_cast<int>(f.users_.size() - 1)});
  }
  return f;
}

UsersFile UsersFile::load(const std::string& path, bool missing_ok) {
  std::string text;
  const int err = read_small_file(path, kMaxFileBytes, text);
  if (err == ENOENT && missing_ok) return {};
  if (err != 0) throw std::runtime_error("cannot read the users file " + path + ": " + std::strerror(err));
  return parse(text);
}

const UserEntry* UsersFile::find(std::string_view name) const {
  for (const UserEntry& u : users_) {
    if (u.name == name) return &u;
  }
  return nullptr;
}

void UsersFile::put(UserEntry user) {
  // A replaced entry keeps its place in the file; a new one goes to the end.
  check_entry(user);
  for (UserEntry& u : users_) {
    if (u.name == user.name) {
      u = std::move(user);
      return;
    }
  }
  users_.push_back(std::move(user));
  lines_.push_back({{}, static_cast<int>(users_.size() - 1)});
}

bool UsersFile::remove(std::string_view name) {
  for (std::size_t i = 0; i < users_.size(); ++i) {
    if (users_[i].name != name) continue;
    users_.erase(users_.begin() + static_cast<std::ptrdiff_t>(i));
    std::vector<Line> kept;
    for (Line& l : lines_) {
      // The removed user's line is dropped, and later indexes move down by one to match the erased
      // entry.
      if (l.user == static_cast<int>(i)) continue;
      if (l.user > static_cast<int>(i)) --l.user;
      kept.push_back(std::move(l));
    }
    lines_ = std::move(kept);
    return true;
  }
  return false;
}

std::string UsersFile::text() const {
  std::string out;
  // Only a file with no lines at all gets the header comment.
  if (lines_.empty()) out = "# brivane users: name<TAB>password hash<TAB>type<TAB>folder\n";
  for (const Line& l : lines_) {
    if (l.user < 0) {
      out.append(l.comment).append("\n");
      continue;
    }
    const UserEntry& u = users_[static_cast<std::size_t>(l.user)];
    out.append(u.name).append("\t").append(u.password_hash).append("\t").append(u.type);
    // The folder field is always written. A three-field entry comes back with a trailing TAB and
    // an empty folder, which parse reads the same way.
    out.append("\t").append(u.folder).append("\n");
  }
  return out;
}

void UsersFile::save(const std::string& path) const {
  // The file holds password hashes: created readable by its owner only.
  // The mask is the process's, so this is for single-threaded writers (the
  // tool's `user` command); the service only reads the file.
  const mode_t old_mask = umask(077);
  const int err = write_file_whole(path, text());
  // The mask is restored before any error is thrown, so a failed write does not leave it changed.
  umask(old_mask);
  if (err != 0) {
    throw std::runtime_error("cannot write the users file " + path + ": " + std::strerror(err));
  }
}

}  // namespace brivane::service
