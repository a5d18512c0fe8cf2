/*
 * Tests the entry builder that the link object exposes through members called by name with Variant
 * arguments. The members add journal lines, VAT lines, portfolio items and analytic lines to
 * collections of the link's shared state, which the tests then read back. Each test gets fresh
 * temporary config and data directories and a new link object, so no collection or
 * entry-in-progress flag carries over between tests. Conversion failures must leave the
 * collections and the entry unchanged. The first line of a new entry empties all collections
 * before it is added.
 */
#include "entries/entry_builder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "automation/enlace.h"
#include "link/link_lifecycle.h"
#include "link/record_classes.h"
#include "platform/automation_error.h"

namespace brivane {
namespace {

namespace fs = std::filesystem;
using RS = ResultSet;

// Returns the number of the AutomationError that f raises, or nullopt when f returns normally. Any
// other exception passes through to the test.
std::optional<std::uint32_t> error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const AutomationError& e) {
    return e.number();
  }
  return std::nullopt;
}

class EntryBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps parallel test processes apart. remove_all first clears
    // anything left by an earlier run with the same id.
    root_ = fs::temp_directory_path() / ("entry_builder_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "data");
    // Both variables are set before create_enlace, so the link object is created with them already
    // in place.
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    e_ = create_enlace();
  }
  void TearDown() override {
    // The link object is released before its directories are removed.
    e_.reset();
    fs::remove_all(root_);
  }

  LinkState& s() { return e_->state(); }
  // Collection indexes start at 1, as every call below shows.
  ObjectRef item(RS set, std::int32_t i) { return s().collection(set).item(i).to_object(); }

  // The five required arguments are account, description, type byte, amount and journal. Punteo is
  // appended only when given, so apunte() tests the default path.
  static std::vector<Variant> apunte(Variant punteo = Variant::missing()) {
    std::vector<Variant> a = {"4300001", "Factura 12", std::uint8_t{1}, 121.0, "1"};
    if (!punteo.is_missing()) a.push_back(punteo);
    return a;
  }
  // The eight required VAT arguments, with any optional tail appended in order.
  static std::vector<Variant> iva(std::vector<Variant> tail = {}) {
    std::vector<Variant> a = {"4300001", "4770000", "F-12", "5/3/24", "G1", "S", 100.0, 121.0};
    a.insert(a.end(), tail.begin(), tail.end());
    return a;
  }

  fs::path root_;
  std::shared_ptr<Enlace> e_;
};

// The returned object must be the very object in the collection, not a copy, so a change through
// either one shows in the other.
TEST_F(EntryBuilderTest, ApunteDefaultsAndReturnedObjectIsTheCollectionItem) {
  Variant r = e_->call("AñadirApunte", apunte());
  ASSERT_TRUE(r.is_object());
  ASSERT_EQ(s().count(RS::Apuntes), 1);
  ObjectRef line = item(RS::Apuntes, 1);
  EXPECT_EQ(r.to_object(), line);
  EXPECT_TRUE(asiento_en_curso(s()).to_bool());

  EXPECT_EQ(line->get("Cuenta").to_text(), "4300001");
  EXPECT_EQ(line->get("Descripción").to_text(), "Factura 12");
  EXPECT_EQ(line->get("TIPO").to_byte(), 1);
  EXPECT_DOUBLE_EQ(line->get("Importe").to_double(), 121.0);
  EXPECT_EQ(line->get("Diario").to_text(), "1");
  EXPECT_EQ(line->get("Punteo").type(), VarType::Byte);
  EXPECT_EQ(line->get("Punteo").to_byte(), 0);
  EXPECT_EQ(line->get("Canal").to_text(), "000");
  EXPECT_EQ(line->get("Referencia").to_text(), "");
  EXPECT_EQ(line->get("NOTAS").to_text(), "");
  EXPECT_EQ(line->get("ArchivoImagen").to_text(), "");
  EXPECT_EQ(line->get("REGISTRO").to_int32(), 0);

  // A change made through the returned object is the line in the builder.
  r.to_object()->let("Referencia", {Variant("R-9")});
  EXPECT_EQ(e_->call("Apunte", {std::int32_t{1}}).to_object()->get("Referencia").to_text(), "R-9");
}

