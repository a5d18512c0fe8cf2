/*
 * Prepares the hosted service in one parent process and then runs it as a set of forked workers.
 * serve_command parses the options and builds once every object a worker builds, so a bad setting
 * stops the start with one message. It then opens the listening socket, blocks the stop and child
 * signals and hands over to supervise. supervise forks one worker per slot through start_worker,
 * and each worker rebuilds its own sessions, throttle, core and HTTP service from the Shared
 * values it inherited. The parent then wakes every 200 ms to reap ended workers, start them again,
 * and on a stop signal forward SIGTERM and kill any worker still alive after 10 seconds.
 */
#include "service/serve_command.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/disk.h"
#include "service/access_log.h"
#include "service/http_server.h"
#include "service/login_throttle.h"
#include "service/password_hash.h"
#include "service/serve_options.h"
#include "service/service_core.h"
#include "service/sessions.h"
#include "service/users_file.h"

namespace brivane::service {
namespace {

using Clock = std::chrono::steady_clock;

// Prints the message with the command's prefix and returns 1, the exit status for a service that
// could not start.
int fail(const std::string& message) {
  std::fprintf(stderr, "brivane serve: %s\n", message.c_str());
  return 1;
}

// A socket listening on host:port; its port in `bound`. Throws.
int listening_socket(const std::string& host, int port, int& bound) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV because the service is always the decimal port text, so no service lookup is
  // made.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    throw std::runtime_error("cannot resolve " + host + ": " + gai_strerror(rc));
  }
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> guard(found, freeaddrinfo);
  int err = 0;
  // Each resolved address is tried in turn and the first one that both binds and listens wins; err
  // keeps the errno of the last failure for the message at the end.
  for (addrinfo* a = found; a; a = a->ai_next) {
    // The socket is made before any fork, so every worker inherits this same descriptor and they
    // all accept on it.
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      err = errno;
      continue;
    }
    const int yes = 1;
    // SO_REUSEADDR lets a restarted service bind the port while connections of the previous run
    // are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Accepted connections inherit it. Without it a reply written as two
    // segments (headers, body) waits for the client's delayed ACK of the
    // first: about 40 ms on every request after the first of a connection.
    // httplib sets it only on sockets it makes itself.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 128) == 0) {
      sockaddr_storage ss{};
      socklen_t len = sizeof ss;
      getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
      bound = ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
      return fd;
    }
    err = errno;
    disk::close(fd);
  }
  throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " + std::strerror(err));
}

// Everything the parent prepares for the workers, copied into each child by fork. The pointers
// stay usable in a child because fork copies the parent's address space, and the objects they
// point at live in serve_command's frame for as long as supervise runs.
struct Shared {
  ServeOptions options;
  SessionKey key;
  SharedTables* tables = nullptr;
  AccessLog* log = nullptr;
  int listen_fd = -1;
  std::string host_port;
  const Answerer* answerer = nullptr;
};

// The body of a worker process; never returns.
[[noreturn]] void worker(const Shared& s, pid_t parent) {
  // The kernel sends this process SIGTERM when its parent dies, and the stopper thread turns that
  // into a normal stop.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // If the parent died between fork and prctl, no death signal would ever come; a changed parent
  // pid catches that case, and the worker ends at once.
  if (getppid() != parent) _exit(0);
  // With SIGPIPE ignored, a write to a connection the client has closed fails with EPIPE instead
  // of ending the whole worker.
  signal(SIGPIPE, SIG_IGN);
  int status = 0;
  try {
    // Minutes and hours become seconds, so the defaults give 1800 and 43200. Identifiers made by
    // other instances are accepted only with a secret file, because otherwise each instance made
    // its own random key.
    Sessions sessions(s.key, *s.tables,
                      SessionPolicy{.idle_seconds = s.options.idle_minutes * 60LL,
                                    .max_age_seconds = s.options.max_session_hours * 3600LL,
                                    .accept_peer_sessions = !s.options.secret_file.empty()});
    LoginThrottle throttle(*s.tables);
    ServiceCore core(s.options.data_dir, s.options.users_file, sessions, throttle, *s.answerer);
    HttpService http(core, *s.log, s.options.cert_file, s.options.key_file);
    http.adopt(s.listen_fd, s.host_port);
    // SIGTERM and SIGINT stay blocked in every thread (the mask is
    // inherited); this one waits for them and stops the loop.
    std::thread stopper([&http] {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGTERM);
      sigaddset(&set, SIGINT);
      int sig = 0;
      sigwait(&set, &sig);
      http.stop();
    });
    stopper.detach();
    // A false result from run ends the worker with status 1, which the parent reports and answers
    // with a restart.
    if (!http.run()) status = 1;
    // The stopper may still be inside http.stop(): the worker ends here,
    // before the service it uses is destroyed under it.
    std::fflush(stderr);
    // _exit skips destructors and atexit handlers, and it does not flush stdio, hence the fflush
    // just before it.
    _exit(status);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brivane serve: worker %d: %s\n", static_cast<int>(getpid()), e.what());
    status = 1;
  }
  std::fflush(stderr);
  _exit(status);
}

// The child never comes back from worker. The parent gets the child's pid, or -1 when fork fails.
// The parent's pid is taken before the fork so the child can tell whether it has already been
// orphaned.
pid_t start_worker(const Shared& s) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) worker(s, parent);
  return pid;
}

