/*
 * Serves the fixed bytes from a background thread on a loopback port chosen by the system. The
 * constructor binds and starts the thread. serve polls the listener, and for each connection
 * either reads one request, sends the reply and closes, or keeps the socket in held_. The
 * destructor sets the stop flag, shuts the listener down and joins the thread before closing the
 * listener and the held sockets, so held_ is never touched by two threads at once.
 */
#include "raw_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace brivane::testing_support {
namespace {

// Port 0 lets the system choose, and getsockname writes the chosen port back into `port`.
int listen_on_loopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen");
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// Reads one request: the headers and as many body bytes as they announce.
void read_request(int fd) {
  std::string in;
  char buf[4096];
  std::size_t need = std::string::npos;
  while (true) {
    // need stays npos until the blank line ending the headers arrives, then becomes header end + 4
    // + Content-Length; headers ending at 100 with Content-Length: 20 give 124. Five silent
    // seconds or a closed peer also end the read.
    if (need != std::string::npos && in.size() >= need) return;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    in.append(buf, static_cast<std::size_t>(n));
    const std::size_t end = in.find("\r\n\r\n");
    if (end != std::string::npos && need == std::string::npos) {
      std::size_t length = 0;
      for (const char* key : {"Content-Length:", "content-length:"}) {
        const std::size_t at = in.find(key);
        // 15 is the length of either key, so the number is read from just after the colon; with no
        // such header the body length stays 0.
        if (at != std::string::npos && at < end) length = std::stoul(in.substr(at + 15));
      }
      need = end + 4 + length;
    }
  }
}

}  // namespace

RawHttpServer::RawHttpServer(std::string reply, bool never_answer)
    : reply_(std::move(reply)), never_answer_(never_answer) {
  listener_ = listen_on_loopback(port_);
  thread_ = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
  for (int fd : held_) ::close(fd);
}

void RawHttpServer::serve() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    // The 50 ms timeout lets the loop notice stopping_ even when no connection arrives.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    if (never_answer_) {
      held_.push_back(fd);
      continue;
    }
    // The request is read in full before replying. MSG_NOSIGNAL stops a client that has already
    // gone from raising SIGPIPE.
    read_request(fd);
    ::send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }
}

int unused_port() {
  int port = 0;
  const int fd = listen_on_loopback(port);
  ::close(fd);
  return port;
}

}  // namespace brivane::testing_support
