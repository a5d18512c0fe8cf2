// Record layer: reading the journal table record by record with
// LeerRegistro, and writing single period totals of the chart with
// GrabarCampo. Counters: records per second and heap allocations per
// record read (decoding reuses the slots sized at opening, so it is 0).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "platform/message_log.h"
#include "store/layouts.h"
#include "store/record_codec.h"
#include "store/record_file.h"
#include "store/server_state.h"
#include "store/settings_startup.h"
#include "link/store_failures.h"

// Every heap allocation of the process is counted (the replaced global
// operator new/delete pair forwards to malloc/free).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Counts every call to the replaced global operator new. Relaxed ordering is enough because the
// benchmark reads it from one thread, before and after its read loop.
std::atomic<std::uint64_t> g_allocations{0};
}

// A zero-size request is passed to malloc as 1 byte, so a valid allocation never yields a null
// pointer that would wrongly throw bad_alloc. Each call, even a zero-size one, bumps the counter
// once.
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Both deletes must pair with the malloc in operator new, so they go straight to free; the sized
// form ignores the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace brivane {
namespace {

// Each timed iteration of BM_LeerRegistroExtra reads all of these journal records, numbered 1 to
// kExtraRecords.
constexpr std::int32_t kExtraRecords = 1'000'000;
constexpr std::int32_t kChartRecords = 10'000;

struct Setup {
  std::filesystem::path root;
  // The XDG variables are pointed into the temporary root before InicioServidor, so startup reads
  // and writes its settings there. The .BVA definitions must exist in the program folder before
  // AbrirTabla opens EXTRA as table 2 and PLANC as table 1.
  Setup() {
    char tmpl[] = "/tmp/brivane-records-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    root = tmpl;
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "share").c_str(), 1);
    set_message_echo(false);
    InicioServidor();
    ServerState& s = server_state();
    s.carpeta_programa = root.string() + "/";
    const CompanyPlace company{.folder = root.string() + "/", .code = "01"};
    for (const char* t : {"EXTRA", "PLANC"}) {
      std::string bytes = definition_bytes(*find_layout(t));
      FILE* f = std::fopen((root / (std::string(t) + ".BVA")).c_str(), "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    raise_if_failed(AbrirTabla(company, TableNo{2}, "EXTRA"));
    raise_if_failed(AbrirTabla(company, TableNo{1}, "PLANC"));
    // Journal rows: the account cycles through 1000 values, three consecutive records share an
    // entry number, and slot 10 copies the amount in slot 6.
    fill(2, kExtraRecords, [](Slots& v, std::int32_t r) {
      v[1] = "C40115";
      v[2] = "430000" + std::to_string(r % 1000);
      v[3] = std::to_string(100000 + r / 3);
      v[4] = "Factura " + std::to_string(r);
      v[5].assign(1, (r % 2) ? '1' : '2');
      v[6] = std::to_string(r % 10000) + ".25";
      v[9].assign(1, '1');
      v[10] = v[6];
    });
    fill(1, kChartRecords, [](Slots& v, std::int32_t r) {
      v[1] = std::to_string(4300000000LL + r);
      v[2] = "Cliente " + std::to_string(r);
    });
  }
  // Writes `count` records straight into the record file (the index is not
  // needed to read them back by number).
  template <class Fill>
  static void fill(int n, std::int32_t count, Fill&& f) {
    const TableDefinition& def = value_or_raise(Tabla(TableNo{n}))->def;
    Slots slots;
    std::string rec, chunk;
    for (std::int32_t r = 1; r <= count; ++r) {
      prepare_slots(def, slots);
      for (int p = 1; p <= def.field_count(); ++p) {
        // Non-text fields start as "0", so any field the filler leaves alone still encodes as a
        // number.
        if (def.field(FieldNo{p}).kind != FieldKind::Text) slots[static_cast<std::size_t>(p)].assign(1, '0');
      }
      f(slots, r);
      encode_record(def, slots, rec);
      chunk += rec;
      // Flushes at 4 MiB or on the last record. A record r ends at r * record_length, so a chunk
      // holding records 1 to 3 of 100 bytes is written at 300 - 300 = 0, which puts record r at (r
      // - 1) * record_length.
      if (chunk.size() > (1u << 22) || r == count) {
        std::uint64_t at = static_cast<std::uint64_t>(r) * def.record_length - chunk.size();
        server_state().numbered_files.write_at(value_or_raise(Tabla(TableNo{n}))->numero_archivo, at, chunk.data(), chunk.size());
        chunk.clear();
      }
    }
  }
  // The numbered files are closed before the root is removed.
  ~Setup() {
    server_state().numbered_files.close_all();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

// The function-local static builds the tables once, on first use, for both benchmarks.
Setup& setup() {
  static Setup s;
  return s;
}

void BM_LeerRegistroExtra(benchmark::State& state) {
  setup();
  std::uint64_t allocations = 0, records = 0;
  for (auto _ : state) {
    // Only allocations made inside the read loop are counted, so the setup cost is excluded.
    std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
    for (std::int32_t r = 1; r <= kExtraRecords; ++r) raise_if_failed(LeerRegistro(TableNo{2}, RecordNo{r}));
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    records += kExtraRecords;
    // Keeps the decoded amount of the last record alive so the reads are not optimised away.
    benchmark::DoNotOptimize(value_or_raise(Campo(TableNo{2}, FieldNo{6}))->data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(records));
  // An inverted rate turns the record count into time per record.
  state.counters["ns_per_record"] = benchmark::Counter(
      static_cast<double>(records), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_record"] =
      static_cast<double>(allocations) / static_cast<double>(records ? records : 1);
}
BENCHMARK(BM_LeerRegistroExtra)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GrabarCampoTotal(benchmark::State& state) {
  setup();
  // PLANC position 12 plus the month, 1 to 12, gives the field that is written.
  const int debe = value_or_raise(Tabla(TableNo{1}))->def.position_of(12);
  std::uint64_t records = 0;
  std::int32_t r = 0;
  int month = 1;
  for (auto _ : state) {
    // Records cycle from 1 to kChartRecords. After each full pass the month advances and wraps
    // with month % 12 + 1, so 12 becomes 1. The first pass writes month 1.
    if (++r > kChartRecords) {
      r = 1;
      month = month % 12 + 1;
    }
    raise_if_failed(GrabarCampo(TableNo{1}, RecordNo{r}, FieldNo{debe + month}, " 1250.75"));
    ++records;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(records));
  state.counters["ns_per_record"] = benchmark::Counter(
      static_cast<double>(records), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GrabarCampoTotal);

}  // namespace
}  // namespace brivane

BENCHMARK_MAIN();
