// Two `brivane serve` instances behind HAProxy, sharing DATA_DIR and the
// session secret: two client processes post into one company at once, their
// requests spread over both instances. The books must come out sound, with
// no entry number and no VAT order number given twice.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/automation_error.h"
#include "service/serve_tool_fixture.h"

namespace brivane::testing_support {
namespace {

using namespace std::chrono_literals;

constexpr int kEntriesPerClient = 40;

// One client: kEntriesPerClient sales with a VAT line into the company.
// GrabarAsiento on the web road does not tell the number given, so each
// entry is looked up by its reference right after (through whichever
// instance answers): "REFERENCE NUMBER" a line of `out`. The exit status of
// the child.
int post_sales(const std::string& url, int client, const std::filesystem::path& out_file) {
  std::ofstream out(out_file);
  try {
    std::shared_ptr<Enlace> e = create_enlace();
    e->call("Login", {Variant("contable"), Variant("clave-contable"), Variant(url)});
    e->call("AbrirEmpresa", {Variant("Libros.BVT"), Variant("")});
    const std::string customer = "43000" + std::to_string(10 + client);
    for (int i = 0; i < kEntriesPerClient; ++i) {
      const std::string day = std::to_string(10 + i % 18);
      const std::string fecha = day + "/03/13";
      const std::string ref = "C" + std::to_string(client) + "-" + std::to_string(i);
      const double base = 100 + i, cuota = base * 0.21;
      e->let("Fecha", {Variant(fecha)});
      e->let("Número", {Variant("")});
      const auto apunte = [&](const std::string& cuenta, int tipo, double importe) {
        e->call("AñadirApunte", {Variant(cuenta), Variant("Factura " + ref), Variant(static_cast<std::uint8_t>(tipo)),
                                 Variant(importe), Variant("1"), Variant(std::int16_t{0}), Variant("000"),
                                 Variant(ref)});
      };
      apunte(customer, 1, base + cuota);
      apunte("7000000", 2, base);
      apunte("4770000", 2, cuota);
      e->call("AñadirIVA", {Variant(customer), Variant("4770000"), Variant(ref), Variant(fecha), Variant("01"),
                            Variant(""), Variant(base), Variant(base + cuota)});
      e->call("GrabarAsiento");
      out << ref << ' ' << e->call("ExisteReferencia", {Variant(ref)}).to_text() << '\n' << std::flush;
    }
    return 0;
  } catch (const AutomationError& err) {
    out << "error " << err.number() << ": " << err.description() << '\n';
  } catch (const std::exception& err) {
    out << "error: " << err.what() << '\n';
  }
  return 1;
}

// Columns `names` of every live record of `brivane dump FILE` (tab-separated,
// a header line).
std::vector<std::vector<std::string>> dump_columns(const std::string& tool, const std::filesystem::path& file,
                                                   const std::vector<std::string>& names) {
  const ProgramRun dump = run_program({tool, "dump", file.string()});
  std::istringstream in(dump.out);
  std::string line, cell;
  std::getline(in, line);
  std::vector<std::size_t> columns(names.size(), 0);
  std::size_t at = 0;
  for (std::istringstream head(line); std::getline(head, cell, '\t'); ++at) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (cell == names[i]) columns[i] = at;
    }
  }
  std::vector<std::vector<std::string>> rows;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    for (std::istringstream split(line); std::getline(split, cell, '\t');) cells.push_back(cell);
    std::vector<std::string> row;
    for (std::size_t c : columns) row.push_back(c > 0 && c < cells.size() ? cells[c] : "?");
    rows.push_back(std::move(row));
  }
  return rows;
}

// How many requests an access log holds.
int requests_logged(const std::filesystem::path& log) {
  std::ifstream in(log);
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.find("QVWebService") != std::string::npos;
  return n;
}

