// Damaged company files met by a new session: each kind of damage is either
// repaired at the opening with a message in the log (when nothing can be
// lost) or refused with error 75 naming the file and what is wrong, and a
// refused call leaves every file of the company as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "automation/enlace.h"
#include "link/store_failures.h"
#include "platform/automation_error.h"
#include "platform/message_log.h"
#include "store/installation.h"
#include "support/temp_root.h"

namespace brivane {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_all(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Every file of a folder with its bytes (the units' lock file and journal
// left out: they are the units' own, not the books).
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& f : fs::directory_iterator(folder)) {
    if (!f.is_regular_file()) continue;
    const std::string ext = f.path().extension().string();
    if (ext == ".BVL" || ext == ".BVJ") continue;
    out[f.path().filename().string()] = read_all(f.path());
  }
  return out;
}

struct Outcome {
  std::uint32_t number = 0;
  std::string description;
};

Outcome outcome_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const AutomationError& e) {
    return {e.number(), e.description()};
  }
  return {};
}

class DamagedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    set_message_echo(false);
    temp_ = std::make_unique<testing_support::TempRoot>("damaged_files");
    prog_ = temp_->path() / "prog";
    data_ = temp_->path() / "datos";
    raise_if_failed(install_reference(prog_.string(), data_.string()));
    auto e = create_enlace();
    std::vector<Variant> args{Variant("Averias"), Variant("/C /A:13 /N:12000 /Z:2")};
    e->invoke("AbrirEmpresa", InvokeKind::Method, args);
    descriptor_ = args[1].to_text();
    e->call("AbrirEmpresa", {Variant(descriptor_), Variant("")});
    code_ = e->call("NumeroEmpresa").to_text();
    // The record length, as one new account grows the chart.
    const std::uintmax_t before = fs::file_size(data_file("PLANC"));
    ASSERT_TRUE(e->call("CrearCuenta", {Variant("5700001"), Variant("CAJA UNO")}).to_bool());
    record_length_ = static_cast<std::size_t>(fs::file_size(data_file("PLANC")) - before);
    ASSERT_GT(record_length_, 100u);
    accounts_ = count_accounts(*e);
    ASSERT_GT(accounts_, 10);
  }
  void TearDown() override {
    temp_.reset();
    set_message_echo(true);
  }

 public:
  static std::int32_t count_accounts(Enlace& e) {
    e.call("LeerPlan", {Variant("*")});
    return e.get("ContadorPlan").to_int32();
  }

  // A new session on the company (after the files were damaged).
  std::shared_ptr<Enlace> session() {
    auto e = create_enlace();
    e->call("AbrirEmpresa", {Variant(descriptor_), Variant("")});
    return e;
  }

  fs::path data_file(const char* table, const char* ext = ".BVD") const {
    return data_ / (std::string(table) + code_ + ext);
  }
  std::size_t record_length() const { return record_length_; }

  bool logged(const std::string& part) const {
    for (const MessageRecord& m : message_log()) {
      if (m.text.find(part) != std::string::npos) return true;
    }
    return false;
  }

  std::unique_ptr<testing_support::TempRoot> temp_;
  fs::path prog_, data_;
  std::string descriptor_, code_;
  std::int32_t accounts_ = 0;
  std::size_t record_length_ = 0;
};

// Damage that loses records or leaves data nobody can place: every call
// on the table is refused with 75 naming the file and the damage, the
// files stay byte for byte as they were, and `brivane check`'s finding
// comes from the same opening.
TEST_F(DamagedFiles, RefusedWithTheFileAndWhatIsWrong) {
  struct Case {
    const char* name;
    std::function<void(DamagedFiles&)> damage;
    const char* file;  // in the error
    const char* what;  // in the error
  } cases[] = {
      {"chart cut to half its records",
       [](DamagedFiles& t) {
         const fs::path p = t.data_file("PLANC");
         fs::resize_file(p, fs::file_size(p) / t.record_length() / 2 * t.record_length());
       },
       "PLANC", "faltan registros"},
      {"chart cut inside a record",
       [](DamagedFiles& t) {
         const fs::path p = t.data_file("PLANC");
         fs::resize_file(p, fs::file_size(p) - t.record_length() / 2);
       },
       "PLANC", "incompleto"},
      {"chart padded with part of a record holding data",
       [](DamagedFiles& t) {
         const fs::path p = t.data_file("PLANC");
         write_all(p, read_all(p) + "570 CAJA");
       },
       "PLANC", "no son un número entero de registros"},
      {"chart definition cut short",
       [](DamagedFiles& t) {
         const fs::path p = t.prog_ / "PLANC.BVA";
         fs::resize_file(p, 33 * 3 + 10);
       },
       "PLANC.BVA", "definición de tabla dañada"},
  };
  const fs::path keep = temp_->path() / "keep";
  fs::create_directories(keep);
  fs::copy(data_, keep / "datos", fs::copy_options::recursive);
  fs::copy(prog_ / "PLANC.BVA", keep / "PLANC.BVA");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage(*this);
    const auto before = snapshot(data_);
    const std::string definition = read_all(prog_ / "PLANC.BVA");
    auto e = session();
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { e->call("LeerPlan", {Variant("*")}); },
             [&] { e->call("LeerPlan", {Variant("5*")}); },
             [&] { e->call("CrearCuenta", {Variant("5700009"), Variant("CAJA NUEVA")}); },
         }) {
      const Outcome o = outcome_of(call);
      EXPECT_EQ(o.number, 75u) << o.description;
      EXPECT_NE(o.description.find(c.file), std::string::npos) << o.description;
      EXPECT_NE(o.description.find(c.what), std::string::npos) << o.description;
    }
    e.reset();
    EXPECT_EQ(snapshot(data_), before);
    EXPECT_EQ(read_all(prog_ / "PLANC.BVA"), definition);
    // Put the sound files back for the next case.
    fs::remove_all(data_);
    fs::copy(keep / "datos", data_, fs::copy_options::recursive);
    fs::copy(keep / "PLANC.BVA", prog_ / "PLANC.BVA", fs::copy_options::overwrite_existing);
  }
  // And the sound company works again.
  auto e = session();
  EXPECT_EQ(count_accounts(*e), accounts_);
}

