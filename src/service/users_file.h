// The users file of the hosted service: one user a line, four fields
// separated by TAB, in UTF-8:
//
//   name <TAB> password hash <TAB> user type <TAB> folder
//
//   ana	$argon2id$v=19$m=65536,t=2,p=1$…$…	00
//   luis	$argon2id$v=19$m=65536,t=2,p=1$…$…	01	Despacho
//
// - name: 1 to 64 characters, no control characters; unique (exactly as
//   written: the login name is matched exactly).
// - password hash: password_hash.h's stored form; never the password.
// - user type: two digits. "00" administrator (any web folder of DATA_DIR),
//   "01" limited user (only its own folder). Other types may be stored but
//   are refused at login, as the client refuses them.
// - folder: the user's web folder relative to DATA_DIR ("" = DATA_DIR
//   itself), "/" separated, no ".." component, not absolute
//   (data_folder.h checks where it really leads at every use).
// Lines starting with "#" and empty lines are kept as comments. The file is
// read whole (it is small) and written whole through write_file_whole, so
// a reader sees the old file or the new one, never half of a change. The
// service reads it again when its size or modification time changes, so
// `brivane user add|remove` takes effect without a restart.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivane::service {

struct UserEntry {
  std::string name;
  std::string password_hash;
  std::string type;    // "00", "01", ...
  std::string folder;  // relative to DATA_DIR
};

class UsersFile {
 public:
  // Parses the text of a users file; throws std::runtime_error naming the
  // line of a malformed entry.
  static UsersFile parse(std::string_view text);
  // Reads and parses `path`; a missing file is an empty list when
  // `missing_ok`, otherwise an error. Throws std::runtime_error.
  static UsersFile load(const std::string& path, bool missing_ok);

  const std::vector<UserEntry>& users() const { return users_; }
  const UserEntry* find(std::string_view name) const;

  // Adds a user, or replaces the one of that name; throws
  // std::invalid_argument when a field is not valid.
  void put(UserEntry user);
  // Removes the user; false when there is none of that name.
  bool remove(std::string_view name);

  std::string text() const;
  // Writes the file whole (atomically); throws std::runtime_error.
  void save(const std::string& path) const;

 private:
  struct Line {
    std::string comment;  // the line as it was, for a comment or blank line
    int user = -1;        // index into users_ otherwise
  };
  std::vector<UserEntry> users_;
  std::vector<Line> lines_;
};

// Why `name`, `type` or `folder` is not valid, or nothing when it is.
std::optional<std::string> invalid_user_name(std::string_view name);
std::optional<std::string> invalid_user_type(std::string_view type);
std::optional<std::string> invalid_folder(std::string_view folder);

}  // namespace brivane::service
