// Postings and cancellations killed at random instants, stopped at every
// write, and posted and cancelled by two and four processes at once: after every kill
// the next opening of the company finds each entry whole or absent (its
// three lines and its VAT record together), the totals agreeing with the
// lines, and every index file sound.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>
#include <string>
#include <thread>

#include "entries/books_check.h"
#include "entries/posting_fixture.h"
#include "store/index_file.h"
#include "store/settings.h"
#include "store/write_unit.h"
#include "link/store_failures.h"

namespace brivane {
namespace {

using testing_support::PostingFixture;
constexpr int kE = tabla::kApuntes, kV = tabla::kIva;

class PostingKill : public PostingFixture {
 protected:
  // Posts entries of three lines and a VAT record, cancelling every third
  // one, until killed. Runs in the child.
  [[noreturn]] void post_forever() {
    set_message_echo(false);
    for (int i = 0;; ++i) {
      e_->let("Número", {Variant("")});
      const std::string number = s().numero_trabajo;
      apunte("4300001", 1, 121);
      apunte("7000001", 2, 100);
      apunte("4770000", 2, 21);
      iva("F-" + number, "01", 100, 121);
      if (grabar()) _exit(3);
      if (i % 3 == 2) {
        try {
          e_->call("AnularAsiento", {Variant("15/03/13"), Variant(number)});
        } catch (const AutomationError&) {
          _exit(4);
        }
      }
    }
  }

  // Live records of table n by the value of field k (tables open).
  static std::map<std::string, int> count_by(int n, int k) {
    std::map<std::string, int> out;
    for (std::int32_t r = 1; r <= value_or_raise(RegistrosTabla(TableNo{n})); ++r) {
      raise_if_failed(LeerRegistro(TableNo{n}, RecordNo{r}));
      const auto& b = value_or_raise(Tabla(TableNo{n}))->buffer;
      if (!RegistroAnulado(std::string_view(b.data(), b.size()))) ++out[f(n, value_or_raise(Tabla(TableNo{n}))->slots, k)];
    }
    return out;
  }