// A partial last record of zeros or blanks (a stopped writer's extension)
// holds nothing: the opening cuts it off and says so in the log.
TEST_F(DamagedFiles, EmptyPartialRecordIsCutOffWithAMessage) {
  for (const char fill : {'\0', ' '}) {
    const fs::path p = data_file("PLANC");
    const std::uintmax_t sound = fs::file_size(p);
    write_all(p, read_all(p) + std::string(record_length() / 3, fill));
    clear_message_log();
    auto e = session();
    EXPECT_EQ(count_accounts(*e), accounts_);
    EXPECT_EQ(fs::file_size(p), sound);
    EXPECT_TRUE(logged("registro incompleto al final")) << static_cast<int>(fill);
    // Writes go on at the record boundary.
    EXPECT_TRUE(e->call("CrearCuenta", {Variant(fill ? "5700008" : "5700007"), Variant("CAJA")}).to_bool());
    EXPECT_EQ(fs::file_size(p), sound + record_length());
    accounts_ += 1;
  }
}

// Records beyond what the index knows (an index from an older copy): the
// index is rebuilt from the records, nothing is lost, the log says so.
TEST_F(DamagedFiles, RecordsBeyondTheIndexAreIndexedAgain) {
  const fs::path index = data_file("PLANC", ".BVC");
  const std::string old_index = read_all(index);
  {
    auto e = session();
    EXPECT_TRUE(e->call("CrearCuenta", {Variant("5700006"), Variant("CAJA TRES")}).to_bool());
  }
  write_all(index, old_index);
  clear_message_log();
  auto e = session();
  EXPECT_EQ(count_accounts(*e), accounts_ + 1);
  EXPECT_TRUE(logged("Indice reconstruido"));
}

// A file cut at a record boundary where the index names fewer records than
// the file keeps (cancelled records earlier in the file make up the count):
// the records the index names past the cut are lost, so the table is
// refused. The same cut through cancelled records alone loses nothing: the
// opening puts them back as cancelled records, says so, and the next
// record follows them (no record of zeros in between).
TEST_F(DamagedFiles, CutPastCancelledRecords) {
  const fs::path p = data_file("PLANC");
  {
    auto e = session();
    for (const char* code : {"5700011", "5700012", "5700013", "5700014"}) {
      ASSERT_TRUE(e->call("CrearCuenta", {Variant(code), Variant("CAJA")}).to_bool());
    }
    // The first two of the four are cancelled: as many as the cut below
    // takes off the end.
    ASSERT_TRUE(e->call("AnularCuenta", {Variant("5700011")}).to_bool());
    ASSERT_TRUE(e->call("AnularCuenta", {Variant("5700012")}).to_bool());
  }
  const std::string sound = read_all(p);
  const fs::path keep = temp_->path() / "keep-cut";
  fs::copy(data_, keep, fs::copy_options::recursive);
  // Live records cut off: refused, nothing written.
  fs::resize_file(p, sound.size() - 2 * record_length());
  {
    const auto before = snapshot(data_);
    auto e = session();
    const Outcome o = outcome_of([&] { e->call("LeerPlan", {Variant("*")}); });
    EXPECT_EQ(o.number, 75u) << o.description;
    EXPECT_NE(o.description.find("faltan registros"), std::string::npos) << o.description;
    e.reset();
    EXPECT_EQ(snapshot(data_), before);
  }
  // Cancelled records alone cut off: the last two accounts cancelled too,
  // then the cut.
  fs::remove_all(data_);
  fs::copy(keep, data_, fs::copy_options::recursive);
  {
    auto e = session();
    ASSERT_TRUE(e->call("AnularCuenta", {Variant("5700014")}).to_bool());
    ASSERT_TRUE(e->call("AnularCuenta", {Variant("5700013")}).to_bool());
  }
  fs::resize_file(p, sound.size() - 2 * record_length());
  clear_message_log();
  auto e = session();
  EXPECT_EQ(count_accounts(*e), accounts_);
  EXPECT_TRUE(logged("se han repuesto como anulados"));
  EXPECT_EQ(fs::file_size(p), sound.size());
  ASSERT_TRUE(e->call("CrearCuenta", {Variant("5700015"), Variant("CAJA NUEVA")}).to_bool());
  EXPECT_EQ(fs::file_size(p), sound.size() + record_length());
  EXPECT_EQ(count_accounts(*e), accounts_ + 1);
  const std::string now = read_all(p);
  EXPECT_EQ(now.substr(sound.size() - 2 * record_length(), 7), "ANULADO");
  EXPECT_EQ(now.substr(sound.size() - record_length(), 7), "ANULADO");
}

// A descriptor cut short is refused by the opening (59999 with the
// checker's message), before anything is read.
TEST_F(DamagedFiles, DescriptorCutShortIsRefused) {
  const fs::path p = descriptor_;
  fs::resize_file(p, 100);
  const std::string before = read_all(p);
  auto e = create_enlace();
  const Outcome o = outcome_of([&] { e->call("AbrirEmpresa", {Variant(descriptor_), Variant("")}); });
  EXPECT_EQ(o.number, 59999u) << o.description;
  EXPECT_NE(o.description.find("incompleto"), std::string::npos) << o.description;
  EXPECT_EQ(read_all(p), before);
}

}  // namespace
}  // namespace brivane
