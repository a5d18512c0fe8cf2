// Simulated machine stops (support/power_loss.h) at random points of a
// run of units: two postings with VAT, portfolio and analytic lines and the
// cancellation of an entry posted before. Each run is a child process; at
// the stop its hooks write the data folder as the disk could hold it (pages
// written since their file's last sync lost, written or torn at random) and
// end it; the parent puts that image in place and opens the company again
// (a unit left open is rolled back there).
//
// Durable units ("SINCRONIZAR"): no unit that returned success is lost,
// every other is whole or absent, the books check is clean and every index
// sound, over hundreds of seeded stops (BRIVANE_POWER_STOPS, 240, in four
// parts; the seed of a failing stop is printed, BRIVANE_POWER_SEED replays
// one).
// Without durability nothing is synced and a stop may keep any part of a
// unit's pages and of its journal: the books check must find every stop
// that leaves an entry's journal lines in part or an analytic line without
// its journal line; the stops that lose only a portfolio item, a VAT record
// or analytic lines of an entry are counted (nothing in the books tells
// them from an entry posted without them).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "reliability/books_fixture.h"
#include "store/settings.h"
#include "support/power_loss.h"

namespace brivane {
namespace {

namespace fs = std::filesystem;
using testing_support::BooksFixture;
using testing_support::PowerLoss;

constexpr std::uint64_t kNoStop = ~std::uint64_t{0};
constexpr int kParts = 4;  // the stops shared out among this many tests

class PowerLossTest : public BooksFixture, public ::testing::WithParamInterface<int> {
 protected:
  void TearDown() override {
    GuardarAjuste("SINCRONIZAR", "Falso");
    BooksFixture::TearDown();
  }

  fs::path image() const { return root_.parent_path() / (root_.filename().string() + "_stop"); }

  // What a child reports: the calls it made and the units that returned.
  struct Run {
    int status = -1;        // the child's exit status (5: stopped)
    std::uint64_t calls = 0;
    std::string returned;   // one letter per unit that returned success: 'a', 'b', 'c'
  };

