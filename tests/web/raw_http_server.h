// Test helper: a listener on 127.0.0.1 that answers every connection with
// fixed bytes (or with nothing at all), for replies that no well-behaved
// HTTP server sends: a body cut short of its Content-Length, a service that
// accepts and never answers.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace brivane::testing_support {

class RawHttpServer {
 public:
  // `reply`: bytes written after the request has been read, then the
  // connection is closed. `never_answer`: connections are held open,
  // unanswered, until the server is destroyed.
  explicit RawHttpServer(std::string reply, bool never_answer = false);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve();

  std::string reply_;
  bool never_answer_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::vector<int> held_;
  std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens (bound, then released).
int unused_port();

}  // namespace brivane::testing_support
