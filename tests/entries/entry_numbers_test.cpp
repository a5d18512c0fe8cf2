// Entry numbers drawn from the company descriptor, the dates of an entry
// number, and entry identifiers, through the link object.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "automation/enlace.h"
#include "link/link_lifecycle.h"
#include "companies/company_open.h"
#include "companies/dates.h"
#include "companies/descriptor.h"
#include "link/store_failures.h"
#include "platform/message_log.h"
#include "store/company_tables.h"
#include "store/installation.h"
#include "store/record_file.h"
#include "store/server_state.h"
#include "support/error_of.h"
#include "support/temp_root.h"
#include "support/two_processes.h"

namespace brivane {
namespace {

using testing_support::error_of;
using Texts = std::vector<std::string>;

// Each test builds a fresh installation under a temporary root and opens a company through a new
// link object. It keeps that company's descriptor path so the tests can read and set its DOCUMENTO
// value directly.
class EntryNumbers : public ::testing::Test {
 protected:
  void SetUp() override {
    set_message_echo(false);
    temp_ = std::make_unique<testing_support::TempRoot>("entry_numbers");
    // The program and data folders are installed under the temporary root, and a failed install
    // raises, which stops SetUp before any link object exists.
    raise_if_failed(install_reference((temp_->path() / "prog").string(), (temp_->path() / "datos").string()));
    e_ = create_enlace();
    std::vector<Variant> args{Variant("Numeros"), Variant("/C /A:13")};
    e_->invoke("AbrirEmpresa", InvokeKind::Method, args);
    e_->call("AbrirEmpresa", {args[1], Variant("")});
    // The descriptor path is read only after the company is opened, because opening it is what
    // fills archivo_empresa.
    descriptor_ = e_->state().archivo_empresa;
  }
  // The link object is released before the temporary root, the folder whose files it uses.
  void TearDown() override {
    e_.reset();
    temp_.reset();
    set_message_echo(true);
  }

  // Setting Número to empty text asks for a new number, and the get returns the number that was
  // drawn.
  std::string draw() {
    e_->let("Número", {Variant("")});
    return e_->get("Número").to_text();
  }
  // DOCUMENTO holds the last number handed out, and each draw writes its new number back there.
  std::string documento() const { return leer_valor_config(descriptor_, "DOCUMENTO"); }

  // Journal lines (date as dd/mm/yy, entry number) written through the
  // record layer.
  void journal_lines(const std::vector<std::pair<const char*, const char*>>& lines) {
    // The rows are written straight into the company tables, without posting an entry, so that the
    // date and number lookups have known lines to find.
    LinkState& s = e_->state();
    comprobar_empresa(s);
    abrir_tablas_empresa(s);
    for (auto [date, number] : lines) {
      TableEntry& t = *value_or_raise(Tabla(TableNo{tabla::kApuntes}));
      // The slots are prepared again for each line before its date, account and number fields are
      // set.
      prepare_slots(t.def, t.slots);
      *value_or_raise(Campo(TableNo{2}, FieldNo{t.def.position_of(1)})) = convertir_fecha(date);
      *value_or_raise(Campo(TableNo{2}, FieldNo{t.def.position_of(2)})) = "5720001";
      *value_or_raise(Campo(TableNo{2}, FieldNo{t.def.position_of(3)})) = number;
      // AltaRegistro must return a positive value for each line, or the helper stops.
      ASSERT_GT(value_or_raise(AltaRegistro(TableNo{tabla::kApuntes})), 0);
    }
    cerrar_tablas(s, false);
  }

  // Collection items are numbered from 1 to Count, so a Count of 0 gives an empty list.
  static Texts texts(const Variant& v) {
    Texts out;
    ObjectRef c = v.to_object();
    const std::int32_t n = c->get("Count").to_int32();
    for (std::int32_t i = 1; i <= n; ++i) out.push_back(c->call("Item", {Variant(i)}).to_text());
    return out;
  }

