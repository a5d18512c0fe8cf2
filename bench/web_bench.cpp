// The web link against its yardsticks.
//
// Two workloads, each timed in rounds (bench/rounds.h), ours then the
// yardstick in every round:
//
//   call    Round trips of one small request to a local service: an
//           HTTP server on 127.0.0.1 (cpp-httplib, in this process, on a
//           free port, keep-alive on, TCP_NODELAY) that answers every POST
//           with the same reply envelope. Ours is the whole client road:
//           enviar_peticion() of "GETTOTAL" with the text "AÑO" (request
//           document, SOAP envelope, transport, reading the reply envelope
//           back into its result text). The yardstick is a bare libcurl
//           POST of the same envelope to the same server on one reused
//           easy handle, its reply body kept as bytes and not read.
//   chart   A "BUSCAR" reply of the chart (PLANC) of 100,000 accounts, as
//           the service sends it to LeerPlan's web road, decoded into
//           PlanClass records (decode_plan_reply, the road's decoder). The
//           yardstick is SQLite loading the same 100,000 rows from its own
//           table into the same PlanClass records (bench/plan_rows.h).
//
// The allocator: glibc gives the top of its heap back to the system when
// more than M_TRIM_THRESHOLD bytes there are free. Emptying 100,000 records
// (3.3 million objects) frees a few hundred megabytes; whether they are
// given back, and faulted in again page by page by the next round, depends
// on whether any live allocation happens to sit above them, which SQLite's
// own allocations do and ours do not. That doubled our side's time and
// measured the allocator, not the decoder, so the benchmark turns trimming
// off for both sides (WEB_BENCH_TRIM=1 leaves glibc's default, to see it).
//
// A round of the call workload makes kCallsPerRound calls on each side; a
// round of the chart workload decodes (loads) the 100,000 accounts once.
// WEB_BENCH_ROUNDS=n, or BENCH_ROUNDS=n for every benchmark, runs n rounds
// (default 3). The table shows the medians of the rounds (per call, per
// load) and the ratio of each round.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "link/link_state.h"
#include "platform/collection.h"
#include "platform/message_log.h"
#include "plan_rows.h"
#include "queries/chart_reply.h"
#include "rounds.h"
#include "web/soap_client.h"
#include "web/web_login.h"
#include "web/web_requests.h"

namespace {

using namespace brivane;

constexpr int kCallsPerRound = 2000;
constexpr int kWarmUpCalls = 200;
constexpr int kAccounts = 100000;
constexpr const char* kReplyText = "2024";

std::string wsdl_for(const std::string& endpoint) {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<wsdl:definitions xmlns:wsdl="http://schemas.xmlsoap.org/wsdl/"
    xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" targetNamespace="urn:brivane-enlace">
  <wsdl:service name="QVEnlace"><wsdl:port name="QVEnlaceSoap" binding="QVEnlaceSoap">
    <soap:address location=")" +
         endpoint + R"(" /></wsdl:port></wsdl:service>
</wsdl:definitions>)";
}

std::string reply_envelope(const std::string& text) {
  return R"(<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body><QVWebServiceResponse xmlns="urn:brivane-enlace"><QVWebServiceResult>)" +
         text + "</QVWebServiceResult></QVWebServiceResponse></soap:Body></soap:Envelope>";
}

// The service: answers the description and every call, always the same.
struct Service {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::string base;

  Service() {
    server.set_keep_alive_max_count(1 << 30);
    server.set_keep_alive_timeout(60);
    server.set_tcp_nodelay(true);
    port = server.bind_to_any_port("127.0.0.1");
    base = "http://127.0.0.1:" + std::to_string(port);
    const std::string wsdl = wsdl_for(base + "/qvenlace.asmx");
    const std::string reply = reply_envelope(kReplyText);
    server.Get("/qvenlace.asmx", [wsdl](const httplib::Request&, httplib::Response& res) {
      res.set_content(wsdl, "text/xml; charset=utf-8");
    });
    server.Post("/qvenlace.asmx", [reply](const httplib::Request&, httplib::Response& res) {
      res.set_content(reply, "text/xml; charset=utf-8");
    });
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
  }
};

// A PlanRow of the chart workload: account i with its periods drawn from
// `rng` (opening and closing periods 0, as in a company's first year).
bench::PlanRow account(int i, std::mt19937& rng) {
  bench::PlanRow r;
  char code[16];
  std::snprintf(code, sizeof code, "%03d%07d", 100 + static_cast<int>(rng() % 900), i);
  r.cuenta = code;
  r.titulo = "Subcuenta " + std::to_string(i);
  r.nivel = "5";
  for (std::size_t p = 1; p <= 12; ++p) {
    r.debe[p] = static_cast<double>(rng() % 100000) / 100.0;
    r.haber[p] = static_cast<double>(rng() % 100000) / 100.0;
  }
  return r;
}