// One Slot per worker; a pid of -1 means no process. restart_at starts at the clock's epoch, so a
// slot emptied by a fork failure is due again at once.
int supervise(const Shared& s) {
  struct Slot {
    pid_t pid = -1;
    Clock::time_point started;
    Clock::time_point restart_at;
  };
  std::vector<Slot> slots(static_cast<std::size_t>(s.options.workers));
  for (Slot& w : slots) {
    w.pid = start_worker(s);
    w.started = Clock::now();
    if (w.pid < 0) return fail(std::string("cannot start a worker: ") + std::strerror(errno));
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGCHLD);
  bool stopping = false;
  Clock::time_point deadline;
  for (;;) {
    // The 200 ms timeout makes the loop also run without any signal, which delayed restarts and
    // the kill deadline both need.
    timespec wait{0, 200 * 1000 * 1000};
    // These signals are blocked in the parent, so they wait here to be taken one at a time. On
    // timeout the result is -1, and the loop only reaps and restarts.
    const int sig = sigtimedwait(&set, nullptr, &wait);
    // Only the first stop signal sets the deadline; later ones do not move it.
    if ((sig == SIGTERM || sig == SIGINT) && !stopping) {
      stopping = true;
      deadline = Clock::now() + std::chrono::seconds(10);
      for (Slot& w : slots) {
        if (w.pid > 0) kill(w.pid, SIGTERM);
      }
    }
    int wstatus = 0;
    // Several exits can arrive as one SIGCHLD, so the loop reaps every ended child without
    // blocking until none is left.
    for (pid_t pid; (pid = waitpid(-1, &wstatus, WNOHANG)) > 0;) {
      for (Slot& w : slots) {
        if (w.pid != pid) continue;
        w.pid = -1;
        if (stopping) break;
        // A worker that lived under a second is started again one second later, otherwise at the
        // next pass. A worker that fails at every start is therefore forked at most about once a
        // second.
        const bool quick = Clock::now() - w.started < std::chrono::seconds(1);
        std::fprintf(stderr, "brivane serve: worker %d ended (%s %d); starting another\n", static_cast<int>(pid),
                     WIFSIGNALED(wstatus) ? "signal" : "status",
                     WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : WEXITSTATUS(wstatus));
        w.restart_at = Clock::now() + (quick ? std::chrono::seconds(1) : std::chrono::seconds(0));
      }
    }
    const auto now = Clock::now();
    bool any = false;
    // Restarts the due slots, and once the deadline has passed sends SIGKILL to every worker still
    // alive, again on each pass until it has been reaped.
    for (Slot& w : slots) {
      if (w.pid > 0) {
        any = true;
        if (stopping && now > deadline) kill(w.pid, SIGKILL);
      } else if (!stopping && now >= w.restart_at) {
        w.pid = start_worker(s);
        w.started = now;
        any = true;
      }
    }
    // The loop ends with 0 only after a stop signal, and only once every slot is empty.
    if (stopping && !any) return 0;
  }
}

}  // namespace

// --help and -h are looked for before parsing, so help is printed even when the other arguments
// would be refused. The exit statuses follow kServeUsage: 0, 1 and 2.
int serve_command(int argc, char** argv, const Answerer& answerer) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kServeUsage, stdout);
      return 0;
    }
  }
  std::string error;
  std::optional<ServeOptions> options = parse_serve_options(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "brivane serve: %s (try --help)\n", error.c_str());
    return 2;
  }
  // An empty std::function converts to false.
  if (!answerer) return fail("this build has no part that answers request documents");
  Shared s;
  s.options = *options;
  s.answerer = &answerer;
  std::unique_ptr<AccessLog> log;
  try {
    if (!crypto_ready()) return fail("the cryptography library cannot start");
    s.key = s.options.secret_file.empty() ? random_session_key() : session_key_from_file(s.options.secret_file);
    // A users file that cannot be loaded throws and stops the start; a file without users only
    // gives a warning.
    const UsersFile users = UsersFile::load(s.options.users_file, false);
    if (users.users().empty()) {
      std::fprintf(stderr, "brivane serve: the users file %s has no user; add one with brivane user add\n",
                   s.options.users_file.c_str());
    }
    // The same checks a worker makes at start, made once here so that a
    // mistake stops the service with its message instead of making every
    // worker fail in turn.
    s.tables = make_shared_tables();
    // The default policy is enough here, since these objects only check the settings and are
    // destroyed at the end of the try block.
    Sessions sessions(s.key, *s.tables, {});
    LoginThrottle throttle(*s.tables);
    ServiceCore core(s.options.data_dir, s.options.users_file, sessions, throttle, answerer);
    log = s.options.access_log.empty() ? std::make_unique<AccessLog>()
                                       : std::make_unique<AccessLog>(s.options.access_log);
    s.log = log.get();
    { HttpService check(core, *s.log, s.options.cert_file, s.options.key_file); }
    int port = 0;
    s.listen_fd = listening_socket(s.options.host, s.options.port, port);
    // An IPv6 literal is put in brackets for the address text: host "::1" with port 8443 gives
    // "[::1]:8443".
    const std::string host = s.options.host.find(':') != std::string::npos ? "[" + s.options.host + "]" : s.options.host;
    s.host_port = host + ":" + std::to_string(port);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  std::printf("brivane serve: listening on %s://%s (%d workers)\n", s.options.cert_file.empty() ? "http" : "https",
              s.host_port.c_str(), s.options.workers);
  std::fflush(stdout);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGCHLD);
  // Blocked before the fork so that every worker inherits the mask: its stopper thread can then
  // sigwait for the stop signals, and the parent's sigtimedwait gets them too.
  sigprocmask(SIG_BLOCK, &set, nullptr);
  const int rc = supervise(s);
  // Closed only after supervise has seen every worker end.
  disk::close(s.listen_fd);
  return rc;
}

}  // namespace brivane::service
