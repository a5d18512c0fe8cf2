// The command line of `brivane serve` (tools/cmd_serve.cpp prints its help).
#pragma once

#include <optional>
#include <string>

namespace brivane::service {

struct ServeOptions {
  std::string data_dir;
  std::string host = "127.0.0.1";
  int port = 8443;
  std::string users_file;  // default DATA_DIR/brivane-users
  std::string cert_file, key_file;
  std::string secret_file;
  std::string access_log;  // "" = standard error
  int workers = 2;
  int idle_minutes = 30;
  int max_session_hours = 12;
  bool insecure_listen = false;
};

// The options of argv[1..argc), or nothing with `error` set (a usage error).
std::optional<ServeOptions> parse_serve_options(int argc, char** argv, std::string& error);

// Whether `host` is a loopback address (127.0.0.0/8, ::1, "localhost").
bool is_loopback_host(const std::string& host);

extern const char* const kServeUsage;

}  // namespace brivane::service