TEST_F(ServeToolFixture, TwoInstancesBehindHaproxyPostIntoOneCompanyWithoutRepeatedNumbers) {
  const std::string haproxy = "/usr/sbin/haproxy";
  if (access(haproxy.c_str(), X_OK) != 0) GTEST_SKIP() << "haproxy is not installed (apt-get install haproxy)";
  const std::filesystem::path secret = root.path() / "secret";
  std::ofstream(secret) << "0123456789abcdef0123456789abcdef-shared-secret\n";
  const std::filesystem::path log_a = root.path() / "access-a", log_b = root.path() / "access-b";
  // One worker each: requests that meet at one instance meet in one process,
  // on its threads, as well as across the two instances.
  const std::string a = serve({"--workers", "1", "--secret-file", secret.string(), "--access-log", log_a.string()});
  const std::string b = serve({"--workers", "1", "--secret-file", secret.string(), "--access-log", log_b.string()});
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  const int front = free_port();
  const std::filesystem::path cfg = root.path() / "haproxy.cfg";
  std::ofstream(cfg) << "global\n  maxconn 64\n"
                        "defaults\n  mode http\n  option http-server-close\n  timeout connect 2s\n"
                        "  timeout client 20s\n  timeout server 20s\n"
                        "frontend f\n  bind 127.0.0.1:" << front << "\n  default_backend b\n"
                        "backend b\n  balance roundrobin\n"
                        "  server a " << a.substr(7) << "\n  server b " << b.substr(7) << "\n";
  Spawned proxy = Spawned::run({haproxy, "-db", "-f", cfg.string()});
  const std::string url = "http://127.0.0.1:" + std::to_string(front);
  bool up = false;
  for (int i = 0; i < 50 && !up; ++i) {
    up = run_program({"/usr/bin/curl", "-sf", "-o", "/dev/null", url + "/health"}, "", 5s).status == 0;
    if (!up) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(up) << "haproxy did not come up";

  pid_t clients[2];
  for (int k = 0; k < 2; ++k) {
    clients[k] = fork();
    if (clients[k] == 0) _exit(post_sales(url, k + 1, root.path() / ("numbers-" + std::to_string(k + 1))));
  }
  const auto until = std::chrono::steady_clock::now() + 90s;
  for (pid_t& c : clients) {
    int status = 0;
    while (waitpid(c, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(50ms);
    if (std::chrono::steady_clock::now() >= until) {
      kill(c, SIGKILL);
      waitpid(c, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "client " << (&c - clients + 1) << " failed";
  }

  // What the clients were told: a number for every reference, all different.
  std::map<std::string, std::string> number_of;  // reference -> entry number
  for (int k = 1; k <= 2; ++k) {
    std::ifstream in(root.path() / ("numbers-" + std::to_string(k)));
    for (std::string ref, number; in >> ref >> number;) {
      EXPECT_NE(ref, "error") << "client " << k << ": " << number << in.rdbuf();
      number_of[ref] = number;
    }
  }
  EXPECT_EQ(number_of.size(), 2u * kEntriesPerClient);
  std::set<std::string> numbers;
  for (const auto& [ref, number] : number_of) {
    EXPECT_NE(number, "0") << ref << " not found after posting";
    EXPECT_TRUE(numbers.insert(number).second) << "entry number " << number << " given twice";
  }
  // Both instances answered.
  EXPECT_GT(requests_logged(log_a), kEntriesPerClient / 2);
  EXPECT_GT(requests_logged(log_b), kEntriesPerClient / 2);

  for (Spawned& s : servers) EXPECT_EQ(s.stop(), 0);
  const std::filesystem::path folder = datos / "web";
  const ProgramRun check = run_program({kTool, "check", (folder / descriptor).string()});
  EXPECT_EQ(check.status, 0) << check.out;

  // In the books: under each number the three lines of one reference, and
  // one VAT line per entry with an order number of its own.
  std::map<std::string, std::multiset<std::string>> refs_of_number;
  for (const auto& row : dump_columns(kTool, folder / "EXTRA01.BVD", {"Asiento", "REFERENCIA"}))
    refs_of_number[row[0]].insert(row[1]);
  EXPECT_EQ(refs_of_number.size(), number_of.size());
  for (const auto& [number, refs] : refs_of_number) {
    ASSERT_EQ(refs.size(), 3u) << "entry " << number << " holds " << ::testing::PrintToString(refs);
    EXPECT_EQ(refs.count(*refs.begin()), 3u) << "entry " << number << " holds " << ::testing::PrintToString(refs);
    EXPECT_EQ(std::atol(number_of[*refs.begin()].c_str()), std::atol(number.c_str())) << *refs.begin();
  }
  std::set<std::string> orders;
  const auto vat = dump_columns(kTool, folder / "IVA0101.BVD", {"NUMERO DE ORDEN"});
  for (const auto& row : vat) EXPECT_TRUE(orders.insert(row[0]).second) << "VAT order number " << row[0] << " repeats";
  EXPECT_EQ(vat.size(), number_of.size());
}

}  // namespace
}  // namespace brivane::testing_support