  std::unique_ptr<testing_support::TempRoot> temp_;
  std::shared_ptr<Enlace> e_;
  std::string descriptor_;
};

// The drawn number is the stored one plus one, padded to six digits. For example, 000041 gives
// 000042, 999999 wraps to 000000, an empty value counts as 0 and gives 000001, and 12 gives
// 000013.
TEST_F(EntryNumbers, DrawingAddsOneAndKeepsSixDigits) {
  struct Case {
    const char* stored;
    const char* drawn;
  } cases[] = {{"000041", "000042"}, {"999999", "000000"}, {"", "000001"}, {"12", "000013"}};
  for (const Case& c : cases) {
    escribir_valor_config(descriptor_, "DOCUMENTO", c.stored);
    EXPECT_EQ(draw(), c.drawn) << c.stored;
    EXPECT_EQ(documento(), c.drawn) << c.stored;
  }
  // Drawing twice without posting skips one.
  escribir_valor_config(descriptor_, "DOCUMENTO", "000041");
  // This first draw stores 000042, so the second draw gives 000043 even though nothing was posted.
  draw();
  EXPECT_EQ(draw(), "000043");
  // The English name is the same property.
  e_->let("Number", {Variant("")});
  EXPECT_EQ(e_->get("Number").to_text(), "000044");
  // Drawing leaves no numbered files recorded in the server state.
  EXPECT_EQ(server_state().numbered_files.count(), 0u);
}

// Text the client sets is kept exactly, with its spaces and letters, and the number 42.0 reads
// back as "42".
TEST_F(EntryNumbers, ClientTextIsKeptAndWebModeAsksTheService) {
  EXPECT_EQ(e_->get("Número").to_text(), "");  // a fresh link object
  escribir_valor_config(descriptor_, "DOCUMENTO", "000041");
  for (const char* own : {"FAC-2013/7", "42", " 7 "}) {
    e_->let("Número", {Variant(own)});
    EXPECT_EQ(e_->get("Número").to_text(), own);
  }
  e_->let("Número", {Variant(42.0)});
  EXPECT_EQ(e_->get("Number").to_text(), "42");
  // In web mode, empty text gives the "(Auto)" placeholder instead of a drawn number, so DOCUMENTO
  // stays at 000041.
  e_->state().modo_web = true;
  e_->let("Número", {Variant("")});
  EXPECT_EQ(e_->get("Número").to_text(), "(Auto)");
  EXPECT_EQ(documento(), "000041");  // no number drawn
}

TEST_F(EntryNumbers, DrawingFailsLoudlyWhenTheDescriptorIsGone) {
  // A number that could not be recorded is never handed out: the working
  // number stays as it was and the caller learns why.
  e_->let("Número", {Variant("000007")});
  std::filesystem::remove(descriptor_);
  // A folder in place of the descriptor makes the new number impossible to record, so the draw
  // raises.
  std::filesystem::create_directory(descriptor_);  // a folder where the file was
  EXPECT_NE(error_of([&] { e_->let("Número", {Variant("")}); }), 0u);
  EXPECT_EQ(e_->get("Número").to_text(), "000007");
  EXPECT_EQ(server_state().numbered_files.count(), 0u);
}

// The two processes draw 500 numbers each, starting from 000000, so 1000 distinct six-digit
// numbers must end with DOCUMENTO at 001000.
TEST_F(EntryNumbers, TwoProcessesDrawDistinctNumbers) {
  escribir_valor_config(descriptor_, "DOCUMENTO", "000000");
  const std::vector<std::string> drawn =
      testing_support::draw_in_two_processes(temp_->path() / "drawn", 500, [&] { return draw(); });
  ASSERT_EQ(drawn.size(), 1000u);
  for (const std::string& n : drawn) EXPECT_EQ(n.size(), 6u);
  EXPECT_EQ(std::set<std::string>(drawn.begin(), drawn.end()).size(), 1000u);
  EXPECT_EQ(documento(), "001000");
}

// The two 20/03/13 lines for 000042 give one date, and the 000043 line is left out.
TEST_F(EntryNumbers, GetFechasListsEachDateOnceInDateOrder) {
  journal_lines({{"20/03/13", "000042"},
                 {"05/01/13", "000042"},
                 {"20/03/13", "000042"},
                 {"01/01/13", "000043"},
                 {"31/12/12", "000042"}});
  // Dates come back as yymmdd, so 31/12/12 becomes 121231 and sorts before the 2013 dates.
  EXPECT_EQ(texts(e_->call("GetFechas", {Variant("000042")})),
            (Texts{"121231", "130105", "130320"}));
  EXPECT_EQ(texts(e_->call("GetFechas", {Variant("000099")})), Texts{});
}

// Guid is indexed by entry number, and GetAsientos lists the entry numbers that carry a given
// identifier.
TEST_F(EntryNumbers, IdentifiersOfEntries) {
  // Nothing yet: empty text, and removing nothing raises nothing.
  EXPECT_EQ(e_->get("Guid", {Variant("000042")}).to_text(), "");
  e_->let("Guid", {Variant("000042"), Variant("")});
  EXPECT_EQ(texts(e_->call("GetAsientos", {Variant("{A}")})), Texts{});

  const std::string g = "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}";
  e_->let("Guid", {Variant("000042"), Variant(g)});
  e_->let("Guid", {Variant("000043"), Variant(g)});
  // An entry with another identifier must not show up in the listing for g.
  e_->let("Guid", {Variant("000044"), Variant("{OTRO}")});
  EXPECT_EQ(e_->get("Guid", {Variant("000042")}).to_text(), g);
  EXPECT_EQ(texts(e_->call("GetAsientos", {Variant(g)})), (Texts{"000042", "000043"}));

  // Changing keeps one record per entry; removing forgets it.
  e_->let("Guid", {Variant("000042"), Variant("{NUEVO}")});
  EXPECT_EQ(e_->get("Guid", {Variant("000042")}).to_text(), "{NUEVO}");
  EXPECT_EQ(texts(e_->call("GetAsientos", {Variant(g)})), Texts{"000043"});
  e_->let("Guid", {Variant("000043"), Variant("")});
  EXPECT_EQ(e_->get("Guid", {Variant("000043")}).to_text(), "");
  EXPECT_EQ(texts(e_->call("GetAsientos", {Variant(g)})), Texts{});
  EXPECT_EQ(e_->get("Guid", {Variant("000044")}).to_text(), "{OTRO}");
}

// With no company open, reads and draws raise kErrorBase + 50006. Setting a Guid raises 50200 with
// no base, and reading Número still returns empty text without an error.
TEST_F(EntryNumbers, WithoutACompany) {
  auto fresh = create_enlace();
  const std::uint32_t closed = kErrorBase + 50006;
  EXPECT_EQ(error_of([&] { fresh->let("Número", {Variant("")}); }), closed);
  EXPECT_EQ(error_of([&] { fresh->let("Número", {Variant("7")}); }), closed);
  EXPECT_EQ(error_of([&] { fresh->call("GetFechas", {Variant("1")}); }), closed);
  EXPECT_EQ(error_of([&] { fresh->call("GetAsientos", {Variant("g")}); }), closed);
  EXPECT_EQ(error_of([&] { fresh->get("Guid", {Variant("1")}); }), closed);
  EXPECT_EQ(error_of([&] { fresh->let("Guid", {Variant("1"), Variant("g")}); }), 50200u);
  EXPECT_EQ(fresh->get("Número").to_text(), "");
}

}  // namespace
}  // namespace brivane
