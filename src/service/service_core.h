// The two operations of the hosted service, apart from HTTP and SOAP:
//
// "ID"(usuario, password) logs a user of the users file in and replies one
// line of TAB-separated fields (what the client's login reads):
//
//   identifier <TAB> <TAB> user type <TAB> user <TAB> web folder <TAB> company
//
// (field 1 unused, company empty: the client then lists the companies), or
// an "ERROR: ..." reply: wrong name or password (one message for both, and
// the same time spent, so that it does not tell which names exist), a user
// type above "01" (the message the client itself gives for it), a folder
// that does not lead inside DATA_DIR, or an address blocked after repeated
// failures (login_throttle.h).
//
// "QVWebService"(documento) answers a request document. Before the
// answerer sees it: the document's <ID> must be a valid identifier
// (sessions.h) of a user still in the users file with type "00" or "01";
// the user's folder must lead inside DATA_DIR (data_folder.h); a limited
// user ("01") may name no <CARPETA> but its own; an administrator's
// <CARPETA> must lead inside DATA_DIR too. The answerer runs under one
// mutex of the process, since the library's process-wide state is not for
// two threads at once; whatever it throws becomes a generic "ERROR:" reply
// (the detail goes to the server's log, never to the client).
//
// The users file is read again whenever its size, time or inode changes.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "service/login_throttle.h"
#include "service/service_call.h"
#include "service/sessions.h"
#include "service/users_file.h"

namespace brivane::service {

struct ServiceReply {
  std::string result;   // the text of the operation's result element
  std::string user;     // for the access log ("" when unknown)
  std::string command;  // the document's command ("" for a login)
  std::string outcome;  // ok, error, login-refused, throttled, no-session, denied
};

class ServiceCore {
 public:
  // `data_dir` must exist; it is resolved (disk::real_path) once here.
  // Throws std::runtime_error when it cannot be.
  ServiceCore(const std::string& data_dir, std::string users_file, Sessions& sessions,
              LoginThrottle& throttle, Answerer answerer);

  ServiceReply login(const std::string& usuario, const std::string& password, const std::string& address);
  ServiceReply request(const std::string& documento);

  const std::string& data_dir() const { return data_dir_; }

  // The clock, in milliseconds since the epoch (tests move it).
  std::function<std::int64_t()> clock_ms;

 private:
  // The current users (read again when the file changed); a file that
  // cannot be read or parsed leaves no user (and says why on stderr).
  UsersFile users();

  std::string data_dir_;
  std::string users_file_;
  Sessions& sessions_;
  LoginThrottle& throttle_;
  Answerer answerer_;

  std::mutex users_mutex_;
  UsersFile users_;
  std::string users_stamp_;  // size, time and inode of the file last read

  std::mutex answer_mutex_;
};

}  // namespace brivane::service