  std::vector<std::string> index_problems() const {
    std::vector<std::string> out;
    for (const auto& p : std::filesystem::recursive_directory_iterator(root_ / "datos")) {
      const std::string path = p.path().string();
      if (path.size() < 4 || path.substr(path.size() - 4) != ".BVC") continue;
      for (const std::string& problem : integrity_check(path).problems) out.push_back(path + ": " + problem);
    }
    return out;
  }
};

TEST_F(PostingKill, EveryEntryIsWholeOrAbsentAfterAKill) {
  constexpr int kKills = 50;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::mt19937 rng(static_cast<unsigned>(::getpid()));
  int kills = 0, recovered = 0;
  cerrar_tablas(s(), false);
  for (; kills < kKills && std::chrono::steady_clock::now() < deadline; ++kills) {
    SCOPED_TRACE("kill " + std::to_string(kills + 1));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) post_forever();
    std::this_thread::sleep_for(std::chrono::microseconds(
        std::uniform_int_distribution<int>(2000, 40000)(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << WEXITSTATUS(status);

    // The next opener rolls back what the killed unit left.
    if (recover_company(s().carpeta_empresa, s().codigo_empresa)) ++recovered;
    abrir();
    const auto lines = count_by(kE, 3);
    const auto vat = count_by(kV, 8);
    for (const auto& [number, n] : lines) {
      EXPECT_EQ(n, 3) << "entry " << number << " has " << n << " of its 3 lines";
      EXPECT_EQ(vat.count(number) ? vat.at(number) : 0, 1) << "entry " << number << " without its VAT record";
    }
    for (const auto& [number, n] : vat) EXPECT_EQ(lines.count(number), 1u) << "VAT record of no entry " << number;
    const auto problems = comprobar_libros(s().archivo_empresa);
    for (std::size_t i = 0; i < problems.size() && i < 5; ++i) ADD_FAILURE() << problems[i];
    cerrar();
    for (const auto& p : index_problems()) ADD_FAILURE() << p;
    if (HasFailure()) break;
  }
  EXPECT_GE(kills, 20) << "too few kills in the time allowed";
  // Most kills land inside a unit: the journal was there to roll back.
  EXPECT_GT(recovered, 0);
  std::printf("%d kills, %d units rolled back\n", kills, recovered);
}

// Two and four processes posting entries with VAT and analytic lines into
// one company at once, each cancelling every third entry of its own: one
// unit at a time writes, so no entry number is drawn twice, no two live
// VAT records share their series and order number, no analytic number
// belongs to two entries, every entry left is whole, and the books agree.
TEST_F(PostingKill, ConcurrentWritersPostAndCancelWithoutSharingANumber) {
  cuenta("6000001", "1");
  for (const int writers : {2, 4}) {
    SCOPED_TRACE(std::to_string(writers) + " writers");
    constexpr int kEach = 30;
    cerrar_tablas(s(), false);
    std::vector<pid_t> kids;
    std::vector<int> pipes;
    for (int k = 0; k < writers; ++k) {
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(fds[0]);
        set_message_echo(false);
        for (int i = 0; i < kEach; ++i) {
          e_->let("Número", {Variant("")});
          const std::string number = s().numero_trabajo;
          // Each drawn number, reported before the posting.
          const std::string line = number + "\n";
          if (::write(fds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(5);
          apunte("4300001", 1, 161);
          apunte("7000001", 2, 100);
          apunte("4770000", 2, 21);
          apunte("6000001", 2, 40);
          iva("F-" + std::to_string(writers) + "-" + std::to_string(k) + "-" + std::to_string(i), "01", 100, 121);
          analitica("6000001", "CC01", 25);
          analitica("6000001", "CC02", 15);
          if (grabar()) _exit(3);
          if (i % 3 == 2) {
            try {
              e_->call("AnularAsiento", {Variant("15/03/13"), Variant(number)});
            } catch (const AutomationError&) {
              _exit(4);
            }
          }
        }
        _exit(0);
      }
      ::close(fds[1]);
      kids.push_back(child);
      pipes.push_back(fds[0]);
    }
    std::map<std::string, int> drawn;
    for (int fd : pipes) {
      std::string text;
      char buf[512];
      for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
      ::close(fd);
      for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
        ++drawn[text.substr(at, nl - at)];
      }
    }
    for (pid_t child : kids) {
      int status = 0;
      ::waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed: " << status;
    }
    for (const auto& [number, n] : drawn) EXPECT_EQ(n, 1) << "entry number " << number << " drawn " << n << " times";

    abrir();
    std::map<std::string, int> orders;
    std::map<std::string, std::set<std::string>> analytic_entries;
    for (std::int32_t r = 1; r <= value_or_raise(RegistrosTabla(TableNo{kV})); ++r) {
      raise_if_failed(LeerRegistro(TableNo{kV}, RecordNo{r}));
      const auto& b = value_or_raise(Tabla(TableNo{kV}))->buffer;
      if (RegistroAnulado(std::string_view(b.data(), b.size()))) continue;
      ++orders[f(kV, value_or_raise(Tabla(TableNo{kV}))->slots, 10) + "/" + f(kV, value_or_raise(Tabla(TableNo{kV}))->slots, 12)];
    }
    for (std::int32_t r = 1; r <= value_or_raise(RegistrosTabla(TableNo{kE})); ++r) {
      raise_if_failed(LeerRegistro(TableNo{kE}, RecordNo{r}));
      const auto& b = value_or_raise(Tabla(TableNo{kE}))->buffer;
      if (RegistroAnulado(std::string_view(b.data(), b.size()))) continue;
      const std::string analytic = f(kE, value_or_raise(Tabla(TableNo{kE}))->slots, 18);
      if (!analytic.empty()) analytic_entries[analytic].insert(f(kE, value_or_raise(Tabla(TableNo{kE}))->slots, 3));
    }
    for (const auto& [order, n] : orders) EXPECT_EQ(n, 1) << "order number " << order << " held by " << n << " records";
    for (const auto& [analytic, entries] : analytic_entries) {
      EXPECT_EQ(entries.size(), 1u) << "analytic number " << analytic << " in " << entries.size() << " entries";
    }
    const auto lines = count_by(kE, 3);
    const auto vat = count_by(kV, 8);
    // This round's entries: two of every three are left, whole.
    int left = 0;
    for (const auto& [number, n] : drawn) {
      if (!lines.count(number)) continue;
      ++left;
      EXPECT_EQ(lines.at(number), 4) << "entry " << number;
      EXPECT_EQ(vat.count(number) ? vat.at(number) : 0, 1) << "entry " << number << " without its VAT record";
    }
    EXPECT_EQ(left, writers * kEach * 2 / 3);
    EXPECT_EQ(analytic_entries.size(), lines.size()) << "an entry left without its analytic number, or one with two";
    for (const auto& p : comprobar_libros(s().archivo_empresa)) ADD_FAILURE() << p;
    for (const auto& p : comprobar_asientos()) ADD_FAILURE() << p;
    cerrar();
    for (const auto& p : index_problems()) ADD_FAILURE() << p;
    if (HasFailure()) break;
  }
}

// Stops the process at the n-th write or size change (counted from its
// installation), before it happens: a crash at a known point.
class StopAtWrite : public DiskHooks {
 public:
  explicit StopAtWrite(std::uint64_t n) : n_(n) { set_disk_hooks(this); }
  int before(DiskCall& call) override {
    if ((call.op == DiskOp::Write || call.op == DiskOp::Resize) && ++seen_ == n_) _exit(0);
    return 0;
  }

 private:
  std::uint64_t n_, seen_ = 0;
};

// Counts the writes and size changes of what runs while it is installed.
class CountWrites : public DiskHooks {
 public:
  CountWrites() { previous_ = set_disk_hooks(this); }
  ~CountWrites() override { set_disk_hooks(previous_); }
  int before(DiskCall& call) override {
    if (call.op == DiskOp::Write || call.op == DiskOp::Resize) ++count;
    return 0;
  }
  std::uint64_t count = 0;

 private:
  DiskHooks* previous_ = nullptr;
};

// Every write of a posting with VAT, portfolio and analytic lines, and of
// its cancellation, as the point where the writer stops: after recovery
// the entry is whole or absent and the books agree.
TEST_F(PostingKill, AStopAtEveryWriteLeavesTheEntryWholeOrAbsent) {
  cuenta("6000001", "1");
  auto rich = [&] {
    apunte("4300001", 1, 161);
    apunte("7000001", 2, 100);
    apunte("4770000", 2, 21);
    apunte("6000001", 2, 40);
    iva("F-7", "01", 100, 121);
    e_->call("AñadirCartera", {Variant("30/04/13"), Variant("4300001"), Variant("CARTERA"), Variant(""),
                               Variant(161.0)});
    analitica("6000001", "CC01", 25);
    analitica("6000001", "CC02", 15);
  };
  auto cancel = [&] { e_->call("AnularAsiento", {Variant("15/03/13"), Variant("000007")}); };
  // The writes of each, measured once: the bound of the walk (the first
  // posting of a company writes more than later ones: summary accounts,
  // index pages).
  std::uint64_t post_writes = 0, cancel_writes = 0;
  {
    CountWrites c;
    rich();
    ASSERT_EQ(numero(grabar()), 0u);
    post_writes = c.count;
  }
  {
    CountWrites c;
    cancel();
    cancel_writes = c.count;
  }
  ASSERT_GT(post_writes, 10u);
  ASSERT_GT(cancel_writes, 5u);
  std::uint64_t walked_post = 0, walked_cancel = 0;

  auto check = [&](const char* what, std::uint64_t n, int lines_if_whole) {
    SCOPED_TRACE(std::string(what) + " stopped before write " + std::to_string(n));
    recover_company(s().carpeta_empresa, s().codigo_empresa);
    abrir();
    const auto lines = count_by(kE, 3);
    const int have = lines.count("000007") ? lines.at("000007") : 0;
    EXPECT_TRUE(have == 0 || have == lines_if_whole) << have << " lines of entry 000007";
    for (const auto& p : comprobar_libros(s().archivo_empresa)) ADD_FAILURE() << p;
    cerrar();
    for (const auto& p : index_problems()) ADD_FAILURE() << p;
  };
  for (std::uint64_t n = 1; n <= post_writes && !HasFailure(); ++n) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      set_message_echo(false);
      StopAtWrite stop(n);
      rich();
      grabar();
      _exit(1);  // not stopped: the unit made fewer writes
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 1) {  // finished before write n: every point was walked
      EXPECT_GT(n, 20u) << "the posting made far fewer writes than the first one";
      break;
    }
    check("posting", n, 4);
    walked_post = n;
  }
  // The entry posted whole (by the walk's last child, which was not
  // stopped, or here), then its cancellation stopped at every write.
  abrir();
  const bool posted = count_by(kE, 3).count("000007") != 0;
  cerrar();
  if (!posted) {
    rich();
    ASSERT_EQ(numero(grabar()), 0u);
  }
  for (std::uint64_t n = 1; n <= cancel_writes && !HasFailure(); ++n) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      set_message_echo(false);
      StopAtWrite stop(n);
      cancel();
      _exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 1) {
      EXPECT_GT(n, 10u) << "the cancellation made far fewer writes than the first one";
      break;
    }
    check("cancellation", n, 4);
    walked_cancel = n;
  }
  std::printf("stopped at %llu points of the posting, %llu of the cancellation\n",
              static_cast<unsigned long long>(walked_post), static_cast<unsigned long long>(walked_cancel));
}