  // Posts entry 000008, then 000009, then cancels 000005, in a child
  // under a PowerLoss stopping at call `stop_at` (kNoStop: after the
  // last unit).
  Run run_in_child(std::uint64_t stop_at, std::uint64_t seed) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipe_fds[0]);
      set_message_echo(false);
      auto say = [&](const std::string& text) { (void)!::write(pipe_fds[1], text.data(), text.size()); };
      PowerLoss loss(root_ / "datos", image(), stop_at, seed);
      auto unit = [&](char letter, const std::function<void()>& body) {
        try {
          body();
          say(std::string(1, letter));
        } catch (const AutomationError&) {
        }
      };
      unit('a', [&] {
        build_entry("000008");
        e_->call("GrabarAsiento");
      });
      unit('b', [&] {
        build_entry("000009");
        e_->call("GrabarAsiento");
      });
      unit('c', [&] { e_->call("AnularAsiento", {Variant("15/03/13"), Variant("000005")}); });
      say("#" + std::to_string(loss.calls()));
      loss.stop();
    }
    ::close(pipe_fds[1]);
    Run r;
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::size_t hash = out.find('#');
    r.returned = out.substr(0, hash);
    if (hash != std::string::npos) r.calls = std::strtoull(out.c_str() + hash + 1, nullptr, 10);
    return r;
  }

  void build_entry(const std::string& number) {
    s().numero_trabajo = number;
    apunte("4300001", 1, 242);
    apunte("7000001", 2, 200);
    apunte("4770000", 2, 42);
    iva("F-" + number, "01", 200, 242);
    e_->call("AñadirCartera", {Variant("30/04/13"), Variant("4300001"), Variant("CARTERA"), Variant(""),
                               Variant(242.0)});
    analitica("7000001", "CC1", 200);
  }

  // The image in place of the data folder, and the company opened again.
  void restart_from_image() {
    close_all();
    fs::remove_all(root_ / "datos");
    copy_tree(image(), root_ / "datos");
    reopen();
  }

  // Each unit whole, absent, or neither ("half"), as the next opening
  // finds the books.
  std::map<char, std::string> units() {
    std::map<char, std::string> out;
    auto judge = [](const std::vector<int>& found, const std::vector<int>& whole) {
      if (found == whole) return "whole";
      if (found == std::vector<int>(whole.size(), 0)) return "absent";
      return "half";
    };
    out['a'] = judge(records_of("000008"), {3, 1, 1, 1});
    out['b'] = judge(records_of("000009"), {3, 1, 1, 1});
    // The cancellation is whole when entry 000005 is absent.
    const std::string base = judge(records_of("000005"), {3, 1, 0, 0});
    out['c'] = base == "whole" ? "absent" : base == "absent" ? "whole" : "half";
    return out;
  }

  // The stops this part makes: the seeds 1 to BRIVANE_POWER_STOPS (240)
  // shared out among the kParts parts (ctest runs them side by side), or
  // the one of BRIVANE_POWER_SEED alone (in part 0).
  static std::vector<std::uint64_t> seeds() {
    if (const char* one = std::getenv("BRIVANE_POWER_SEED")) {
      if (GetParam() != 0) return {};
      return {std::strtoull(one, nullptr, 10)};
    }
    const char* n = std::getenv("BRIVANE_POWER_STOPS");
    const std::uint64_t count = n != nullptr ? std::strtoull(n, nullptr, 10) : 240;
    std::vector<std::uint64_t> out;
    for (std::uint64_t i = 1 + static_cast<std::uint64_t>(GetParam()); i <= count; i += kParts) out.push_back(i);
    return out;
  }

  // How many writes, size changes and syncs the run makes.
  std::uint64_t count_calls() {
    restore();
    const Run r = run_in_child(kNoStop, 0);
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.returned, "abc") << "the units fail without a stop";
    return r.calls;
  }

  // The kind of a finding of problems(), for the summary.
  static std::string kind_of(const std::string& finding) {
    if (finding.rfind("damaged: ", 0) == 0) return "a table refused at its opening as damaged";
    if (finding.find(".BVC: ") != std::string::npos) return "an index file damaged";
    if (finding.rfind("table 1 ", 0) == 0) return "an account's period total off its lines";
    if (finding.rfind("table 8 ", 0) == 0) return "a cost centre's period total off its lines";
    if (finding.rfind("CARGOSA", 0) == 0 || finding.rfind("ABONOSA", 0) == 0) return "a company total off its lines";
    if (finding.rfind("entry ", 0) == 0) return "an entry that does not balance";
    if (finding.rfind("VAT book", 0) == 0) return "a VAT-book order number twice";
    return finding;
  }

  // The stop of `seed`: its point among `total` calls.
  static std::uint64_t stop_point(std::uint64_t seed, std::uint64_t total) {
    std::mt19937_64 g(seed * 0x9E3779B97F4A7C15ull);
    return 1 + g() % total;
  }

  static std::string replay_note(std::uint64_t seed, std::uint64_t at, std::uint64_t total) {
    return "seed " + std::to_string(seed) + ", stop at call " + std::to_string(at) + " of " +
           std::to_string(total) + " (BRIVANE_POWER_SEED=" + std::to_string(seed) + " replays it)";
  }

  // One simulated stop: the books put back as they were before the run, the
  // child run up to call `at`, the machine started again from what the disk
  // kept and the company opened.
  void stop_and_restart(std::uint64_t seed, std::uint64_t at, Run& r) {
    restore();
    r = run_in_child(at, seed);
    ASSERT_EQ(r.status, 5) << "the child did not stop where it should";
    restart_from_image();
  }
};