// Arguments six to ten fill Punteo, Canal, Referencia, NOTAS and ArchivoImagen in that order.
TEST_F(EntryBuilderTest, ApunteStoresEveryArgument) {
  e_->call("AñadirApunte", {"5720000", "Cobro", std::uint8_t{2}, 50.5, "3", "7", "012", "REF",
                            "nota", "img.pdf"});
  ObjectRef line = item(RS::Apuntes, 1);
  EXPECT_EQ(line->get("TIPO").to_byte(), 2);
  EXPECT_EQ(line->get("Punteo").to_byte(), 7);
  EXPECT_EQ(line->get("Canal").to_text(), "012");
  EXPECT_EQ(line->get("Referencia").to_text(), "REF");
  EXPECT_EQ(line->get("NOTAS").to_text(), "nota");
  EXPECT_EQ(line->get("ArchivoImagen").to_text(), "img.pdf");
}

// Text Punteo must fail with 13 and bytes out of range (256, -1, Prorata 300) with 6. After each
// failure the entry must still be in progress with exactly one line of each kind, so a failure
// adds nothing and empties nothing.
TEST_F(EntryBuilderTest, FailedConversionsAddNothingAndKeepTheEntry) {
  e_->call("AñadirApunte", apunte());
  e_->call("AñadirIVA", iva());
  struct Case {
    const char* what;
    const char* member;
    std::vector<Variant> args;
    std::uint32_t error;
  };
  const Case cases[] = {
      {"Punteo text", "AñadirApunte", apunte("abc"), 13},
      {"Punteo 256", "AñadirApunte", apunte(std::int32_t{256}), 6},
      {"Punteo -1", "AñadirApunte", apunte(std::int16_t{-1}), 6},
      {"AddEntry Punteo text", "AddEntry", apunte("x"), 13},
      {"Prorata 300", "AñadirIVA", iva({"300"}), 6},
      {"AddVAT Prorata 300", "AddVAT", iva({"300"}), 6},
  };
  for (const Case& c : cases) {
    std::vector<Variant> args = c.args;
    EXPECT_EQ(error_of([&] { e_->call(c.member, args); }), c.error) << c.what;
    EXPECT_EQ(s().count(RS::Apuntes), 1) << c.what;
    EXPECT_EQ(s().count(RS::Iva), 1) << c.what;
    EXPECT_TRUE(asiento_en_curso(s()).to_bool()) << c.what;
  }
}

// The Punteo text fails before anything is cleared. The analytic line added outside an entry
// survives, and no entry starts.
TEST_F(EntryBuilderTest, FailedFirstAddDoesNotStartOrClearAnEntry) {
  e_->call("AñadirAnalitica", {"6000000", "C1", "x", std::uint8_t{1}, 10.0, "1"});
  EXPECT_TRUE(error_of([&] { e_->call("AñadirApunte", apunte("zz")); }).has_value());
  EXPECT_FALSE(asiento_en_curso(s()).to_bool());
  EXPECT_EQ(s().count(RS::Analitica), 1);
}

