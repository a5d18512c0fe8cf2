// Every disk call of a workload refused in turn. For each workload (a
// posting with VAT, portfolio and analytic lines; a cancellation; a company
// creation; the installation; a reindex; a configuration write; a settings
// write) the calls it makes are counted by kind first (open, read, write,
// lock, rename, sync, size change); then, for every n and each fault (EIO,
// ENOSPC, EACCES, EINTR, a short transfer), the workload runs again on a
// fresh copy of the company with the n-th of those calls failing once.
// Each run must end in success or a clear automation error (nothing else
// thrown, no crash, no hang); once the disk is back, the next opening
// recovers the company, the books check is clean and every index file is
// sound; the workload's own outcome is whole or absent (a failed company
// creation or installation leaves nothing behind, a success was written).
//
// Bounded for ctest: every n for EIO, every BRIVANE_FAULT_STRIDE-th (7) n
// for the other faults, from a different first n for each; the
// installation (thousands of calls) every 16th n for EIO and every 112th
// for the others. With
// BRIVANE_FAULT_STRIDE=1 (scripts/faults) every n of every fault is walked;
// BRIVANE_FAULT_WORKLOAD names one workload to walk alone, BRIVANE_FAULT_AT
// one call to fail alone (a failing run names both).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "companies/descriptor.h"
#include "link/store_failures.h"
#include "platform/automation_error.h"
#include "platform/file_paths.h"
#include "platform/io_error.h"
#include "platform/settings_store.h"
#include "reliability/books_fixture.h"
#include "store/installation.h"
#include "store/settings.h"
#include "store/table_reader_keys.h"
#include "support/disk_faults.h"

namespace brivane {
namespace {

namespace fs = std::filesystem;
using testing_support::BooksFixture;
using testing_support::DiskFaults;

const std::set<DiskOp> kWalked = {DiskOp::Open,   DiskOp::Read, DiskOp::Write, DiskOp::Lock,
                                  DiskOp::Rename, DiskOp::Sync, DiskOp::Resize};

struct Fault {
  const char* name;
  int error;  // 0: a short transfer
};
const Fault kFaults[] = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"EINTR", EINTR}, {"short", 0}};

// What the run in progress is, for a crash or a hang to name it.
char g_current[256] = "";

