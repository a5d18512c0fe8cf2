// The HTTP face of the hosted service (cpp-httplib, over OpenSSL for TLS):
//
//   GET  /qvenlace.asmx?wsdl   the service description (wsdl.h), naming the
//                              endpoint the client reached
//   POST /qvenlace.asmx        the SOAP operations "ID" and "QVWebService"
//                              (soap_envelope.h, service_core.h); a call that
//                              is not a well-formed envelope of one of them
//                              gets a soap:Fault with HTTP 500
//   GET  /health               200 "ok"
//
// Limits: a request body above 16 MiB is refused with 413 before it is
// read; reads and writes that stall for 15 s close the connection; a kept
// connection is closed after 5 s idle or 100 requests. Anything a handler
// throws becomes a fault with a generic message (the detail goes to the
// server's log), so no reply carries a path or the server's inner state.
// Every request writes one line to the access log (access_log.h).
//
// Connections are served by a few threads of the process; the answering of
// requests is serialised by ServiceCore.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "service/access_log.h"
#include "service/service_core.h"

namespace brivane::service {

struct HttpLimits {
  std::size_t max_body_bytes = std::size_t{16} << 20;
  int read_timeout_seconds = 15;
  int write_timeout_seconds = 15;
  int keep_alive_seconds = 5;
  std::size_t keep_alive_requests = 100;
  std::size_t threads = 4;
};

class HttpService {
 public:
  // Plain HTTP when cert_file is empty, otherwise HTTPS with that
  // certificate chain and key; throws std::runtime_error when they cannot
  // be loaded.
  HttpService(ServiceCore& core, AccessLog& log, const std::string& cert_file, const std::string& key_file,
              HttpLimits limits = {});
  ~HttpService();
  HttpService(const HttpService&) = delete;
  HttpService& operator=(const HttpService&) = delete;

  // Binds a listening socket of its own on host:port (0: a free port);
  // the port, or -1 when it cannot.
  int bind(const std::string& host, int port);
  // Serves on `fd`, a socket already listening (shared by the workers)
  // on `host_port` (named in the description when a client sends no Host).
  void adopt(int fd, const std::string& host_port);
  // Serves until stop(); false when the loop could not start.
  bool run();
  void stop();
  bool running() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brivane::service