// The date "5/3/24" is padded to "05/03/24". SII_FacturaExtendida defaults to the invoice number
// "F-12", the SII codes default to zero-filled text, and the numeric fields default to zero.
TEST_F(EntryBuilderTest, IvaDefaultsAndConversions) {
  Variant r = e_->call("AñadirIVA", iva());
  ASSERT_EQ(s().count(RS::Iva), 1);
  ObjectRef v = item(RS::Iva, 1);
  EXPECT_EQ(r.to_object(), v);
  EXPECT_EQ(v->get("CuentaIVA").type(), VarType::String);
  EXPECT_EQ(v->get("CuentaIVA").to_text(), "4770000");
  EXPECT_EQ(v->get("FechaFactura").to_text(), "05/03/24");
  EXPECT_EQ(v->get("TipoIva").to_text(), "G1");
  EXPECT_EQ(v->get("SRTC").to_text(), "S");
  EXPECT_DOUBLE_EQ(v->get("Base").to_double(), 100.0);
  EXPECT_DOUBLE_EQ(v->get("TOTAL").to_double(), 121.0);
  EXPECT_EQ(v->get("Prorata").to_byte(), 0);
  EXPECT_EQ(v->get("PorcRetencion").to_single(), 0.0f);
  EXPECT_EQ(v->get("SII_Codigo").to_text(), "0000");
  EXPECT_EQ(v->get("SII_PeriodoPresentacion").to_text(), "00");
  EXPECT_EQ(v->get("SII_FacturaExtendida").to_text(), "F-12");
  EXPECT_EQ(v->get("SII_Id").to_text(), "");
  EXPECT_DOUBLE_EQ(v->get("CuotaProrrata").to_double(), 0.0);
  EXPECT_DOUBLE_EQ(v->get("Liquido").to_double(), 0.0);
  EXPECT_EQ(v->get("FechaCobro").to_text(), "");
}

// Tail positions 9 to 23 are Prorata, titulo, nif, NumeroOrden, CLAVEOPERACION, Referencia,
// SerieFacturas, PorcRetencion, RegimenEspecial and the six SII texts. The SII texts are trimmed,
// and an all-blank extended invoice falls back to the invoice number.
TEST_F(EntryBuilderTest, IvaStoresEveryArgumentAndTrimsTheSiiTexts) {
  e_->call("AñadirIVA",
           iva({"50", "Cliente SA", "B123", "7", "01", "RF", "A", 15.0f, "02", " 0101 ",
                "  desc ", " id1", "   ", " DUA ", " 03 "}));
  ObjectRef v = item(RS::Iva, 1);
  EXPECT_EQ(v->get("Prorata").to_byte(), 50);
  EXPECT_EQ(v->get("titulo").to_text(), "Cliente SA");
  EXPECT_EQ(v->get("nif").to_text(), "B123");
  EXPECT_EQ(v->get("NumeroOrden").to_text(), "7");
  EXPECT_EQ(v->get("CLAVEOPERACION").to_text(), "01");
  EXPECT_EQ(v->get("Referencia").to_text(), "RF");
  EXPECT_EQ(v->get("SerieFacturas").to_text(), "A");
  EXPECT_FLOAT_EQ(v->get("PorcRetencion").to_single(), 15.0f);
  EXPECT_EQ(v->get("RegimenEspecial").to_text(), "02");
  EXPECT_EQ(v->get("SII_Codigo").to_text(), "0101");
  EXPECT_EQ(v->get("SII_DescripcionDocumento").to_text(), "desc");
  EXPECT_EQ(v->get("SII_Id").to_text(), "id1");
  EXPECT_EQ(v->get("SII_FacturaExtendida").to_text(), "F-12");  // blank: the invoice
  EXPECT_EQ(v->get("SII_FacturaRectificativa_DUA").to_text(), "DUA");
  EXPECT_EQ(v->get("SII_PeriodoPresentacion").to_text(), "03");

  std::vector<Variant> ext =
      iva({"0", "", "", "", "", "", "", 0.0f, "", "", "", "", " F-12/2024 "});
  e_->call("AñadirIVA", ext);
  EXPECT_EQ(item(RS::Iva, 2)->get("SII_FacturaExtendida").to_text(), "F-12/2024");
}

// Only the leading number counts, so "7%" gives 7 and " 12,5" stops at the comma. Halves go to the
// even value: 49.5 and 50.5 both give 50. Text with no number gives 0.
TEST_F(EntryBuilderTest, ProrataReadsTheLeadingNumber) {
  struct Case {
    const char* text;
    int stored;
  };
  const Case cases[] = {{"50", 50}, {"abc", 0}, {"", 0}, {" 12,5", 12}, {"49.5", 50},
                        {"50.5", 50}, {"255", 255}, {"7%", 7}};
  int n = 0;
  for (const Case& c : cases) {
    e_->call("AñadirIVA", iva({c.text}));
    EXPECT_EQ(item(RS::Iva, ++n)->get("Prorata").to_byte(), c.stored) << c.text;
  }
}

