// Test helper: programs run as child processes.
//
// Spawned::run() starts a program (argv[0] a path, no shell) with its
// standard output on a pipe; first_line() reads what a server prints when it
// listens; stop() sends SIGTERM and reaps it, SIGKILL after 15 s; the
// destructor stops it, so that no server outlives its test.
//
// run_program() runs a program to its end with `input` on its standard
// input and gives its exit status and standard output; it is killed after
// `limit`.
//
// port_of() reads the port of "listening on http://127.0.0.1:PORT";
// free_port() is a port on 127.0.0.1 that was free a moment ago.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace brivane::testing_support {

struct Spawned {
  pid_t pid = -1;
  int out = -1;

  Spawned() = default;
  Spawned(Spawned&& o) noexcept : pid(std::exchange(o.pid, -1)), out(std::exchange(o.out, -1)) {}
  Spawned& operator=(Spawned&&) = delete;

  // `in`, when not -1, becomes the child's standard input.
  static Spawned run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                     int in = -1) {
    int p[2];
    if (pipe(p) != 0) return {};
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    Spawned s;
    s.pid = fork();
    if (s.pid == 0) {
      dup2(p[1], 1);
      if (in >= 0) dup2(in, 0);
      close(p[0]);
      close(p[1]);
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      execv(args[0], args.data());
      _exit(127);
    }
    close(p[1]);
    s.out = p[0];
    return s;
  }
  // The first line of output (up to 10 s).
  std::string first_line() {
    using namespace std::chrono_literals;
    std::string line;
    const auto until = std::chrono::steady_clock::now() + 10s;
    char c;
    while (std::chrono::steady_clock::now() < until) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(out, &set);
      timeval tv{0, 100000};
      if (select(out + 1, &set, nullptr, nullptr, &tv) <= 0) continue;
      if (read(out, &c, 1) != 1 || c == '\n') break;
      line += c;
    }
    return line;
  }
  // The exit status after SIGTERM (waits up to 15 s; -1 when it did not end).
  int stop() {
    using namespace std::chrono_literals;
    if (pid <= 0) return -1;
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 150; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        close(out);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(100ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    close(out);
    pid = -1;
    return -1;
  }
  ~Spawned() { stop(); }
};

struct ProgramRun {
  int status = -1;  // the exit status; 128 + signal when killed; -1 not run
  std::string out;
};

inline ProgramRun run_program(const std::vector<std::string>& argv, const std::string& input = "",
                              std::chrono::seconds limit = std::chrono::seconds(60)) {
  ProgramRun r;
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) return r;  // the write end must not reach the child
  Spawned s = Spawned::run(argv, {}, in[0]);
  close(in[0]);
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) r.out = "(standard input not written)";
  close(in[1]);
  const auto until = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  while (std::chrono::steady_clock::now() < until) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s.out, &set);
    timeval tv{0, 100000};
    if (select(s.out + 1, &set, nullptr, nullptr, &tv) <= 0) continue;
    const ssize_t n = read(s.out, buf, sizeof buf);
    if (n <= 0) break;
    r.out.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  if (waitpid(s.pid, &status, WNOHANG) != s.pid) {
    kill(s.pid, SIGKILL);
    waitpid(s.pid, &status, 0);
  }
  close(s.out);
  s.pid = -1;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

inline int port_of(const std::string& listening_line) {
  const std::size_t colon = listening_line.rfind(':');
  return colon == std::string::npos ? 0 : std::atoi(listening_line.c_str() + colon + 1);
}

inline int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

}  // namespace brivane::testing_support
