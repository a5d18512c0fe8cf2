// Bad input on every member of the link object: each member of the member
// table is called with, in each argument place, values a careless or
// hostile client gives (wrong types, numbers out of range, texts outside
// the code page, overlong texts, NUL bytes, paths climbing out with "..",
// dates that do not exist). Every call either answers or raises a numbered
// automation error with a description, never anything else; and a call
// that raises leaves the company's files byte for byte as they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "automation/enlace.h"
#include "platform/automation_error.h"
#include "platform/dispatch.h"
#include "platform/message_log.h"
#include "store/installation.h"
#include "support/temp_root.h"

namespace brivane {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& f : fs::recursive_directory_iterator(folder)) {
    if (!f.is_regular_file()) continue;
    const std::string ext = f.path().extension().string();
    if (ext == ".BVL" || ext == ".BVJ") continue;  // the units' lock file and journal
    std::ifstream in(f.path(), std::ios::binary);
    out[fs::relative(f.path(), folder).string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

// The names of the files that differ between two snapshots.
std::string changed(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::string out;
  for (const auto& [name, bytes] : a) {
    const auto it = b.find(name);
    if (it == b.end()) out += " " + name + " (gone)";
    else if (it->second != bytes) out += " " + name;
  }
  for (const auto& [name, bytes] : b) {
    if (!a.count(name)) out += " " + name + " (new, " + std::to_string(bytes.size()) + " bytes)";
  }
  return out;
}

struct BadValue {
  const char* what;
  Variant value;
};

std::vector<BadValue> bad_values() {
  return {
      {"text outside the code page", Variant("漢字 Āā ☃")},
      {"overlong text", Variant(std::string(70000, 'x'))},
      {"NUL bytes", Variant(std::string("57\0" "01\0", 6))},
      {"path climbing out", Variant("../../fuera/../../etc/passwd")},
      {"backslash path climbing out", Variant("..\\..\\fuera\\EMP")},
      {"date that does not exist", Variant("31/02/13")},
      {"stored date that does not exist", Variant("130230")},
      {"huge number", Variant(1e300)},
      {"negative number", Variant(std::int32_t{-1})},
      {"lowest 32-bit number", Variant(std::int32_t{-2147483647 - 1})},
      {"not a number", Variant(std::nan(""))},
      {"empty text", Variant("")},
      {"null", Variant::null()},
      {"an object where a value goes", Variant(create_object("Brivane70.PlanClass"))},
      {"no object", Variant::nothing()},
  };
}

// A plausible value of a parameter's type, for the places not under test.
Variant ordinary(const ParamInfo& p) {
  if (p.optional) return Variant::missing();
  switch (p.type) {
    case VarType::Boolean: return Variant(false);
    case VarType::Byte: return Variant(std::uint8_t{1});
    case VarType::Integer: return Variant(std::int16_t{1});
    case VarType::Long: return Variant(std::int32_t{1});
    case VarType::Single: return Variant(1.0f);
    case VarType::Double: return Variant(1.0);
    case VarType::Object: return Variant::nothing();
    default: return Variant("1");
  }
}

class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    set_message_echo(false);
    temp_ = std::make_unique<testing_support::TempRoot>("bad_input");
    data_ = temp_->path() / "datos";
    install_reference((temp_->path() / "prog").string(), data_.string());
    // Relative paths a call might make land here, not beside the tests.
    work_ = temp_->path() / "work" / "a" / "b";
    fs::create_directories(work_);
    old_cwd_ = fs::current_path();
    fs::current_path(work_);
    auto e = create_enlace();
    std::vector<Variant> args{Variant("Malas"), Variant("/C /A:13 /N:12000 /Z:2")};
    e->invoke("AbrirEmpresa", InvokeKind::Method, args);
    descriptor_ = args[1].to_text();
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    temp_.reset();
    set_message_echo(true);
  }

  std::shared_ptr<Enlace> session() {
    auto e = create_enlace();
    e->call("AbrirEmpresa", {Variant(descriptor_), Variant("")});
    return e;
  }

  std::unique_ptr<testing_support::TempRoot> temp_;
  fs::path data_, work_, old_cwd_;
  std::string descriptor_;
};

// About 4,600 calls, some 8 minutes on a loaded two-core machine: beyond
// the suite's time limit, so it runs on demand
// (--gtest_also_run_disabled_tests).
TEST_F(BadInput, DISABLED_EveryMemberRefusesCleanlyAndChangesNothingWhenItRefuses) {
  // Login reaches for the hosted service over the network.
  const std::set<std::string> skipped = {"Login"};
  const std::vector<BadValue> values = bad_values();
  int tried = 0, refused = 0;
  std::map<std::uint32_t, int> numbers;
  auto e = session();
  // The first opening of the table set makes the indexes of the empty
  // record files; from then on the files change only by writes.
  e->call("AnularCuenta", {Variant("9999999")});
  // So do the table readers of the entry identifiers and fixed assets
  // (their record files are created empty on first use).
  e->call("GetAsientos", {Variant("01/01/13")});
  e->call("LeerInmovilizado", {Variant("*")});
  for (const MemberInfo& m : enlace_type_info().members()) {
    if (!m.handler || skipped.count(m.name)) continue;
    for (std::size_t place = 0; place < m.params.size(); ++place) {
      for (const BadValue& bad : values) {
        SCOPED_TRACE(m.name + " argument " + std::to_string(place + 1) + ": " + bad.what);
        // A call closed the company or opened another one.
        if (e->state().codigo_empresa.empty() || e->state().archivo_empresa != descriptor_) e = session();
        std::vector<Variant> args;
        for (std::size_t j = 0; j < m.params.size(); ++j) {
          args.push_back(j == place ? bad.value : ordinary(m.params[j]));
        }
        const auto before = snapshot(data_);
        const auto outside_before = snapshot(temp_->path() / "work");
        ++tried;
        try {
          e->invoke(m.name, m.kind, args);
        } catch (const AutomationError& err) {
          ++refused;
          ++numbers[err.number()];
          EXPECT_NE(err.number(), 0u);
          EXPECT_FALSE(err.description().empty());
          const auto after = snapshot(data_);
          EXPECT_TRUE(after == before) << "a refused call changed the company's files:" << changed(before, after);
        } catch (const std::exception& other) {
          ADD_FAILURE() << "not an automation error: " << other.what();
        }
        // Nothing lands outside the folders of the installation, but for
        // PUT_TOTAL's documented result: it writes the setting into the
        // descriptor file its third argument names, wherever that is.
        if (m.name != "PUT_TOTAL") {
          const auto outside_after = snapshot(temp_->path() / "work");
          EXPECT_TRUE(outside_after == outside_before) << "written outside:" << changed(outside_before, outside_after);
        }
      }
    }
  }
  std::string summary;
  for (const auto& [n, times] : numbers) summary += " " + std::to_string(n) + "x" + std::to_string(times);
  RecordProperty("bad_inputs_tried", tried);
  std::printf("bad inputs tried: %d, refused: %d, numbers:%s\n", tried, refused, summary.c_str());
  EXPECT_GT(tried, 1000);
}

}  // namespace
}  // namespace brivane
