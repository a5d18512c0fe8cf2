// The hosted service under load against one local process.
//
// Service: a spawned `brivane serve` (the tool built beside this program)
// with --workers W on 127.0.0.1, port 0, over a data folder of four
// companies; 8 client processes, each logged in and with its company open
// (client c posts into company c % 4) before the clock starts, post their
// share of the entries at once. Each entry is a sale as clients post them:
// Número "", Fecha, three AñadirApunte (customer debit, income and output
// VAT credits), one AñadirIVA, GrabarAsiento.
//
// Local: the same entries, in the same companies (copies made before the
// run), posted by this one process through the local road, one after the
// other.
//
// Printed: entries per second of each, their ratio (service / local; the
// target is at least 0.5) and the 50th and 99th percentile of the time one
// entry takes, from the first call that builds it to GrabarAsiento's return.
//
//   brivane bench serve [--entries N] [--workers W] [--clients C]
//
// Defaults: 400 entries (finishes in seconds), 4 workers, 8 clients.
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "automation/enlace.h"
#include "companies/company_open.h"
#include "link/link_lifecycle.h"
#include "link/store_failures.h"
#include "platform/automation_error.h"
#include "platform/message_log.h"
#include "store/index_engine.h"
#include "store/installation.h"

namespace {

namespace fs = std::filesystem;
using namespace brivane;
using Clock = std::chrono::steady_clock;

constexpr int kCompanies = 4;
const char kUser[] = "bench";
const char kPassword[] = "clave-bench";

struct Options {
  int entries = 400;
  int workers = 4;
  int clients = 8;
};

double round2(double v) { return std::round(v * 100.0) / 100.0; }

std::string company_name(int k) { return "Ventas" + std::to_string(k + 1); }

// Entry `i` of client `c`: a sale with its VAT line.
void post_sale(Enlace& e, int c, int i) {
  char fecha[16];
  std::snprintf(fecha, sizeof fecha, "%02d/%02d/13", 1 + i % 28, 1 + (i / 28) % 12);
  const std::string cliente = "43000" + std::to_string(10 + c);
  std::string ref = "C";
  ref.append(std::to_string(c)).append("-").append(std::to_string(i));
  const double base = 10.25 + i % 1000, cuota = round2(base * 0.21), total = base + cuota;
  e.let("Número", {Variant("")});
  e.let("Fecha", {Variant(fecha)});
  const auto apunte = [&](const char* cuenta, std::uint8_t tipo, double importe) {
    e.call("AñadirApunte", {Variant(std::string(cuenta)), Variant("Venta"), Variant(tipo), Variant(importe),
                            Variant("1"), Variant(std::int16_t{0}), Variant("000"), Variant(ref)});
  };
  apunte(cliente.c_str(), 1, total);
  apunte("7000000", 2, base);
  apunte("4770000", 2, cuota);
  e.call("AñadirIVA", {Variant(cliente), Variant("4770000"), Variant(ref), Variant(std::string(fecha)),
                       Variant("01"), Variant(""), Variant(base), Variant(total)});
  e.call("GrabarAsiento");
}

// Entries of client c: the total shared out, the first ones one more.
int share_of(const Options& o, int c) { return o.entries / o.clients + (c < o.entries % o.clients ? 1 : 0); }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t at = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
  return v[std::min(at, v.size() - 1)];
}