extern "C" void name_the_run(int sig) {
  const char head[] = "\nfault walk: stopped by a signal during: ";
  (void)!::write(2, head, sizeof head - 1);
  (void)!::write(2, g_current, std::strlen(g_current));
  (void)!::write(2, "\n", 1);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Ends the process, naming the run, when one run takes longer than
// `limit`: a hang fails the test instead of stopping the suite.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit) : limit_(limit), thread_([this] { watch(); }) {}
  ~Watchdog() {
    done_ = true;
    thread_.join();
  }
  void started() { since_ = now(); }

 private:
  static std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void watch() {
    while (!done_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (now() - since_ > std::chrono::duration_cast<std::chrono::milliseconds>(limit_).count()) {
        std::fprintf(stderr, "\nfault walk: a run did not end in %lld s: %s\n",
                     static_cast<long long>(limit_.count()), g_current);
        std::_Exit(3);
      }
    }
  }
  std::chrono::seconds limit_;
  std::atomic<std::int64_t> since_{now()};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// How a run ended.
struct Outcome {
  bool ok = true;
  std::string error;  // the automation error's number and text
  std::string where;  // the file of the call that failed
};

class FaultWalk : public BooksFixture {
 protected:
  struct Workload {
    std::string name;
    std::function<void()> prepare;        // before the faults: builds what the run needs
    std::function<void()> run;            // under the faults: raises an AutomationError or succeeds
    std::function<void(const Outcome&)> verify;  // after the next opening
    // In ctest, the strides multiplied by this for a long workload (the
    // installation's thousands of calls); 1 when BRIVANE_FAULT_STRIDE is 1.
    std::uint64_t spread = 1;
  };

  static std::uint64_t stride() {
    const char* s = std::getenv("BRIVANE_FAULT_STRIDE");
    const long v = s != nullptr ? std::strtol(s, nullptr, 10) : 7;
    return v < 1 ? 1 : static_cast<std::uint64_t>(v);
  }

  Outcome attempt(const Workload& w) {
    Outcome o;
    try {
      w.run();
    } catch (const AutomationError& e) {
      o.ok = false;
      o.error = std::to_string(e.number()) + " " + e.description();
      EXPECT_NE(e.number(), 0u) << g_current;
    } catch (const std::exception& e) {
      ADD_FAILURE() << g_current << ": not an automation error: " << e.what();
      o.ok = false;
    }
    return o;
  }

  // Counts the workload's calls, then walks every fault over them.
  void walk(const Workload& w) {
    if (const char* only = std::getenv("BRIVANE_FAULT_WORKLOAD"); only != nullptr && w.name != only) {
      GTEST_SKIP() << "BRIVANE_FAULT_WORKLOAD=" << only;
    }
    const auto started = std::chrono::steady_clock::now();
    std::uint64_t total = 0;
    std::string counts;
    {
      restore();
      w.prepare();
      DiskFaults count(kWalked);
      count.only_under(root_.string());
      std::snprintf(g_current, sizeof g_current, "%s, counting", w.name.c_str());
      const Outcome o = attempt(w);
      ASSERT_TRUE(o.ok) << w.name << " fails without faults: " << o.error;
      total = count.calls();
      for (const auto& [op, label] : std::initializer_list<std::pair<DiskOp, const char*>>{
               {DiskOp::Open, "open"}, {DiskOp::Read, "read"}, {DiskOp::Write, "write"}, {DiskOp::Lock, "lock"},
               {DiskOp::Rename, "rename"}, {DiskOp::Sync, "sync"}, {DiskOp::Resize, "resize"}}) {
        counts += std::string(" ") + label + "=" + std::to_string(count.calls(op));
      }
    }
    close_all();
    reopen();
    w.verify(Outcome{});
    ASSERT_GT(total, 0u);

    Watchdog watchdog(std::chrono::seconds(60));
    std::uint64_t runs = 0, injected = 0, failed = 0;
    const std::uint64_t step = stride() == 1 ? 1 : stride() * w.spread;
    const std::uint64_t eio_step = stride() == 1 ? 1 : w.spread;
    const char* at = std::getenv("BRIVANE_FAULT_AT");  // one call alone: replays a failing run
    const std::uint64_t only_at = at != nullptr ? std::strtoull(at, nullptr, 10) : 0;
    for (std::size_t k = 0; k < std::size(kFaults) && !HasFatalFailure(); ++k) {
      const Fault& fault = kFaults[k];
      const std::uint64_t every = k == 0 ? eio_step : step;
      for (std::uint64_t n = 1 + (k * 3) % every; n <= total && !HasFatalFailure(); n += every) {
        if (only_at != 0 && n != only_at) continue;
        std::snprintf(g_current, sizeof g_current, "%s, %s at call %llu of %llu", w.name.c_str(), fault.name,
                      static_cast<unsigned long long>(n), static_cast<unsigned long long>(total));
        SCOPED_TRACE(g_current);
        restore();
        w.prepare();
        watchdog.started();
        Outcome o;
        {
          DiskFaults faults(kWalked);
          faults.only_under(root_.string());
          if (fault.error != 0) {
            faults.fail_at(n, fault.error);
          } else {
            faults.shorten_at(n);
          }
          o = attempt(w);
          injected += faults.failed() + faults.shortened();
          o.where = faults.first_failed_path();
        }
        ++runs;
        if (!o.ok) ++failed;
        // The disk is back: a new client opens the company.
        close_all();
        try {
          reopen();
        } catch (const AutomationError& e) {
          ADD_FAILURE() << "the next opening fails: " << e.description();
          continue;
        }
        for (const std::string& p : problems()) ADD_FAILURE() << p;
        w.verify(o);
        if (HasFailure()) {
          std::fprintf(stderr, "first failing run: %s, on %s (%s)\n", g_current, o.where.c_str(),
                       o.ok ? "succeeded" : o.error.c_str());
          return;
        }
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s: %llu calls (%s); %llu runs, %llu faults injected, %llu ended in an error, %.1f s\n",
                w.name.c_str(), static_cast<unsigned long long>(total), counts.c_str() + 1,
                static_cast<unsigned long long>(runs), static_cast<unsigned long long>(injected),
                static_cast<unsigned long long>(failed), seconds);
  }

  // Whole or absent: the records of entry `number` after a run.
  void expect_entry(const std::string& number, const std::vector<int>& whole, bool must_be_whole,
                    bool must_be_absent) {
    const std::vector<int> found = records_of(number);
    const std::vector<int> absent(whole.size(), 0);
    if (must_be_whole) {
      EXPECT_EQ(found, whole) << "entry " << number << " not whole after a success";
    } else if (must_be_absent) {
      EXPECT_EQ(found, absent) << "entry " << number << " not absent after an error";
    } else {
      EXPECT_TRUE(found == whole || found == absent) << "entry " << number << " half there";
    }
  }

  void SetUp() override {
    BooksFixture::SetUp();
    ::signal(SIGSEGV, name_the_run);
    ::signal(SIGBUS, name_the_run);
    ::signal(SIGABRT, name_the_run);
  }
  void TearDown() override {
    ::signal(SIGSEGV, SIG_DFL);
    ::signal(SIGBUS, SIG_DFL);
    ::signal(SIGABRT, SIG_DFL);
    BooksFixture::TearDown();
  }
};

TEST_F(FaultWalk, Posting) {
  walk({.name = "posting",
        .prepare = [&] { build_full_entry(); },
        .run = [&] { e_->call("GrabarAsiento"); },
        .verify =
            [&](const Outcome& o) {
              expect_entry("000007", {3, 1, 1, 1}, o.ok, !o.ok);
              expect_entry("000005", {3, 1, 0, 0}, true, false);
            }});
}

TEST_F(FaultWalk, Cancellation) {
  walk({.name = "cancellation",
        .prepare = [] {},
        .run = [&] { e_->call("AnularAsiento", {Variant("15/03/13"), Variant("000005")}); },
        .verify =
            [&](const Outcome& o) {
              const std::vector<int> whole = {3, 1, 0, 0};
              const std::vector<int> found = records_of("000005");
              if (o.ok) {
                EXPECT_EQ(found, std::vector<int>(4, 0)) << "entry still there after its cancellation";
              } else {
                EXPECT_EQ(found, whole) << "entry half cancelled after an error";
              }
            }});
}

TEST_F(FaultWalk, CompanyCreation) {
  std::map<std::string, std::string> before;
  walk({.name = "company creation",
        .prepare = [&] { before = files_under(root_ / "datos"); },
        .run =
            [&] {
              e_->call("CrearEmpresa", {Variant("Nueva"), Variant("13"), Variant("12000"), Variant("0010"),
                                        Variant("1"), Variant("01"), Variant(std::int32_t{2}),
                                        Variant(std::int32_t{0})});
            },
        .verify =
            [&](const Outcome& o) {
              const auto after = files_under(root_ / "datos");
              std::set<std::string> made;
              for (const auto& [name, bytes] : after) {
                if (before.count(name) == 0) made.insert(name);
              }
              // Files the opening itself makes (the unit's journal and lock
              // file) are not the creation's.
              std::set<std::string> created;
              for (const std::string& name : made) {
                if (!wildcard_match("*.BVJ", name) && !wildcard_match("*.BVL", name)) created.insert(name);
              }
              if (!o.ok) {
                EXPECT_TRUE(created.empty()) << "a failed creation left " << *created.begin();
                return;
              }
              // Whole: the descriptor, the chart and its index.
              std::string code;
              ASSERT_TRUE(created.count("Nueva.BVT")) << "no descriptor after a success";
              for (const std::string& name : created) {
                if (wildcard_match("PLANC??.BVD", name)) code = name.substr(5, 2);
              }
              ASSERT_FALSE(code.empty()) << "no chart after a success";
              EXPECT_TRUE(created.count("PLANC" + code + ".BVC"));
              EXPECT_EQ(leer_valor_config((root_ / "datos" / "Nueva.BVT").string(), "COMUN"), code);
            }});
}

TEST_F(FaultWalk, Installation) {
  std::map<std::string, std::string> settings_before;
  const fs::path program = root_ / "prog2", data = root_ / "datos2";
  walk({.name = "installation",
        .prepare = [&] { settings_before = files_under(root_ / "config"); },
        .run = [&] { raise_if_failed(install_reference(program.string(), data.string())); },
        .verify =
            [&](const Outcome& o) {
              if (!o.ok) {
                EXPECT_FALSE(fs::exists(program)) << "a failed installation left the program folder";
                EXPECT_FALSE(fs::exists(data)) << "a failed installation left the data folder";
                auto now = files_under(root_ / "config");
                now.erase("VKD/settings.lock");
                settings_before.erase("VKD/settings.lock");
                EXPECT_EQ(now, settings_before) << "a failed installation changed the settings";
                return;
              }
              EXPECT_EQ(LeerAjusteTexto("Directory"), program.string() + "/");
              for (const char* f : {"PLANC.BVA", "IVA03.BVF", "Moneda.bvf", "PLANC02.BVD", "PLANC02.BVC"}) {
                EXPECT_TRUE(fs::exists(program / f)) << f;
              }
            },
        .spread = 16});
}

TEST_F(FaultWalk, Reindex) {
  std::shared_ptr<TableDefinition> def;
  std::string data, index;
  walk({.name = "reindex",
        .prepare =
            [&] {
              abrir();
              def = std::make_shared<TableDefinition>(value_or_raise(Tabla(TableNo{tabla::kApuntes}))->def);
              cerrar();
              data = s().company_place().data_file("EXTRA");
              index = s().company_place().table_base("EXTRA") + ".BVC";
            },
        .run =
            [&] {
              const std::int16_t status = process_index_engine().reindex_file(index, make_rebuild_source(def, data));
              if (status != 0) raise_io(EIO, "reindex (status " + std::to_string(status) + ")", index);
            },
        .verify = [&](const Outcome&) { expect_entry("000005", {3, 1, 0, 0}, true, false); }});
}

TEST_F(FaultWalk, ConfigurationWrite) {
  std::string before;
  walk({.name = "configuration write",
        .prepare = [&] { before = leer_valor_config(descriptor_, "EFECTOS1"); },
        .run = [&] { e_->let("Config", {Variant("EFECTOS1"), Variant("Remesas nuevas")}); },
        .verify =
            [&](const Outcome& o) {
              const std::string now = leer_valor_config(descriptor_, "EFECTOS1");
              if (o.ok) {
                EXPECT_EQ(now.substr(0, 14), "Remesas nuevas") << "a success that did not write";
              } else {
                EXPECT_EQ(now, before) << "a failed write changed the field";
              }
            }});
}

TEST_F(FaultWalk, SettingsWrite) {
  walk({.name = "settings write",
        .prepare = [] {},
        .run =
            [&] {
              if (!write_setting(settings_key(kDefaultApplication, kDefaultSection), "Aviso", "Revisar IVA")) {
                raise_platform(PlatformError::PathFileAccess, "settings store: Aviso");
              }
            },
        .verify =
            [&](const Outcome& o) {
              const std::string now = LeerAjusteTexto("Aviso");
              EXPECT_EQ(now, o.ok ? "Revisar IVA" : "") << "the setting after the write";
              EXPECT_FALSE(LeerAjusteTexto("DATOS_DIR").empty()) << "the other settings lost";
            }});
}

}  // namespace
}  // namespace brivane