// An amount as the service writes it: "." as decimal point, no more
// decimals than it needs.
std::string amount_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

struct World {
  std::string dir;
  Service service;
  LinkState link;
  CURL* bare = nullptr;
  std::string envelope;     // the bare POST's body: the envelope ours sends
  curl_slist* headers = nullptr;
  std::string bare_reply;

  std::string chart_reply;  // the BUSCAR reply of kAccounts accounts
  sqlite3* db = nullptr;

  bench::RoundTimes ours, theirs;
};

size_t keep_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

World& world() {
  static World* w = [] {
    auto* x = new World;
    char tmpl[] = "/tmp/brivane-web-bench-XXXXXX";
    x->dir = ::mkdtemp(tmpl);
    ::setenv("XDG_CONFIG_HOME", (x->dir + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (x->dir + "/data").c_str(), 1);
    set_message_echo(false);

    // Ours: a link object as a login leaves it.
    LinkState& s = x->link;
    cliente_soap(s).initialise(x->service.base + "/qvenlace.asmx?wsdl");
    s.soap_iniciado = true;
    s.modo_web = true;
    s.id_sesion = "SESION1";
    s.archivo_empresa = "EMPRESA1";

    // The yardstick: the same envelope, the same headers, one handle.
    x->envelope = soap_request_envelope(
        "QVWebService", {{"documento", documento_peticion(s, "GETTOTAL", "AÑO", "", "")},
                         {"texto", s.soap_second_argument}});
    x->bare = curl_easy_init();
    x->headers = curl_slist_append(x->headers, "Content-Type: text/xml; charset=utf-8");
    x->headers = curl_slist_append(x->headers, "SOAPAction: \"urn:brivane-enlace/QVWebService\"");
    x->headers = curl_slist_append(x->headers, "Expect:");
    const std::string endpoint = cliente_soap(s).endpoint();
    curl_easy_setopt(x->bare, CURLOPT_URL, endpoint.c_str());
    curl_easy_setopt(x->bare, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(x->bare, CURLOPT_HTTPHEADER, x->headers);
    curl_easy_setopt(x->bare, CURLOPT_POSTFIELDS, x->envelope.data());
    curl_easy_setopt(x->bare, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(x->envelope.size()));
    curl_easy_setopt(x->bare, CURLOPT_WRITEFUNCTION, keep_body);
    curl_easy_setopt(x->bare, CURLOPT_WRITEDATA, &x->bare_reply);

    // The chart: the reply's header names fields 1, 2, 3, then field 12
    // followed by its fourteen repetitions, then field 13 the same way.
    std::string& reply = x->chart_reply;
    reply = "1\t2\t3\t12";
    for (int p = 1; p < 15; ++p) reply += '\t';
    reply += "\t13";
    for (int p = 1; p < 15; ++p) reply += '\t';
    reply += "\r\n";
    bench::check_sqlite(sqlite3_open((x->dir + "/chart.db").c_str(), &x->db), x->db, "open");
    bench::create_plan_table(x->db);
    sqlite3_stmt* ins = bench::prepare_plan_insert(x->db);
    std::mt19937 rng(7);
    for (int i = 0; i < kAccounts; ++i) {
      const bench::PlanRow r = account(i, rng);
      bench::insert_plan_row(x->db, ins, r);
      reply += r.cuenta + '\t' + r.titulo + '\t' + r.nivel;
      for (double v : r.debe) reply += '\t' + amount_text(v);
      for (double v : r.haber) reply += '\t' + amount_text(v);
      reply += "\r\n";
    }
    sqlite3_finalize(ins);
    bench::check_sqlite(sqlite3_exec(x->db, "COMMIT;", nullptr, nullptr, nullptr), x->db,
                        "commit");
    return x;
  }();
  return *w;
}

void fail(const std::string& what) {
  std::fprintf(stderr, "web_bench: %s\n", what.c_str());
  std::exit(1);
}

void BM_Call_Ours(benchmark::State& state) {
  World& w = world();
  const auto one = [&] {
    const std::string reply = enviar_peticion(w.link, "GETTOTAL", "AÑO");
    if (reply != kReplyText) fail("our call came back with \"" + reply + "\"");
  };
  for (int i = 0; i < kWarmUpCalls; ++i) one();  // the connection open, caches warm
  for (auto _ : state) {
    const double s = bench::seconds([&] {
      for (int i = 0; i < kCallsPerRound; ++i) one();
    });
    w.ours["call"].push_back(s / kCallsPerRound);
    state.counters["per_call_us"] = s / kCallsPerRound * 1e6;
  }
}

void BM_Call_BarePost(benchmark::State& state) {
  World& w = world();
  const auto one = [&] {
    w.bare_reply.clear();
    const CURLcode rc = curl_easy_perform(w.bare);
    if (rc != CURLE_OK) fail(std::string("the bare POST failed: ") + curl_easy_strerror(rc));
  };
  one();
  if (w.bare_reply != reply_envelope(kReplyText)) fail("the bare POST's reply differs");
  for (int i = 1; i < kWarmUpCalls; ++i) one();
  for (auto _ : state) {
    const double s = bench::seconds([&] {
      for (int i = 0; i < kCallsPerRound; ++i) one();
    });
    w.theirs["call"].push_back(s / kCallsPerRound);
    state.counters["per_call_us"] = s / kCallsPerRound * 1e6;
  }
}

void BM_Chart_Ours(benchmark::State& state) {
  World& w = world();
  CollectionRef out = Collection::create();
  decode_plan_reply(*out, w.chart_reply, 1);  // warm-up: the allocator's pages in use once
  for (auto _ : state) {
    const double s = bench::seconds([&] {
      out->clear();
      decode_plan_reply(*out, w.chart_reply, 1);
    });
    if (out->count() != kAccounts) fail("the decoder gave " + std::to_string(out->count()));
    w.ours["chart"].push_back(s);
    state.counters["accounts"] = out->count();
  }
}

void BM_Chart_SQLite(benchmark::State& state) {
  World& w = world();
  sqlite3_stmt* st = nullptr;
  bench::check_sqlite(sqlite3_prepare_v2(w.db, bench::kPlanColumns, -1, &st, nullptr), w.db,
                      "prepare");
  CollectionRef out = Collection::create();
  bench::plan_objects(st, *out);  // warm-up, as ours
  for (auto _ : state) {
    const double s = bench::seconds([&] { bench::plan_objects(st, *out); });
    if (out->count() != kAccounts) fail("SQLite gave " + std::to_string(out->count()));
    w.theirs["chart"].push_back(s);
    state.counters["accounts"] = out->count();
  }
  sqlite3_finalize(st);
}

void register_rounds(int rounds) {
  for (int round = 1; round <= rounds; ++round) {
    bench::register_round("BM_Call_Ours", round, BM_Call_Ours);
    bench::register_round("BM_Call_BarePost", round, BM_Call_BarePost);
  }
  for (int round = 1; round <= rounds; ++round) {
    bench::register_round("BM_Chart_Ours", round, BM_Chart_Ours);
    bench::register_round("BM_Chart_SQLite", round, BM_Chart_SQLite);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const int rounds = bench::rounds_from_env("WEB_BENCH_ROUNDS");
  const char* trim = std::getenv("WEB_BENCH_TRIM");
  const bool trimming = trim != nullptr && std::atoi(trim) == 1;
  if (!trimming) mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  register_rounds(rounds);
  std::fprintf(stderr, "building a chart reply of %d accounts and its SQLite table...\n",
               kAccounts);
  World& w = world();
  std::fprintf(stderr, "%d rounds of each workload...\n", rounds);
  benchmark::RunSpecifiedBenchmarks();

  std::printf("\n%-44s %12s %12s %7s\n", "workload", "ours", "yardstick", "ratio");
  struct Line {
    const char* name;
    const char* label;
    double scale;
    const char* unit;
  };
  const Line lines[] = {
      {"call", "GETTOTAL round trip vs bare libcurl POST", 1e6, "us/call"},
      {"chart", "100,000-account chart reply vs SQLite load", 1e3, "ms/load"},
  };
  for (const Line& l : lines) {
    const double a = bench::median_of(w.ours, l.name), b = bench::median_of(w.theirs, l.name);
    if (a <= 0 || b <= 0) continue;
    std::printf("%-44s %9.2f %s %9.2f %s %7.3f\n", l.label, a * l.scale, l.unit, b * l.scale,
                l.unit, a / b);
    bench::print_round_ratios(46, "  ratio, each round", w.ours, w.theirs, l.name);
  }
  std::printf(
      "\ntimes: the medians of %d rounds; a round of the call workload makes %d calls.\n"
      "call: ours = enviar_peticion (document, envelope, transport, reply envelope read);\n"
      "yardstick = the same envelope POSTed with a reused libcurl handle, reply not read.\n"
      "chart: ours = decode_plan_reply into PlanClass records; yardstick = SQLite reading\n"
      "the same rows from its table into the same records.\n"
      "allocator: heap trimming %s (WEB_BENCH_TRIM=1 for glibc's default).\n",
      rounds, kCallsPerRound, trimming ? "glibc's default" : "off for both sides");
  sqlite3_close(w.db);
  curl_easy_cleanup(w.bare);
  curl_slist_free_all(w.headers);
  w.link.cliente_soap.reset();
  w.service.server.stop();
  w.service.thread.join();
  std::error_code ec;
  std::filesystem::remove_all(w.dir, ec);
  benchmark::Shutdown();
  return 0;
}