// Slash, dash and dot separators and surrounding blanks are accepted, days and months are padded,
// and four-digit years are cut to two. Impossible dates, mixed separators, three-digit years,
// six-digit text and "29/02/00" come back exactly as given, with no error raised.
TEST(EntryBuilderDate, InvoiceDateToDdMmYy) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"5/3/24", "05/03/24"},         {"05/03/2024", "05/03/24"}, {"31-12-1999", "31/12/99"},
      {" 1.1.30 ", "01/01/30"},       {"29/02/2024", "29/02/24"}, {"29/02/2023", "29/02/2023"},
      {"32/01/24", "32/01/24"},       {"01/13/24", "01/13/24"},   {"240305", "240305"},
      {"abc", "abc"},                 {"", ""},                   {"1/2/345", "1/2/345"},
      {"1/2-24", "1/2-24"},           {"29/02/00", "29/02/00"},
  };
  for (const Case& c : cases) EXPECT_EQ(fecha_dd_mm_yy(c.in), c.out) << c.in;
}

TEST_F(EntryBuilderTest, CarteraAndAnalitica) {
  // Five required arguments, with Fecha, Marca and Asiento left empty.
  Variant c = e_->call("AñadirCartera", {"30/04/24", "4300001", "R", "recibo 1", 60.0});
  ASSERT_EQ(s().count(RS::Cartera), 1);
  ObjectRef p = item(RS::Cartera, 1);
  EXPECT_EQ(c.to_object(), p);
  EXPECT_EQ(p->get("FechaVencimiento").to_text(), "30/04/24");
  EXPECT_EQ(p->get("Cuenta").to_text(), "4300001");
  EXPECT_EQ(p->get("cartera").to_text(), "R");
  EXPECT_EQ(p->get("NOTAS").to_text(), "recibo 1");
  EXPECT_DOUBLE_EQ(p->get("Importe").to_double(), 60.0);
  EXPECT_EQ(p->get("Fecha").to_text(), "");
  EXPECT_EQ(p->get("Marca").to_text(), "");
  EXPECT_EQ(p->get("Asiento").to_text(), "");
  // The optional sixth and seventh arguments fill Fecha and Marca.
  e_->call("AñadirCartera", {"30/05/24", "4300001", "R", "recibo 2", 61.0, "01/04/24", "M"});
  EXPECT_EQ(item(RS::Cartera, 2)->get("Fecha").to_text(), "01/04/24");
  EXPECT_EQ(item(RS::Cartera, 2)->get("Marca").to_text(), "M");
  EXPECT_EQ(s().count(RS::Cartera), 2);  // the entry was already in progress

  Variant a = e_->call("AñadirAnalitica",
                       {"6000000", "CC01", "coste", std::uint8_t{2}, 25.0, "9", "1", "001"});
  ObjectRef l = item(RS::Analitica, 1);
  EXPECT_EQ(a.to_object(), l);
  EXPECT_EQ(l->get("CuentaContable").to_text(), "6000000");
  // CuentaAnalitica stays text; it is not turned into a number.
  EXPECT_EQ(l->get("CuentaAnalitica").type(), VarType::String);
  EXPECT_EQ(l->get("CuentaAnalitica").to_text(), "CC01");
  EXPECT_EQ(l->get("Descripción").to_text(), "coste");
  EXPECT_DOUBLE_EQ(l->get("Importe").to_double(), 25.0);
}