TEST_P(PowerLossTest, DurableUnitsThatReturnedAreKept) {
  GuardarAjuste("SINCRONIZAR", "Verdadero");
  close_all();
  fs::remove_all(pristine_);
  copy_tree(root_, pristine_);  // the setting belongs to every run
  reopen();
  const std::uint64_t total = count_calls();
  ASSERT_GT(total, 10u);
  std::uint64_t stops = 0;
  for (std::uint64_t seed : seeds()) {
    const std::uint64_t at = stop_point(seed, total);
    SCOPED_TRACE(replay_note(seed, at, total));
    Run r;
    ASSERT_NO_FATAL_FAILURE(stop_and_restart(seed, at, r));
    const auto found = units();
    for (const auto& [letter, state] : found) {
      if (r.returned.find(letter) != std::string::npos) {
        EXPECT_EQ(state, "whole") << "unit " << letter << " returned success and was lost";
      } else {
        EXPECT_NE(state, "half") << "unit " << letter << " half there";
      }
    }
    for (const std::string& p : problems()) ADD_FAILURE() << p;
    ++stops;
    if (HasFailure()) break;
  }
  std::printf("durable: %llu calls per run, %llu simulated stops\n", static_cast<unsigned long long>(total),
              static_cast<unsigned long long>(stops));
}

TEST_P(PowerLossTest, WithoutDurabilityTheCheckFindsWhatAStopBroke) {
  const std::uint64_t total = count_calls();
  ASSERT_GT(total, 10u);
  std::uint64_t stops = 0, broken = 0, unseen = 0, found_by_check = 0;
  std::map<std::string, int> kinds;
  for (std::uint64_t seed : seeds()) {
    const std::uint64_t at = stop_point(seed, total);
    SCOPED_TRACE(replay_note(seed, at, total));
    Run r;
    ASSERT_NO_FATAL_FAILURE(stop_and_restart(seed, at, r));
    if (const std::vector<std::string> damaged = damaged_tables(); !damaged.empty()) {
      // Found at the opening: the damaged table is refused with error 75.
      ++stops;
      ++found_by_check;
      for (const std::string& f : damaged) ++kinds[kind_of(f)];
      continue;
    }
    const auto found = units();
    bool half = false;
    for (const auto& [letter, state] : found) half = half || state == "half";
    // What a check of the books alone can tell: an entry whose journal
    // lines are there in part (it does not balance, or its totals do not),
    // or an analytic line whose journal line is gone. An entry whose
    // portfolio item, VAT record or analytic lines alone were lost looks
    // like one posted without them.
    bool detectable = false;
    for (const char* number : {"000008", "000009", "000005"}) {
      const std::vector<int> e = records_of(number);
      detectable = detectable || (e[0] != 0 && e[0] != 3) || (e[0] == 0 && e[3] != 0);
    }
    const std::vector<std::string> findings = problems();
    ++stops;
    if (half) ++broken;
    if (half && !detectable) ++unseen;
    if (!findings.empty()) ++found_by_check;
    for (const std::string& f : findings) ++kinds[kind_of(f)];
    EXPECT_TRUE(!detectable || !findings.empty()) << "an entry is half there and the check finds nothing: 000008 "
                                                  << testing::PrintToString(records_of("000008")) << ", 000009 "
                                                  << testing::PrintToString(records_of("000009")) << ", 000005 "
                                                  << testing::PrintToString(records_of("000005"));
    if (HasFailure()) break;
  }
  std::printf(
      "without durability: %llu stops, %llu with a unit half there (%llu of them only a portfolio item, VAT record "
      "or analytic line short: not to be told from the books), %llu found by the check\n",
      static_cast<unsigned long long>(stops), static_cast<unsigned long long>(broken),
      static_cast<unsigned long long>(unseen), static_cast<unsigned long long>(found_by_check));
  for (const auto& [kind, times] : kinds) std::printf("  %4d x %s\n", times, kind.c_str());
}

INSTANTIATE_TEST_SUITE_P(Seeds, PowerLossTest, ::testing::Range(0, kParts),
                         [](const ::testing::TestParamInfo<int>& i) { return "part" + std::to_string(i.param); });

}  // namespace
}  // namespace brivane
