/*
 * Carries out the login and request operations against the users file, the session table, the
 * login throttle and the data folder, and returns each reply together with an outcome word for the
 * access log. login checks the throttle, name, password, user type and folder in that order, and
 * only then issues an identifier. request reads the document's heading, checks its identifier,
 * user, folder and named folder, and then hands the document to the answerer under a mutex.
 * users() keeps the parsed users file, reloads it when the file's stamp changes, and gives each
 * call its own copy.
 */
#include "service/service_core.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "platform/disk.h"
#include "platform/real_path.h"
#include "service/data_folder.h"
#include "service/password_hash.h"
#include "service/request_heading.h"

namespace brivane::service {
namespace {

const char* const kBadLogin = "ERROR: Usuario o contraseña no válidos";
const char* const kTypeRefused =
    "ERROR: Solo administradores o usuarios limitados (tipo 01) pueden acceder al web service";
const char* const kFolderUnavailable = "ERROR: La carpeta del usuario no está disponible";
const char* const kNoSession = "ERROR: Sesión no válida o caducada; inicie sesión de nuevo";
const char* const kFolderDenied = "ERROR: Acceso denegado a la carpeta";
const char* const kBadDocument = "ERROR: La petición no es un documento válido";
const char* const kInternal = "ERROR: Error interno del servicio";

bool allowed_type(const std::string& type) { return type == "00" || type == "01"; }

// Compares folders with trailing '/' and '\' removed, treating the two separators alike and
// ignoring ASCII case: "Ventas\\Norte\\" equals "ventas/NORTE". Bytes other than a-z are compared
// exactly.
bool same_folder(std::string_view a, std::string_view b) {
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.remove_suffix(1);
    return s;
  };
  a = trim(a);
  b = trim(b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x == '\\') x = '/';
    if (y == '\\') y = '/';
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

ServiceCore::ServiceCore(const std::string& data_dir, std::string users_file, Sessions& sessions,
                         LoginThrottle& throttle, Answerer answerer)
    : users_file_(std::move(users_file)), sessions_(sessions), throttle_(throttle), answerer_(std::move(answerer)) {
  // Wall-clock milliseconds by default; the member can be replaced after construction.
  clock_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // Resolved once, so every later containment check measures against the same absolute path. An
  // empty result or a path that is not a directory throws.
  data_dir_ = disk::real_path(data_dir.c_str());
  struct stat st {};
  if (data_dir_.empty() || disk::stat(data_dir_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw std::runtime_error("the data folder " + data_dir + " is not a folder");
  }
}

// The stamp joins the size, the modification time to the nanosecond and the inode, so a rewrite or
// a replace by rename forces a reload. The lock is needed because several connection threads call
// this at once.
UsersFile ServiceCore::users() {
  std::lock_guard<std::mutex> lock(users_mutex_);
  struct stat st {};
  std::string stamp = "missing";
  if (disk::stat(users_file_.c_str(), &st) == 0) {
    stamp = std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
            std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ino);
  }
  if (stamp != users_stamp_) {
    try {
      users_ = UsersFile::load(users_file_, false);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "brivane serve: %s; no user can log in until it is mended\n", e.what());
      users_ = UsersFile{};
    }
    users_stamp_ = stamp;
  }
  return users_;
}

ServiceReply ServiceCore::login(const std::string& usuario, const std::string& password,
                                const std::string& address) {
  ServiceReply r;
  r.user = usuario;
  const std::int64_t now = clock_ms();
  // The wait is rounded up to whole seconds: 1500 ms shows 2, and 1 ms shows 1.
  if (const std::int64_t wait = throttle_.wait_ms(address, now); wait > 0) {
    r.result = "ERROR: Demasiados intentos de acceso fallidos; vuelva a intentarlo dentro de " +
               std::to_string((wait + 999) / 1000) + " segundos";
    r.outcome = "throttled";
    return r;
  }
  const UsersFile all = users();
  const UserEntry* u = all.find(usuario);
  if (u == nullptr) {
    // An unknown name still costs one password check, so the time spent does not show which names
    // exist.
    spend_password_check(password);
  }
  if (u == nullptr || !password_matches(u->password_hash, password)) {
    throttle_.failed(address, now);
    r.result = kBadLogin;
    r.outcome = "login-refused";
    return r;
  }
  // A correct password clears the address's failures even when the type or folder check refuses
  // the login next.
  throttle_.succeeded(address);
  if (!allowed_type(u->type)) {
    r.result = kTypeRefused;
    r.outcome = "login-refused";
    return r;
  }
  if (!folder_inside(data_dir_, u->folder)) {
    r.result = kFolderUnavailable;
    r.outcome = "denied";
    return r;
  }
  const std::string id = sessions_.issue(u->name, now / 1000);
  r.result = id;
  // Builds the login line: identifier, an empty field, the type, the name, the folder and an empty
  // company, e.g. "<id>\t\t01\tu1\tventas\t".
  r.result.append("\t\t").append(u->type).append("\t").append(u->name).append("\t").append(u->folder).append("\t");
  r.outcome = "ok";
  return r;
}

ServiceReply ServiceCore::request(const std::string& documento) {
  ServiceReply r;
  const RequestHeading doc = read_request_heading(documento);
  r.command = doc.command;
  // A document without a command is refused before any session lookup.
  if (doc.command.empty()) {
    r.result = kBadDocument;
    r.outcome = "error";
    return r;
  }
  // A document without <ID> skips the session table and goes on with a default-constructed
  // SessionCheck.
  const SessionCheck session =
      doc.id ? sessions_.check(*doc.id, clock_ms() / 1000) : SessionCheck{};
  const UsersFile all = users();
  // A valid identifier is not enough: the user must still be in the current users file, or the
  // reply is no-session.
  const UserEntry* u = session.verdict == SessionVerdict::Valid ? all.find(session.user) : nullptr;
  if (u == nullptr || !allowed_type(u->type)) {
    r.result = kNoSession;
    r.outcome = "no-session";
    return r;
  }
  r.user = u->name;
  if (!folder_inside(data_dir_, u->folder)) {
    r.result = kFolderDenied;
    r.outcome = "denied";
    return r;
  }
  if (doc.folder) {
    // A limited user may name only its own folder, compared with same_folder; an administrator may
    // name any folder that leads inside DATA_DIR.
    const bool ok = u->type == "01" ? same_folder(*doc.folder, u->folder)
                                    : folder_inside(data_dir_, *doc.folder).has_value();
    if (!ok) {
      r.result = kFolderDenied;
      r.outcome = "denied";
      return r;
    }
  }
  const ServiceCall call{.user = u->name, .user_type = u->type, .data_dir = data_dir_, .folder = u->folder};
  try {
    // Only one answerer call at a time in this process, even with several connection threads.
    std::lock_guard<std::mutex> lock(answer_mutex_);
    r.result = answerer_(call, documento);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brivane serve: %s failed: %s\n", doc.command.c_str(), e.what());
    r.result = kInternal;
  } catch (...) {
    std::fprintf(stderr, "brivane serve: %s failed\n", doc.command.c_str());
    r.result = kInternal;
  }
  // The outcome comes from the reply text alone: any reply starting with "ERROR", including
  // kInternal, counts as an error.
  r.outcome = r.result.compare(0, 5, "ERROR") == 0 ? "error" : "ok";
  return r;
}

}  // namespace brivane::service