// The English aliases add the same lines as the Spanish members but return an empty Variant
// instead of the line. The Contador properties confirm that each call added its line.
TEST_F(EntryBuilderTest, AliasesReturnEmptyAndAddTheLine) {
  EXPECT_TRUE(e_->call("AddEntry", apunte()).is_empty());
  EXPECT_EQ(e_->get("ContadorApuntes").to_int32(), 1);
  EXPECT_EQ(item(RS::Apuntes, 1)->get("Canal").to_text(), "000");

  std::vector<Variant> vat = iva({"50", "T", "N", "1", "01", "R", "A", 1.5f, "02"});
  EXPECT_TRUE(e_->call("AddVAT", vat).is_empty());
  EXPECT_EQ(e_->get("ContadorIva").to_int32(), 1);
  ObjectRef v = item(RS::Iva, 1);
  EXPECT_EQ(v->get("Prorata").to_byte(), 50);
  EXPECT_EQ(v->get("FechaFactura").to_text(), "05/03/24");
  EXPECT_EQ(v->get("RegimenEspecial").to_text(), "02");
  EXPECT_EQ(v->get("SII_Codigo").to_text(), "0000");
  EXPECT_EQ(v->get("SII_PeriodoPresentacion").to_text(), "00");
  EXPECT_EQ(v->get("SII_FacturaExtendida").to_text(), "F-12");

  EXPECT_TRUE(e_->call("AddPortfolio", {"30/04/24", "4300001", "R", "n", 1.0}).is_empty());
  EXPECT_EQ(e_->get("ContadorCartera").to_int32(), 1);
  EXPECT_TRUE(
      e_->call("AddCostCenter", {"6000000", "CC", "d", std::uint8_t{1}, 2.0, "1"}).is_empty());
  EXPECT_EQ(e_->get("ContadorAnalitica").to_int32(), 1);
}

TEST_F(EntryBuilderTest, FirstLineOfANewEntryEmptiesTheBuilder) {
  // An analytic line added while no entry is in progress does not start one
  // and is discarded by the next line of another kind.
  e_->call("AñadirAnalitica", {"6000000", "CC", "d", std::uint8_t{1}, 2.0, "1"});
  EXPECT_FALSE(asiento_en_curso(s()).to_bool());
  EXPECT_EQ(s().count(RS::Analitica), 1);
  // An Inmovilizado record is put straight into its collection to show that starting an entry
  // empties that collection as well.
  s().collection(RS::Inmovilizado).add(Variant(ObjectRef(make_record(RecordClass::Inmo))));
  e_->call("AñadirCartera", {"30/04/24", "4300001", "R", "n", 1.0});
  EXPECT_EQ(s().count(RS::Analitica), 0);
  EXPECT_EQ(s().count(RS::Inmovilizado), 0);
  EXPECT_EQ(s().count(RS::Cartera), 1);

  e_->call("AñadirApunte", apunte());
  e_->call("AñadirIVA", iva());
  e_->call("AñadirAnalitica", {"6000000", "CC", "d", std::uint8_t{1}, 2.0, "1"});
  EXPECT_EQ(s().count(RS::Apuntes), 1);
  EXPECT_EQ(s().count(RS::Iva), 1);
  EXPECT_EQ(s().count(RS::Cartera), 1);
  EXPECT_EQ(s().count(RS::Analitica), 1);

  // The entry ends (as posting does); the next add starts a new one.
  set_asiento_en_curso(s(), false);
  EXPECT_EQ(s().count(RS::Apuntes), 1);  // ending only stores false
  // A new entry empties all four collections before its first line is added, so only this journal
  // line remains.
  e_->call("AddEntry", apunte());
  EXPECT_TRUE(asiento_en_curso(s()).to_bool());
  EXPECT_EQ(s().count(RS::Apuntes), 1);
  EXPECT_EQ(s().count(RS::Iva), 0);
  EXPECT_EQ(s().count(RS::Cartera), 0);
  EXPECT_EQ(s().count(RS::Analitica), 0);
  EXPECT_EQ(item(RS::Apuntes, 1)->get("Cuenta").to_text(), "4300001");
}

}  // namespace
}  // namespace brivane