// A program run to its end with `input` on its standard input.
int run_tool(const std::vector<std::string>& argv, const std::string& input) {
  int in[2];
  if (pipe(in) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    close(in[0]);
    close(in[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  const bool written = write(in[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
  close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  return written && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `brivane serve` started with its output on a pipe; the port it printed.
struct Server {
  pid_t pid = -1;
  int port = 0;

  Server(const std::string& tool, const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<std::string> argv{tool, "serve"};
      argv.insert(argv.end(), args.begin(), args.end());
      std::vector<char*> a;
      for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
      a.push_back(nullptr);
      execv(a[0], a.data());
      _exit(127);
    }
    close(out[1]);
    std::string line;
    const auto until = Clock::now() + std::chrono::seconds(10);
    char c;
    while (Clock::now() < until) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(out[0], &set);
      timeval tv{0, 100000};
      if (select(out[0] + 1, &set, nullptr, nullptr, &tv) <= 0) continue;
      if (read(out[0], &c, 1) != 1 || c == '\n') break;
      line.push_back(c);
    }
    close(out[0]);
    const std::size_t colon = line.rfind(':');
    port = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
  }
  ~Server() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
  }
};

// One client process: logs in, opens its company, says it is ready on
// `ready`, waits for the start on `go`, posts its share and writes each
// entry's seconds to `times`.
[[noreturn]] void client(const Options& o, int c, const std::string& url, int ready, int go,
                         const fs::path& times) {
  try {
    std::shared_ptr<Enlace> e = create_enlace();
    e->call("Login", {Variant(kUser), Variant(kPassword), Variant(url)});
    e->call("AbrirEmpresa", {Variant(company_name(c % kCompanies) + ".BVT"), Variant("")});
    char b = 'r';
    if (write(ready, &b, 1) != 1 || read(go, &b, 1) != 1) _exit(1);
    std::vector<double> seconds;
    for (int i = 0; i < share_of(o, c); ++i) {
      const auto t0 = Clock::now();
      post_sale(*e, c, i);
      seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::ofstream out(times, std::ios::binary);
    out.write(reinterpret_cast<const char*>(seconds.data()),
              static_cast<std::streamsize>(seconds.size() * sizeof(double)));
    out.close();  // _exit runs no destructors
    _exit(out ? 0 : 1);
  } catch (const AutomationError& err) {
    std::fprintf(stderr, "serve_bench: client %d: error %u: %s\n", c, err.number(), err.description().c_str());
  } catch (const std::exception& err) {
    std::fprintf(stderr, "serve_bench: client %d: %s\n", c, err.what());
  }
  _exit(1);
}

std::vector<double> read_times(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<double> v;
  for (double d; in.read(reinterpret_cast<char*>(&d), sizeof d);) v.push_back(d);
  return v;
}

struct Figures {
  double wall = 0;
  std::vector<double> per_entry;
};

void print_line(const char* road, const Figures& f) {
  const double n = static_cast<double>(f.per_entry.size());
  std::printf("%-8s %7.0f entries  %7.3f s  %9.1f entries/s  p50 %7.2f ms  p99 %7.2f ms\n", road, n, f.wall,
              f.wall > 0 ? n / f.wall : 0, 1000 * percentile(f.per_entry, 0.50),
              1000 * percentile(f.per_entry, 0.99));
}

int run(const Options& o, const fs::path& root, const std::string& tool) {
  const fs::path datos = root / "datos";
  raise_if_failed(install_reference((root / "prog").string(), datos.string()));
  fs::create_directories(datos / "svc");
  for (int k = 0; k < kCompanies; ++k) {
    std::shared_ptr<Enlace> maker = create_enlace();
    std::string pw = "/C /A:13 /Z:" + std::to_string(k + 1);
    abrir_empresa_local(maker->state(), (datos / "svc" / company_name(k)).string(), pw);
    cerrar_tablas(maker->state(), true);
  }
  process_index_engine().release_all();
  fs::copy(datos / "svc", datos / "local", fs::copy_options::recursive);
  const fs::path users = root / "users";
  if (run_tool({tool, "user", "add", users.string(), kUser, "--type", "00", "--folder", "svc"},
               std::string(kPassword) + "\n") != 0) {
    std::fprintf(stderr, "serve_bench: brivane user add failed\n");
    return 1;
  }

  Figures service, local;
  {
    Server server(tool, {datos.string(), "--users", users.string(), "--listen", "127.0.0.1:0", "--workers",
                         std::to_string(o.workers), "--access-log", (root / "access.log").string()});
    if (server.port <= 0) {
      std::fprintf(stderr, "serve_bench: brivane serve did not come up\n");
      return 1;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port);
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return 1;
    std::vector<pid_t> kids;
    for (int c = 0; c < o.clients; ++c) {
      const pid_t pid = fork();
      if (pid == 0) client(o, c, url, ready[1], go[0], root / ("times-" + std::to_string(c)));
      kids.push_back(pid);
    }
    int ready_count = 0;
    for (char b; ready_count < o.clients && read(ready[0], &b, 1) == 1;) ++ready_count;
    const auto t0 = Clock::now();
    for (int c = 0; c < o.clients; ++c) {
      if (write(go[1], "g", 1) != 1) return 1;
    }
    int failed = 0;
    for (pid_t k : kids) {
      int status = 0;
      waitpid(k, &status, 0);
      failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    service.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    if (failed != 0 || ready_count != o.clients) {
      std::fprintf(stderr, "serve_bench: %d of %d clients failed\n", failed, o.clients);
      return 1;
    }
    for (int c = 0; c < o.clients; ++c) {
      const std::vector<double> t = read_times(root / ("times-" + std::to_string(c)));
      service.per_entry.insert(service.per_entry.end(), t.begin(), t.end());
    }
  }

  // The same entries on the local road, in the clients' order taken in turn.
  std::vector<std::shared_ptr<Enlace>> books;
  for (int k = 0; k < kCompanies; ++k) {
    books.push_back(create_enlace());
    books.back()->call("AbrirEmpresa", {Variant((datos / "local" / (company_name(k) + ".BVT")).string()), Variant("")});
  }
  const auto t0 = Clock::now();
  for (int i = 0, posted = 0; posted < o.entries; ++i) {
    for (int c = 0; c < o.clients; ++c) {
      if (i >= share_of(o, c)) continue;
      const auto t = Clock::now();
      post_sale(*books[static_cast<std::size_t>(c % kCompanies)], c, i);
      local.per_entry.push_back(std::chrono::duration<double>(Clock::now() - t).count());
      ++posted;
    }
  }
  local.wall = std::chrono::duration<double>(Clock::now() - t0).count();
  for (auto& b : books) cerrar_tablas(b->state(), true);

  std::printf("%d clients into %d companies, brivane serve --workers %d on 127.0.0.1\n", o.clients, kCompanies,
              o.workers);
  print_line("service", service);
  print_line("local", local);
  const double ratio = (static_cast<double>(service.per_entry.size()) / service.wall) /
                       (static_cast<double>(local.per_entry.size()) / local.wall);
  std::printf("ratio service/local %.3f (target at least 0.5)\n", ratio);
  return 0;
}

int positive(const char* text) {
  const int n = std::atoi(text);
  return n > 0 ? n : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    int* slot = a == "--entries" ? &o.entries : a == "--workers" ? &o.workers : a == "--clients" ? &o.clients : nullptr;
    if (slot == nullptr || i + 1 >= argc || (*slot = positive(argv[i + 1])) == 0) {
      std::fprintf(stderr, "usage: serve_bench [--entries N] [--workers W] [--clients C]\n");
      return 2;
    }
    ++i;
  }
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const std::string tool = (self.parent_path().parent_path() / "tools" / "brivane").string();
  if (!fs::exists(tool, ec)) {
    std::fprintf(stderr, "serve_bench: no tool at %s\n", tool.c_str());
    return 1;
  }
  std::string tmpl = (fs::temp_directory_path() / "brivane-serve-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  const fs::path root = tmpl;
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  set_message_echo(false);
  int status = 1;
  try {
    status = run(o, root, tool);
  } catch (const AutomationError& e) {
    std::fprintf(stderr, "serve_bench: error %u: %s\n", e.number(), e.description().c_str());
  }
  fs::remove_all(root, ec);
  return status;
}
