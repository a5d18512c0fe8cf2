// Bad input on every member of the link object and of the other classes
// (record classes, text builder): each member is called with, in each
// argument place, values a careless or hostile client gives (wrong types,
// numbers out of range, texts outside the code page, overlong texts, NUL
// bytes, paths climbing out with "..", dates that do not exist). Every call
// either answers or raises a numbered automation error with a description,
// never anything else; a call that raises leaves the company's files byte
// for byte as they were; no call writes outside the installation's folders.
// One test per kind of bad value, so each is a suite entry of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "automation/enlace.h"
#include "link/store_failures.h"
#include "platform/automation_error.h"
#include "platform/dispatch.h"
#include "platform/message_log.h"
#include "store/installation.h"
#include "support/temp_root.h"

namespace brivane {
namespace {

namespace fs = std::filesystem;

// The bytes of every file under `folder` but the units' lock file and
// journal, by path relative to the folder.
using Image = std::map<std::string, std::string>;

Image snapshot(const fs::path& folder) {
  Image out;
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

// The names of the files that differ between two images.
std::string changed(const Image& a, const Image& b) {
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

// The image of a folder, read again only after something may have changed
// it: a refused call that changed nothing leaves the image as it is, so a
// run of refusals reads the folder once per call, not twice.
class FolderWatch {
 public:
  explicit FolderWatch(fs::path folder) : folder_(std::move(folder)) {}
  const Image& before() {
    if (!image_) image_ = snapshot(folder_);
    return *image_;
  }
  // The files changed since before(), "" when none; the image is current
  // afterwards.
  std::string compare() {
    Image now = snapshot(folder_);
    std::string diff = changed(before(), now);
    image_ = std::move(now);
    return diff;
  }
  // A call that answered may have written: read again before the next one.
  void forget() { image_.reset(); }

 private:
  fs::path folder_;
  std::optional<Image> image_;
};

struct BadValue {
  const char* tag;  // the shard's name
  const char* what;
  Variant value;
};

// Every kind of bad value; each kind is a shard of its own (one ctest entry).
std::vector<BadValue> bad_values() {
  return {
      {"OutsideCodePage", "text outside the code page", Variant("漢字 Āā ☃")},
      {"OverlongText", "overlong text", Variant(std::string(70000, 'x'))},
      {"NulBytes", "NUL bytes", Variant(std::string("57\0" "01\0", 6))},
      {"PathClimbingOut", "path climbing out", Variant("../../fuera/../../etc/passwd")},
      {"BackslashPathClimbingOut", "backslash path climbing out", Variant("..\\..\\fuera\\EMP")},
      {"DateThatDoesNotExist", "date that does not exist", Variant("31/02/13")},
      {"StoredDateThatDoesNotExist", "stored date that does not exist", Variant("130230")},
      {"HugeNumber", "huge number", Variant(1e300)},
      {"NegativeNumber", "negative number", Variant(std::int32_t{-1})},
      {"Lowest32BitNumber", "lowest 32-bit number", Variant(std::int32_t{-2147483647 - 1})},
      {"NotANumber", "not a number", Variant(std::nan(""))},
      {"EmptyText", "empty text", Variant("")},
      {"Null", "null", Variant::null()},
      {"ObjectWhereAValueGoes", "an object where a value goes", Variant(create_object("Brivane70.PlanClass"))},
      {"NoObject", "no object", Variant::nothing()},
  };
}

std::size_t bad_value_count() {
  static const std::size_t n = bad_values().size();
  return n;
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

// The parameter of each shard: one kind of bad value, tried in every
// argument place of every member.
class BadInput : public ::testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override {
    set_message_echo(false);
    temp_ = std::make_unique<testing_support::TempRoot>("bad_input");
    data_ = temp_->path() / "datos";
    raise_if_failed(install_reference((temp_->path() / "prog").string(), data_.string()));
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

// Every member of the link object and of the other classes, in every
// argument place, with this shard's bad value: the call answers or raises a
// numbered automation error with a description; a refused call changes no
// file of the company; no call writes outside the folders of the
// installation.
TEST_P(BadInput, EveryMemberRefusesCleanlyAndChangesNothingWhenItRefuses) {
  // Login reaches for the hosted service over the network.
  const std::set<std::string> skipped = {"Login"};
  const BadValue bad = bad_values().at(GetParam());
  int tried = 0, refused = 0;
  std::map<std::uint32_t, int> numbers;
  auto e = session();
  // The first opening of the table set makes the indexes of the empty
  // record files; from then on the files change only by writes. Cancelling
  // an entry opens the whole set.
  e->call("AnularCuenta", {Variant("9999999")});
  e->call("AnularAsiento", {Variant("01/01/13"), Variant("999999")});
  FolderWatch company(data_);
  FolderWatch outside(temp_->path() / "work");
  for (const MemberInfo& m : enlace_type_info().members()) {
    if (!m.handler || skipped.count(m.name)) continue;
    for (std::size_t place = 0; place < m.params.size(); ++place) {
      SCOPED_TRACE(m.name + " argument " + std::to_string(place + 1) + ": " + bad.what);
      // A call closed the company or opened another one.
      if (e->state().codigo_empresa.empty() || e->state().archivo_empresa != descriptor_) {
        e = session();
        company.forget();
      }
      std::vector<Variant> args;
      for (std::size_t j = 0; j < m.params.size(); ++j) {
        args.push_back(j == place ? bad.value : ordinary(m.params[j]));
      }
      company.before();
      outside.before();
      ++tried;
      try {
        e->invoke(m.name, m.kind, args);
        company.forget();
      } catch (const AutomationError& err) {
        ++refused;
        ++numbers[err.number()];
        EXPECT_NE(err.number(), 0u);
        EXPECT_FALSE(err.description().empty());
        const std::string diff = company.compare();
        EXPECT_TRUE(diff.empty()) << "a refused call changed the company's files:" << diff;
      } catch (const std::exception& other) {
        ADD_FAILURE() << "not an automation error: " << other.what();
        company.forget();
      }
      const std::string written = outside.compare();
      EXPECT_TRUE(written.empty()) << "written outside:" << written;
    }
  }
  // The other classes (the record classes, the text builder): objects of
  // their own, no files; each member answers or raises a numbered error.
  for (const std::string& progid : registered_classes()) {
    ObjectRef o = create_object(progid);
    if (dynamic_cast<Enlace*>(o.get())) continue;
    for (const MemberInfo& m : o->type_info().members()) {
      if (!m.handler) continue;
      for (std::size_t place = 0; place < m.params.size(); ++place) {
        SCOPED_TRACE(progid + "." + m.name + " argument " + std::to_string(place + 1) + ": " + bad.what);
        std::vector<Variant> args;
        for (std::size_t j = 0; j < m.params.size(); ++j) {
          args.push_back(j == place ? bad.value : ordinary(m.params[j]));
        }
        ++tried;
        try {
          o->invoke(m.name, m.kind, args);
        } catch (const AutomationError& err) {
          ++refused;
          ++numbers[err.number()];
          EXPECT_NE(err.number(), 0u);
          EXPECT_FALSE(err.description().empty());
        } catch (const std::exception& other) {
          ADD_FAILURE() << "not an automation error: " << other.what();
        }
      }
    }
  }
  std::string summary;
  for (const auto& [n, times] : numbers) summary += " " + std::to_string(n) + "x" + std::to_string(times);
  RecordProperty("bad_inputs_tried", tried);
  std::printf("%s: bad inputs tried: %d, refused: %d, numbers:%s\n", bad.what, tried, refused, summary.c_str());
  // The member table was walked (about 300 argument places).
  EXPECT_GT(tried, 200);
}

INSTANTIATE_TEST_SUITE_P(EachKind, BadInput, ::testing::Range(std::size_t{0}, bad_value_count()),
                         [](const ::testing::TestParamInfo<std::size_t>& kind) {
                           return std::string(bad_values().at(kind.param).tag);
                         });

}  // namespace
}  // namespace brivane
