/*
 * Turns the arguments of `brivane serve` into a ServeOptions, or into a usage error message.
 * parse_serve_options reads the arguments once from left to right: an option that takes a value
 * uses up the next argument, numbers are checked against a range, and the single bare argument is
 * DATA_DIR. Afterwards it applies the rules that span several options: --cert and --key together,
 * no plain HTTP off loopback without --insecure-listen, and the default users file. kServeUsage is
 * the help text printed for --help.
 */
#include "service/serve_options.h"

#include <cstdlib>
#include <cstring>

#include "platform/file_paths.h"

namespace brivane::service {

const char* const kServeUsage =
    "usage: brivane serve DATA_DIR [--listen HOST:PORT] [--users FILE] [--cert FILE --key FILE]\n"
    "                     [--secret-file FILE] [--workers N] [--idle-minutes M]\n"
    "                     [--max-session-hours H] [--access-log FILE] [--insecure-listen]\n\n"
    "Serves the hosted service over SOAP: GET /qvenlace.asmx?wsdl (the service\n"
    "description), POST /qvenlace.asmx (the operations \"ID\" and \"QVWebService\"),\n"
    "GET /health. Every web folder is a subfolder of DATA_DIR.\n\n"
    "  --listen HOST:PORT    where to listen (default 127.0.0.1:8443; [::1]:PORT for IPv6;\n"
    "                        port 0 takes a free one, printed at start)\n"
    "  --users FILE          the users file (default DATA_DIR/brivane-users;\n"
    "                        `brivane user` manages it)\n"
    "  --cert FILE --key FILE  serve HTTPS with this certificate chain and key (PEM)\n"
    "  --insecure-listen     allow plain HTTP on an address other than loopback\n"
    "                        (only behind a proxy that terminates TLS)\n"
    "  --secret-file FILE    key of the login identifiers (at least 32 bytes): every\n"
    "                        instance given the same file accepts the others'\n"
    "                        identifiers; without it a random key is made at start\n"
    "  --workers N           worker processes (default 2, at most 64)\n"
    "  --idle-minutes M      a login identifier unused for M minutes expires (default 30)\n"
    "  --max-session-hours H  and any identifier after H hours (default 12)\n"
    "  --access-log FILE     one line per request to FILE (default standard error)\n\n"
    "Stops on SIGTERM or SIGINT, letting the requests under way finish.\n\n"
    "Exit status: 0 stopped by a signal, 1 the service could not start, 2 bad usage.\n";

namespace {

// True only when the whole text is a decimal within [low, high]. strtol skips leading blanks and
// takes a sign, so " 5" and "+5" pass, while "5x", "" and out-of-range values fail. `out` is left
// unchanged on failure.
bool to_int(const char* text, int low, int high, int& out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || v < low || v > high) return false;
  out = static_cast<int>(v);
  return true;
}

bool parse_listen(const std::string& text, std::string& host, int& port) {
  std::string h, p;
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find("]:");
    if (close == std::string::npos) return false;
    h = text.substr(1, close - 1);
    p = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || text.find(':') != colon) return false;
    h = text.substr(0, colon);
    p = text.substr(colon + 1);
  }
  if (h.empty()) return false;
  host = h;
  // The host is written before the port is checked; on a bad port the caller returns an error
  // anyway.
  return to_int(p.c_str(), 0, 65535, port);
}

}  // namespace

// A text check only: any literal starting with "127." counts, but a name other than "localhost"
// that resolves to loopback does not.
bool is_loopback_host(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::optional<ServeOptions> parse_serve_options(int argc, char** argv, std::string& error) {
  ServeOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Uses up the following argument, so a value is never read again as an option or as DATA_DIR.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        error = std::string(name) + " needs a value";
        return nullptr;
      }
      return argv[++i];
    };
    const char* v = nullptr;
    // An option given twice keeps its last value.
    if (a == "--insecure-listen") {
      o.insecure_listen = true;
    } else if (a == "--listen") {
      if (!(v = value("--listen"))) return std::nullopt;
      if (!parse_listen(v, o.host, o.port)) {
        error = std::string("--listen ") + v + " is not HOST:PORT";
        return std::nullopt;
      }
    } else if (a == "--users" || a == "--cert" || a == "--key" || a == "--secret-file" || a == "--access-log") {
      if (!(v = value(a.c_str()))) return std::nullopt;
      std::string& slot = a == "--users" ? o.users_file
                          : a == "--cert" ? o.cert_file
                          : a == "--key" ? o.key_file
                          : a == "--secret-file" ? o.secret_file
                                                 : o.access_log;
      slot = v;
    } else if (a == "--workers" || a == "--idle-minutes" || a == "--max-session-hours") {
      if (!(v = value(a.c_str()))) return std::nullopt;
      // Upper bounds: 64 workers, 7*24*60 = 10080 idle minutes (a week), 24*30 = 720 session hours
      // (30 days); the lower bound is 1 for all three.
      const int high = a == "--workers" ? 64 : a == "--idle-minutes" ? 7 * 24 * 60 : 24 * 30;
      int& slot = a == "--workers" ? o.workers : a == "--idle-minutes" ? o.idle_minutes : o.max_session_hours;
      if (!to_int(v, 1, high, slot)) {
        error = a + " " + v + " is not a whole number from 1 to " + std::to_string(high);
        return std::nullopt;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      error = "unknown option " + a;
      return std::nullopt;
    } else if (o.data_dir.empty()) {
      o.data_dir = a;
    } else {
      error = "one DATA_DIR only (also got " + a + ")";
      return std::nullopt;
    }
  }
  if (o.data_dir.empty()) {
    error = "needs DATA_DIR";
    return std::nullopt;
  }
  // Fails when exactly one of the two is given.
  if (o.cert_file.empty() != o.key_file.empty()) {
    error = "--cert and --key go together";
    return std::nullopt;
  }
  if (o.cert_file.empty() && !o.insecure_listen && !is_loopback_host(o.host)) {
    error = "plain HTTP on " + o.host +
            " is refused: give --cert and --key, or --insecure-listen behind a proxy that terminates TLS";
    return std::nullopt;
  }
  if (o.users_file.empty()) o.users_file = join_path(o.data_dir, "brivane-users");
  return o;
}

}  // namespace brivane::service