// Records the writes and syncs of what runs while it is installed, with
// the file each went to. A write to a record file while a durable unit
// holds its writes stays in the unit's memory: not recorded.
class SyncOrder : public DiskHooks {
 public:
  SyncOrder() { previous_ = set_disk_hooks(this); }
  ~SyncOrder() override { set_disk_hooks(previous_); }
  int before(DiskCall& call) override {
    if (call.op == DiskOp::Write || call.op == DiskOp::Sync) {
      const std::string path = disk::fd_path(call.fd);
      const auto slash = path.find_last_of('/');
      const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
      const bool held = call.op == DiskOp::Write && disk::holding_writes() && name.find(".BVD") != std::string::npos;
      if (!held) seen.emplace_back(call.op, name);
    }
    return 0;
  }
  std::vector<std::pair<DiskOp, std::string>> seen;

 private:
  DiskHooks* previous_ = nullptr;
};

// "SINCRONIZAR": the journal is on the disk before the first change to a
// record or index file, every changed file before the unit is made final,
// and that last step synced too; a constant of syncs beside one per
// changed file. Without it a unit syncs nothing. (The durable posting
// follows another in the process: its unit names the index files that one
// changed up front, and syncs them before anything is written.)
TEST_F(PostingKill, DurableUnitsSyncTheJournalFirstAndTheFilesBeforeTheEnd) {
  auto post = [&] {
    SyncOrder order;
    apunte("4300001", 1, 121);
    apunte("7000001", 2, 100);
    apunte("4770000", 2, 21);
    iva("F-1", "01", 100, 121);
    EXPECT_EQ(numero(grabar()), 0u);
    return order.seen;
  };
  for (const auto& [op, file] : post()) EXPECT_NE(op, DiskOp::Sync) << file << " synced without the setting";

  GuardarAjuste("SINCRONIZAR", "Verdadero");
  s().numero_trabajo = "000008";
  const auto seen = post();
  GuardarAjuste("SINCRONIZAR", "Falso");
  const auto is_journal = [](const std::string& f) { return f.find(".BVJ") != std::string::npos; };
  std::size_t last_write = 0, last_sync = 0, syncs = 0;
  std::set<std::string> written, synced_after;
  bool journal_synced = false, records_written = false;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const auto& [op, file] = seen[i];
    if (op == DiskOp::Write && !is_journal(file)) {
      EXPECT_TRUE(journal_synced) << file << " changed before the journal was on the disk";
      last_write = i;
      written.insert(file);
      if (file.find(".BVD") != std::string::npos) records_written = true;
    }
    if (op == DiskOp::Sync) {
      last_sync = i;
      ++syncs;
      if (is_journal(file)) journal_synced = true;
    }
  }
  ASSERT_TRUE(records_written) << "no record file written";
  for (std::size_t i = last_write + 1; i < seen.size(); ++i) {
    if (seen[i].first == DiskOp::Sync) synced_after.insert(seen[i].second);
  }
  for (const std::string& f : written) EXPECT_EQ(synced_after.count(f), 1u) << f << " not synced before the end";
  EXPECT_TRUE(is_journal(seen[last_sync].second)) << "the unit's end is not the last thing synced";
  EXPECT_LE(syncs, written.size() + 3) << "more than three syncs beside one per changed file";
}

}  // namespace
}  // namespace brivane
