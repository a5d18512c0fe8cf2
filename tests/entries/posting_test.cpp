// GrabarAsiento on the local road: journal lines, VAT lines, portfolio
// items and analytic lines as written into the company's books, and the
// errors raised once everything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "link/errors.h"
#include "companies/dates.h"
#include "companies/descriptor.h"
#include "entries/books_check.h"
#include "entries/posting.h"
#include "entries/posting_fixture.h"
#include "store/table_reader.h"
#include "entries/books_check.h"
#include "link/store_failures.h"

namespace brivane {
namespace {

namespace fs = std::filesystem;
using testing_support::PostingFixture;
// Each short name is the table number of one book, passed with that table's slots to the fixture's
// readers: kE holds what apunte adds, kV what iva adds, kC what AñadirCartera adds, kN what
// analitica adds, kP is the chart searched by account and kCC the table searched by cost-centre
// code.
constexpr int kE = tabla::kApuntes, kP = tabla::kPlan, kV = tabla::kIva, kC = tabla::kCartera,
              kN = tabla::kAnalitica, kCC = tabla::kCostes;

// The tests use the fixture's builders and readers unchanged; each posting goes through grabar
// unless a test calls grabar_asiento_local itself to pass options.
class Posting : public PostingFixture {};

TEST_F(Posting, NothingInProgressWritesNothingAndKeepsTheBuilder) {
  // An analytic line alone does not start an entry.
  analitica("6000001", "CC1", 10);
  // With only an analytic line queued the posting has no entry to write, so grabar reports no
  // error (number 0) rather than failing.
  EXPECT_EQ(numero(grabar()), 0u);
  // The analytic line is left queued, one item, for a later entry to take.
  EXPECT_EQ(s().count(ResultSet::Analitica), 1);
  abrir();
  EXPECT_EQ(value_or_raise(RegistrosTabla(TableNo{kE})), 0);
  EXPECT_EQ(value_or_raise(RegistrosTabla(TableNo{kN})), 0);
  // CARGOSA is the config value that the later tests show growing by each written debit amount;
  // with nothing posted it stays 0.
  EXPECT_EQ(leading_value(leer_valor_config(s().archivo_empresa, "CARGOSA")), 0.0);
}

TEST_F(Posting, SidesSignsJournalsAndLineFields) {
  // Channel 7 is what a line given the channel "N" takes, stored as "007".
  s().canal_trabajo = 7;
  struct Case {
    int tipo;
    const char* diario;
    const char* canal;
    const char* side;      // field 5
    double amount;         // field 6 for Importe 100
    const char* journal;   // field 8
    const char* channel;   // field 14
  } cases[] = {
      {1, "1", "000", "1", 100, "1", "000"},
      {2, "b", "N", "2", -100, "B", "007"},  // "N": the link object's channel
      {3, "X", "012", "1", -100, "1", "012"},
      {4, "", "000", "2", 100, "1", "000"},
      {1, "10", "000", "1", 100, "1", "000"},  // "10" lies inside "1".."9"
      {2, "c", "000", "2", -100, "C", "000"},
      {1, "D", "000", "1", 100, "1", "000"},
  };
  int i = 0;
  for (const Case& c : cases) {
    // Each case posts 100 to its own new account, 5720010 for the first case and 5720016 for the
    // seventh, so index k finds both the case's journal line and its chart record.
    apunte("57200" + std::to_string(10 + i++), c.tipo, 100, c.diario, "", "", c.canal);
  }
  // A successful posting ends the entry and empties the queued lines.
  ASSERT_EQ(numero(grabar()), 0u);
  EXPECT_FALSE(s().asiento_en_curso);
  EXPECT_EQ(s().count(ResultSet::Apuntes), 0);

  abrir();
  // Lines are matched to cases by position, which holds because the records come back in the order
  // they were added.
  const auto lines = registros(kE);
  ASSERT_EQ(lines.size(), std::size(cases));
  std::string hoy;
  {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[48];
    // Today's date in dd/mm/yyyy form, converted the same way the posting converts the date it
    // stores in field 20.
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
    hoy = convertir_fecha_larga(text);
  }
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const Case& c = cases[k];
    const Slots& l = lines[k];
    SCOPED_TRACE(k);
    // Fields 1 and 3 are the same on every line of one entry; field 3 is the entry's number.
    EXPECT_EQ(f(kE, l, 1), "B30315");
    EXPECT_EQ(f(kE, l, 2), "57200" + std::to_string(10 + k));
    EXPECT_EQ(f(kE, l, 3), "000007");
    EXPECT_EQ(f(kE, l, 4), "Linea");
    EXPECT_EQ(f(kE, l, 5), c.side);
    // The sign follows the type, not the side: type 1 gives side "1" and +100, type 2 side "2" and
    // -100, type 3 side "1" but -100, type 4 side "2" but +100.
    EXPECT_EQ(d(kE, l, 6), c.amount);
    EXPECT_EQ(d(kE, l, 13), c.amount);  // rate 1: same in the entry's currency
    EXPECT_EQ(d(kE, l, 12), 1.0);
    EXPECT_EQ(f(kE, l, 7), "0");
    // Journals "1" to "9" are kept, the letters "b" and "c" are stored upper-cased, while "X",
    // "D", "10" and an empty journal all fall back to "1".
    EXPECT_EQ(f(kE, l, 8), c.journal);
    EXPECT_EQ(f(kE, l, 11), "0");
    // Only "N" is replaced, by the link object's channel; any other channel text is stored as
    // given.
    EXPECT_EQ(f(kE, l, 14), c.channel);
    EXPECT_EQ(f(kE, l, 15), "99");
    // Slot 16 is compared raw: four zero bytes mean the line points to no notes in the long-text
    // file.
    EXPECT_EQ(l[16], std::string(4, '\0'));  // no notes
    EXPECT_EQ(f(kE, l, 18), "");             // the new accounts take no analytic lines
    EXPECT_EQ(f(kE, l, 20), hoy);
  }
  // Period totals of each new account: the journal or the month decides
  // the period, the side the series.
  struct Total {
    int field, rep;
  } totals[] = {{12, 3}, {13, 13}, {12, 3}, {13, 3}, {12, 3}, {13, 14}, {12, 3}};
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const std::int32_t r = buscar(kP, "57200" + std::to_string(10 + k));
    ASSERT_GT(r, 0);
    EXPECT_EQ(periodo(kP, r, totals[k].field, totals[k].rep), cases[k].amount) << k;
  }
  // comprobar_libros returns a list of problems found in the company's books; an empty list means
  // they agree.
  EXPECT_TRUE(comprobar_libros(s().archivo_empresa).empty());
}

// References (key 4 of the journal) and descriptions hold any character of
// the code page, "\\" among them: a key is a byte string to the index, never
// a list split at a separator. Every line is written, reads back through the
// table reader and is found by its reference.
TEST_F(Posting, ReferencesAndDescriptionsTakeEveryCharacterOfTheCodePage) {
  std::string bytes;  // every printable byte of the code page, in order
  for (int c = 0x20; c <= 0xFF; ++c) {
    const std::string one(1, static_cast<char>(c));
    // A byte is kept only if it survives the round trip through UTF-8 back to code page 1252, so
    // bytes with no character in that page are dropped, as is DEL.
    if (c != 0x7F && try_utf8_to_cp1252(cp1252_to_utf8(one)) == one) bytes += one;
  }
  // The backslash must be among the bytes, since a split at it is what these references would
  // expose.
  ASSERT_NE(bytes.find('\\'), std::string::npos);
  std::vector<std::string> refs;  // 1252 bytes, at most 20 (the reference's width)
  // Slices of 20 bytes fill the reference's width; the last slice takes whatever is left and may
  // be shorter.
  for (std::size_t at = 0; at < bytes.size(); at += 20) refs.push_back(bytes.substr(at, 20));
  // The backslash inside, doubled, at both ends and alone: each shape a split at "\\" would cut
  // differently.
  refs.push_back("F-2\\2026");
  refs.push_back("\\\\A\\");
  refs.push_back("\\");
  for (std::size_t i = 0; i < refs.size(); ++i) {
    // The same text goes as the description and, last, as the reference, both in UTF-8; the side
    // alternates between 1 and 2 and each line is 10.
    e_->call("AñadirApunte", {Variant("5720001"), Variant(cp1252_to_utf8(refs[i])),
                              Variant(static_cast<std::uint8_t>(i % 2 == 0 ? 1 : 2)), Variant(10.0),
                              Variant("1"), Variant(std::int16_t{0}), Variant("000"),
                              Variant(cp1252_to_utf8(refs[i]))});
  }
  ASSERT_EQ(numero(grabar()), 0u);

  abrir();
  // Stored text fields are padded with blanks, so values are compared with trailing blanks
  // removed.
  const auto trimmed = [](std::string v) {
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
  };
  const std::vector<Slots> lines = registros(kE);
  ASSERT_EQ(lines.size(), refs.size());
  for (std::size_t i = 0; i < refs.size(); ++i) {
    // Both fields read back as the exact code-page bytes that were sent, backslashes included.
    EXPECT_EQ(f(kE, lines[i], 22), trimmed(refs[i])) << i;
    EXPECT_EQ(f(kE, lines[i], 4), trimmed(refs[i])) << i;
    // Found by its reference in the journal's index.
    std::string key = refs[i];
    // The index holds the reference padded with blanks to its width of 20, so the search key is
    // padded the same way.
    key.resize(20, ' ');
    const IndexResult hit = process_index_engine().seek({.table = TableNo{kE}, .key = KeyNo{4}}, key);
    ASSERT_TRUE(hit.ok()) << i << " status " << status_number(hit.status);
    // Lines were added in order, so reference i is record i + 1.
    EXPECT_EQ(hit.record.value, static_cast<std::int32_t>(i + 1)) << i;
  }
  const std::string journal = value_or_raise(Tabla(TableNo{kE}))->ruta_datos;
  cerrar();

  TableReader reader;
  // The reader opens the journal's data file on its own, after the books are closed, and takes and
  // returns UTF-8 text, converting to and from the code page itself.
  raise_if_failed(reader.Open(journal));
  for (std::size_t i = 0; i < refs.size(); ++i) {
    std::int32_t found = 0;
    raise_if_failed(reader.Seek(Variant(cp1252_to_utf8(refs[i])), 4, found));
    ASSERT_NE(found, 0) << i;
    EXPECT_EQ(trimmed(value_or_raise(reader.GetField(22)).to_text()), cp1252_to_utf8(trimmed(refs[i]))) << i;
    EXPECT_EQ(trimmed(value_or_raise(reader.GetField(4)).to_text()), cp1252_to_utf8(trimmed(refs[i]))) << i;
  }
  raise_if_failed(reader.Close());
}

TEST_F(Posting, MissingAccountIsCreatedWithZeroTotalsThenPosted) {
  apunte("6290001", 1, 250.5);
  ASSERT_EQ(numero(grabar()), 0u);
  abrir();
  const std::int32_t r = buscar(kP, "6290001");
  ASSERT_GT(r, 0);
  raise_if_failed(LeerRegistro(TableNo{kP}, RecordNo{r}));
  // Only the first 17 characters are compared: the title field is blank-padded beyond them.
  EXPECT_EQ(value_or_raise(Campo(TableNo{kP}, FieldNo{2}))->substr(0, 17), utf8_to_cp1252("Cuenta Sin Título"));
  EXPECT_EQ(*value_or_raise(Campo(TableNo{kP}, FieldNo{3})), "0");
  EXPECT_EQ(*value_or_raise(Campo(TableNo{kP}, FieldNo{value_or_raise(Tabla(TableNo{kP}))->def.position_of(6)})), "0");
  // Of the 15 periods of each series only the debit one for rep 3 moves, by the whole 250.5.
  for (int rep = 0; rep < 15; ++rep) {
    EXPECT_EQ(periodo(kP, r, 12, rep), rep == 3 ? 250.5 : 0.0) << rep;
    EXPECT_EQ(periodo(kP, r, 13, rep), 0.0) << rep;
  }
  // CARGOSA grows by the debit amount of the new line.
  EXPECT_EQ(leading_value(leer_valor_config(s().archivo_empresa, "CARGOSA")), 250.5);
  EXPECT_TRUE(comprobar_libros(s().archivo_empresa).empty());
}

TEST_F(Posting, VatAmountsTypesAndErrors) {
  struct Case {
    const char* what;
    const char* tipo;
    double base, total;
    double want_base, want_quota, want_surcharge, want_total;
    const char* code;
    std::uint32_t error;
  } cases[] = {
      {"within tolerance", "01", 100, 121.01, 100, 21.01, 0, 121.01, "01", 0},
      {"beyond tolerance", "01", 100, 121.03, 100, 21.03, 0, 121.03, "01", kErrorBase + 50007},
      {"no total", "01", 100, 0, 100, 21, 0, 121, "01", 0},
      {"base from total", "01", 0, 121, 100, 21, 0, 121, "01", 0},
      {"surcharge", "04", 100, 0, 100, 21, 5.2, 126.2, "04", 0},
      {"one-character code", "2", 100, 110, 100, 10, 0, 110, "02", 0},
      {"rate text", "21.0", 100, 121, 100, 21, 0, 121, "01", 0},
      {"exempt", "00", 100, 100, 100, 0, 0, 100, "00", 0},
      {"no such type", "-1", 100, 100, 100, 0, 0, 100, "00", 50011},
      {"code without a record", "Z9", 100, 100, 100, 0, 0, 100, "00", 50011},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    iva(std::string("F-") + c.what, c.tipo, c.base, c.total);
    const auto e = grabar();
    // numero gives the raised error's number, 0 when grabar raised nothing; the VAT line is
    // written in every case, failed ones included.
    EXPECT_EQ(numero(e), c.error);
    abrir();
    const auto lines = registros(kV);
    // VAT records pile up across cases, so the last one is the line the current case just wrote.
    ASSERT_FALSE(lines.empty());
    const Slots& v = lines.back();
    // Field 6 holds the base as text, compared with the text plain_number_text gives less its
    // first character.
    EXPECT_EQ(f(kV, v, 6), plain_number_text(c.want_base).substr(1));
    EXPECT_DOUBLE_EQ(d(kV, v, 17), c.want_quota);
    EXPECT_NEAR(d(kV, v, 18), c.want_surcharge, 1e-9);
    // Worked cases: base 100 and total 121.01 keep 121.01 with quota 21.01, within tolerance;
    // 121.03 is written too but raises kErrorBase + 50007; total 0 gives 121; base 0 derives 100
    // from 121; type "04" adds a surcharge of 5.2 to reach 126.2.
    EXPECT_DOUBLE_EQ(d(kV, v, 15), c.want_total);
    // The code is normalised: "2" becomes "02", the rate text "21.0" becomes "01", and an unknown
    // type or a code with no record stores "00" and raises 50011.
    EXPECT_EQ(f(kV, v, 7), c.code);
    EXPECT_EQ(d(kV, v, 31), c.want_total);  // no retention: the net amount is the total
    cerrar();
  }
  // The texts and sources the client sees.
  iva("F-x", "-1", 100, 100);
  auto e = grabar();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number(), 50011u);
  EXPECT_EQ(e->source(), "Quirvana OLE Server");
  // The message quotes the type text exactly as the client passed it.
  EXPECT_EQ(e->description(), "Se ha pasado al servidor OLE un tipo de Iva que no existe: -1");
  iva("F-y", "01", 100, 130);
  e = grabar();
  ASSERT_TRUE(e);
  // A total of 130 on a base of 100 is far beyond tolerance and raises this number with a two-line
  // text: the line is kept but must be checked.
  EXPECT_EQ(e->number(), 0x8004C357u);
  EXPECT_EQ(e->description(),
            "Se produjo un error en el cálculo del IVA/IGIC\n"
            "Se ha grabado el apunte, pero debe comprobar el Tipo, la Base y el Total");
  // The queued VAT lines are gone once the error is raised, so a retry cannot post them twice.
  EXPECT_EQ(s().count(ResultSet::Iva), 0);  // emptied before the error is raised
}

TEST_F(Posting, VatRecordFieldsCounterpartAndLongTexts) {
  // Posting the journal line first creates the customer's account, so the VAT record's name comes
  // from its chart title.
  apunte("4300001", 1, 121);  // creates the customer's account first
  // Prorata 50, titulo, nif, NumeroOrden, CLAVEOPERACION, Referencia,
  // SerieFacturas, PorcRetencion 15, RegimenEspecial, CodigoSII,
  // DescripcionSII, Id_SII, Factura60, DUA, PeriodoPresentacion.
  iva("F-1", "01", 100, 121, "S",
      {Variant("50"), Variant(""), Variant("B12345678"), Variant(""), Variant("1"), Variant("REF-1"),
       Variant("SERIE"), Variant(15.0f), Variant(""), Variant(" 0001 "), Variant(" Servicios "),
       Variant(" ID7 "), Variant("   "), Variant(" R-22 "), Variant("00")});
  ASSERT_EQ(numero(grabar()), 0u);
  abrir();
  const auto lines = registros(kV);
  ASSERT_EQ(lines.size(), 1u);
  const Slots& v = lines[0];
  EXPECT_EQ(f(kV, v, 1), "4300001");
  EXPECT_EQ(f(kV, v, 2), utf8_to_cp1252("Cuenta Sin Título"));  // chart title, no DATOS record
  EXPECT_EQ(f(kV, v, 3), "B12345678");
  EXPECT_EQ(f(kV, v, 5), "F-1");
  EXPECT_EQ(f(kV, v, 8), "000007");
  EXPECT_EQ(f(kV, v, 9), "4770000");
  EXPECT_EQ(f(kV, v, 10), "S");
  EXPECT_EQ(f(kV, v, 11), "B30305");
  // The first order number of series "S" in an empty book.
  EXPECT_EQ(f(kV, v, 12), "0000000001");
  EXPECT_EQ(d(kV, v, 13), 21.0);
  EXPECT_EQ(f(kV, v, 16), "50");
  // With prorata 50, half of the quota of 21 is deductible: 21 - 10.5.
  EXPECT_DOUBLE_EQ(d(kV, v, 23), 10.5);  // 21 - 21 * 50%
  EXPECT_EQ(f(kV, v, 21), "B30315");
  EXPECT_EQ(f(kV, v, 22), "REF-1");
  EXPECT_EQ(f(kV, v, 24), "SERIE");
  EXPECT_EQ(f(kV, v, 25), "1");
  EXPECT_DOUBLE_EQ(d(kV, v, 29), 15.0);
  EXPECT_DOUBLE_EQ(d(kV, v, 31), 106.0);  // 121 - 15% of 100
  // Short texts lose their surrounding blanks: " 0001 " is stored as "0001", " ID7 " as "ID7".
  EXPECT_EQ(f(kV, v, 33), "0001");
  EXPECT_EQ(f(kV, v, 35), "ID7");
  EXPECT_EQ(f(kV, v, 36), "F-1");  // blank extended invoice: the invoice
  EXPECT_EQ(f(kV, v, 38), "03");   // period "00": the month of the entry
  // The long texts went through the table reader.
  TableReader reader;
  // Fields 34 and 37 are long texts kept outside the fixed record, so they are read through the
  // table reader, trimmed like the others.
  raise_if_failed(reader.Open(s().company_place().data_file("IVA01")));
  raise_if_failed(reader.GoToRecord(1));
  EXPECT_EQ(value_or_raise(reader.GetField(34)).to_text(), "Servicios");
  EXPECT_EQ(value_or_raise(reader.GetField(37)).to_text(), "R-22");
  raise_if_failed(reader.Close());
}

TEST_F(Posting, CounterpartFromThirdPartiesThenChartThenNothing) {
  abrir();
  TableEntry& t = *value_or_raise(Tabla(TableNo{tabla::kDatos}));
  prepare_slots(t.def, t.slots);
  *value_or_raise(Campo(TableNo{tabla::kDatos}, FieldNo{1})) = "4300005   ";
  *value_or_raise(Campo(TableNo{tabla::kDatos}, FieldNo{2})) = "ACME SL";
  *value_or_raise(Campo(TableNo{tabla::kDatos}, FieldNo{3})) = "B99";
  ASSERT_GT(value_or_raise(AltaRegistro(TableNo{tabla::kDatos})), 0);
  cerrar();
  // cuenta creates a chart account titled "Cuenta de pruebas"; "0" leaves it outside the analytic
  // accounts.
  cuenta("4100001", "0");
  struct Case {
    const char* cuenta;
    const char* titulo;
    const char* nif;
    const char* want_name;
    const char* want_nif;
  } cases[] = {
      {"4300005", "", "", "ACME SL", "B99"},         // third party
      {"4300005", "Otro", "", "Otro", "B99"},        // the client's name wins
      {"4100001", "", "", "Cuenta de pruebas", ""},  // chart title
      {"4100001", "", "X1", "Cuenta de pruebas", "X1"},
      {"4199999", "", "", "", ""},                   // neither
  };
  for (const Case& c : cases) {
    // Arguments in order: account, counterpart, invoice, date, type, series, base, total, prorata,
    // name and tax number; the last two are the ones each case varies.
    e_->call("AñadirIVA", {Variant(c.cuenta), Variant("4720000"), Variant("F"), Variant("05/03/13"),
                           Variant("01"), Variant("S"), Variant(100.0), Variant(121.0), Variant("0"),
                           Variant(c.titulo), Variant(c.nif)});
  }
  ASSERT_EQ(numero(grabar()), 0u);
  abrir();
  const auto lines = registros(kV);
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(f(kV, lines[i], 2), cases[i].want_name) << i;
    // The name prefers the client's, then the third party's, then the chart title; the tax number
    // prefers the client's, then the third party's, and the chart gives none.
    EXPECT_EQ(f(kV, lines[i], 3), cases[i].want_nif) << i;
  }
}

TEST_F(Posting, RetentionOnDerivedBaseUsesTheDerivedBase) {
  iva("F-1", "01", 0, 121, "S",
      {Variant("0"), Variant(""), Variant(""), Variant(""), Variant(""), Variant(""), Variant(""),
       Variant(15.0f)});
  ASSERT_EQ(numero(grabar()), 0u);
  abrir();
  const auto lines = registros(kV);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_DOUBLE_EQ(d(kV, lines[0], 6), 100.0);
  // The retention applies to the derived base: 15% of 100 is 15, so the net is 121 - 15 = 106, not
  // the 121 a zero base would leave.
  EXPECT_DOUBLE_EQ(d(kV, lines[0], 31), 106.0);
}

TEST_F(Posting, OrderNumbersPerInvoiceAndSeries) {
  iva("F-1", "01", 100, 121, "S");
  iva("F-1", "01", 50, 60.5, "S");  // same invoice and series: same number
  iva("F-2", "01", 10, 12.1, "S");  // another invoice: the next number
  iva("F-2", "01", 10, 12.1, "R");  // another series: its own first number
  // An order number given explicitly is kept as it stands.
  iva("F-3", "01", 10, 12.1, "S", {Variant("0"), Variant(""), Variant(""), Variant("0000000050")});
  ASSERT_EQ(numero(grabar()), 0u);
  // A later posting continues from the book's highest number in the series, 50, giving 51.
  iva("F-4", "01", 10, 12.1, "S");  // the next posting reads the book's highest
  ASSERT_EQ(numero(grabar()), 0u);
  abrir();
  const auto lines = registros(kV);
  ASSERT_EQ(lines.size(), 6u);
  const char* want[] = {"0000000001", "0000000001", "0000000002",
                        "0000000001", "0000000050", "0000000051"};
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(f(kV, lines[i], 12), want[i]) << i;
}

TEST_F(Posting, PortfolioItemsAndDueDates) {
  cuenta("4300009", "0");
  // One due date written three ways, four-digit year, two-digit year and packed digits; all three
  // store the same value.
  const char* due[] = {"30/04/2013", "30/04/13", "130430"};
  for (const char* d0 : due) {
    e_->call("AñadirCartera", {Variant(d0), Variant("4300009"), Variant("CARTERA"), Variant("Nota"),
                               Variant(75.25)});
  }
  // An account not in the chart still gets its portfolio item, with an empty title.
  e_->call("AñadirCartera", {Variant("30/04/13"), Variant("4309999"), Variant("BANCO"), Variant(""),
                             Variant(1.0)});
  ASSERT_EQ(numero(grabar()), 0u);
  abrir();
  const auto items = registros(kC);
  ASSERT_EQ(items.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(f(kC, items[i], 1), "B30430") << due[i];
    EXPECT_EQ(f(kC, items[i], 2), "4300009");
    EXPECT_EQ(f(kC, items[i], 3), "Cuenta de pruebas");
    EXPECT_EQ(f(kC, items[i], 4), "Nota");
    EXPECT_EQ(f(kC, items[i], 5), "CARTERA");
    EXPECT_EQ(d(kC, items[i], 6), 75.25);
    EXPECT_EQ(f(kC, items[i], 8), "B30315");
    EXPECT_EQ(f(kC, items[i], 9), "000007");
  }
  EXPECT_EQ(f(kC, items[3], 3), "");  // an account not in the chart has no title
  // Unlike a journal line, a portfolio item never creates the account.
  EXPECT_EQ(buscar(kP, "4309999"), 0);  // and is not created
}

TEST_F(Posting, AnalyticLinesGoToTheirJournalLinesInTurn) {
  // The "1" marks the account as taking analytic lines.
  cuenta("6000001", "1");
  apunte("6000001", 1, 100, "1", "Nota del primero");
  apunte("6000001", 1, 100);
  apunte("5720001", 2, 200);
  analitica("6000001", "CC01", 100, "Primera");
  analitica("6000001", "CC02", 100);
  // Each analytic line fills a journal line of the same account in turn: CC01 takes the first 100,
  // CC02 the second, and CC03 finds none left.
  analitica("6000001", "CC03", 100);  // both lines are complete
  const auto e = grabar();
  ASSERT_TRUE(e);
  // The unmatched analytic line raises 50008 only after the rest of the entry is written.
  EXPECT_EQ(e->number(), 50008u);
  EXPECT_EQ(e->source(), "Quirvana OLE Server");
  EXPECT_EQ(e->description(),
            "Hay datos para grabar analítica en la cuenta: 6000001 pero no hay un apunte contable "
            "con esa cuenta, o no es una cuenta de analitica");
  EXPECT_EQ(s().count(ResultSet::Analitica), 0);

  abrir();
  const auto lines = registros(kE);
  const auto an = registros(kN);
  ASSERT_EQ(lines.size(), 3u);
  ASSERT_EQ(an.size(), 2u);
  const std::string n1 = f(kE, lines[0], 18), n2 = f(kE, lines[1], 18);
  // Field 18 links a journal line to its analytic lines: six characters, different for each
  // analytic journal line.
  EXPECT_EQ(n1.size(), 6u);
  EXPECT_NE(n1, n2);
  EXPECT_EQ(f(kE, lines[2], 18), "");  // not an analytic account
  EXPECT_EQ(f(kN, an[0], 18), n1);
  EXPECT_EQ(f(kN, an[1], 18), n2);
  EXPECT_EQ(f(kN, an[0], 4), "Primera");
  EXPECT_EQ(f(kN, an[1], 4), "Linea");  // blank description: the journal line's
  EXPECT_EQ(f(kN, an[0], 19), "CC01");
  EXPECT_EQ(f(kN, an[1], 19), "CC02");
  EXPECT_EQ(f(kN, an[0], 2), "6000001");
  EXPECT_EQ(f(kN, an[0], 3), "000007");
  EXPECT_EQ(d(kN, an[0], 6), 100.0);
  // The journal line's notes stay with it; the copy carries no reference
  // into the journal's long-text file.
  EXPECT_NE(lines[0][16], std::string(4, '\0'));
  // The analytic copy keeps zero bytes in slot 16, so the notes exist only once, in record 1 of
  // the journal's long-text file.
  EXPECT_EQ(an[0][16], std::string(4, '\0'));
  TableReader reader;
  raise_if_failed(reader.Open(s().company_place().data_file("EXTRA")));
  raise_if_failed(reader.GoToRecord(1));
  EXPECT_EQ(value_or_raise(reader.GetField(16)).to_text(), "Nota del primero");
  raise_if_failed(reader.Close());
  // Cost-centre totals.
  for (const char* cc : {"CC01", "CC02"}) {
    const std::int32_t r = buscar(kCC, cc);
    ASSERT_GT(r, 0) << cc;
    EXPECT_EQ(periodo(kCC, r, 12, 3), 100.0) << cc;
  }
  // CC03 was never written, so its cost centre was never created.
  EXPECT_EQ(buscar(kCC, "CC03"), 0);
  EXPECT_TRUE(comprobar_libros(s().archivo_empresa).empty());
}

TEST_F(Posting, CreditLineTakesNegativeAnalyticAmounts) {
  cuenta("7000001", "1");
  apunte("7000001", 2, 80);
  analitica("7000001", "CV1", 30);
  analitica("7000001", "CV2", 50);
  ASSERT_EQ(numero(grabar()), 0u);
  abrir();
  const auto an = registros(kN);
  ASSERT_EQ(an.size(), 2u);
  // Lines on a credit journal line are stored negative, on side "2", and move the credit series.
  EXPECT_EQ(d(kN, an[0], 6), -30.0);
  EXPECT_EQ(d(kN, an[1], 6), -50.0);
  EXPECT_EQ(f(kN, an[1], 5), "2");
  EXPECT_EQ(periodo(kCC, buscar(kCC, "CV2"), 13, 3), -50.0);
  EXPECT_TRUE(comprobar_libros(s().archivo_empresa).empty());
}

TEST_F(Posting, AttachmentsArePdfsCopiedBesideTheCompany) {
  fs::create_directories(root_ / "in");
  const fs::path pdf = root_ / "in" / "doc.PDF.bak";
  std::ofstream(pdf) << "%PDF-1.4 contenido";
  std::ofstream(root_ / "in" / "scan.jpg") << "jpeg";

  apunte("4300001", 1, 10, "1", "", pdf.string());
  // A missing attachment raises no error and the line is still written.
  apunte("4300002", 1, 10, "1", "", (root_ / "in" / "falta.pdf").string());  // skipped silently
  ASSERT_EQ(numero(grabar()), 0u);
  // The copy goes into a folder named like the company file without its extension, named after
  // fields 1 and 3 and the account padded to 10 characters.
  const fs::path copy = fs::path(s().archivo_empresa).replace_extension("") /
                        ("B30315000007" + std::string("4300001   ") + ".pdf");
  ASSERT_TRUE(fs::exists(copy)) << copy;
  std::ifstream in(copy);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "%PDF-1.4 contenido");

  apunte("4300003", 1, 10, "1", "", (root_ / "in" / "scan.jpg").string());
  apunte("4300004", 1, 10);
  const auto e = grabar();
  ASSERT_TRUE(e);
  // A non-PDF attachment raises 55000, yet all four lines of both postings are in the journal.
  EXPECT_EQ(e->number(), 55000u);
  EXPECT_EQ(e->description(), "Solo se puede importar archivos PDF");
  abrir();
  EXPECT_EQ(value_or_raise(RegistrosTabla(TableNo{kE})), 4);  // the lines are written all the same
}

TEST_F(Posting, ForeignCurrencyTakesASlotAndTotalsMoveInBaseCurrency) {
  set_moneda_trabajo("USD");
  set_cambio_trabajo(0.5);
  apunte("5720001", 1, 100);
  apunte("4300001", 2, 100);
  ASSERT_EQ(numero(grabar()), 0u);
  abrir();
  // "Moneda1.bvf" holds the euro twice: the first free record is slot 2.
  EXPECT_EQ(server_state().monedas.codigos[2], "USD");
  auto lines = registros(kE);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(f(kE, lines[0], 11), "2");
  // At rate 0.5 the 100 entered becomes 50 in base currency in field 6 and in the period total,
  // while field 13 keeps the 100 of the entry's currency.
  EXPECT_EQ(d(kE, lines[0], 12), 0.5);
  EXPECT_EQ(d(kE, lines[0], 13), 100.0);
  EXPECT_EQ(d(kE, lines[0], 6), 50.0);
  EXPECT_EQ(periodo(kP, buscar(kP, "5720001"), 12, 3), 50.0);
  EXPECT_TRUE(comprobar_libros(s().archivo_empresa).empty());
  cerrar();

  // Posting again finds the code in the table; without a code the slot is
  // "0" and the working rate goes back to 1.
  apunte("5720001", 1, 10);
  ASSERT_EQ(numero(grabar()), 0u);
  // An empty currency stores slot "0" and resets the working rate to 1, so the 10 posted stays 10.
  set_moneda_trabajo("");
  apunte("5720001", 1, 10);
  ASSERT_EQ(numero(grabar()), 0u);
  EXPECT_EQ(cambio_trabajo(), 1.0);
  abrir();
  lines = registros(kE);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(f(kE, lines[2], 11), "2");
  EXPECT_EQ(f(kE, lines[3], 11), "0");
  EXPECT_EQ(d(kE, lines[3], 6), 10.0);
}

TEST_F(Posting, AnalyticLinesMatchInBaseCurrencyUnderAForeignCurrency) {
  cuenta("6000001", "1");
  set_moneda_trabajo("USD");
  set_cambio_trabajo(0.5);
  apunte("6000001", 1, 100);
  apunte("6000001", 1, 100);
  analitica("6000001", "CC1", 100);
  analitica("6000001", "CC2", 100);
  ASSERT_EQ(numero(grabar()), 0u);
  abrir();
  const auto lines = registros(kE);
  const auto an = registros(kN);
  ASSERT_EQ(an.size(), 2u);
  // Each analytic line went to its own journal line, in base currency.
  EXPECT_EQ(f(kN, an[0], 18), f(kE, lines[0], 18));
  EXPECT_EQ(f(kN, an[1], 18), f(kE, lines[1], 18));
  // Each analytic 100 is converted at 0.5 to 50 and matched against the journal line's 50, so each
  // fills its own line; field 13 keeps the 100.
  EXPECT_EQ(d(kN, an[0], 6), 50.0);
  EXPECT_EQ(d(kN, an[0], 13), 100.0);
  EXPECT_TRUE(comprobar_libros(s().archivo_empresa).empty());
}

TEST_F(Posting, RefusedRecordsApplyNothingElsewhereAndAreReported) {
  cuenta("6000001", "1");
  apunte("5720001", 1, 100);
  apunte("6000001", 1, 40, "1", "Nota del apunte perdido");
  apunte("4300001", 2, 140);
  analitica("6000001", "CC01", 40);
  int adds = 0;
  PostingOptions options;
  options.alta_registro = [&](TableNo n) -> std::int32_t {
    // The second journal record is refused by returning 0 as its record number; every other add
    // goes through as usual.
    if (n == TableNo{kE} && ++adds == 2) return 0;
    return value_or_raise(AltaRegistro(n));
  };
  comprobar_empresa(s());
  std::optional<AutomationError> e;
  // grabar_asiento_local is called directly so the options can be passed; the AutomationError it
  // raises is caught to check its text.
  try {
    grabar_asiento_local(s(), options);
  } catch (const AutomationError& x) {
    e = x;
  }
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number(), kErrorBase + 50010);
  EXPECT_EQ(e->description(),
            "No se ha grabado el apunte 2 (cuenta 6000001) del asiento 000007\n"
            "Se ha grabado el resto del asiento, pero debe comprobarlo "
            "y reindexar los datos de Quirvana");
  EXPECT_FALSE(s().asiento_en_curso);
  EXPECT_EQ(s().count(ResultSet::Apuntes), 0);

  abrir();
  const auto lines = registros(kE);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(f(kE, lines[1], 2), "4300001");
  EXPECT_EQ(lines[1][16], std::string(4, '\0'));  // the lost line's notes are nowhere
  EXPECT_EQ(value_or_raise(RegistrosTabla(TableNo{kN})), 0);               // its analytic line has nowhere to go
  const std::int32_t r = buscar(kP, "6000001");
  for (int rep = 0; rep < 15; ++rep) EXPECT_EQ(periodo(kP, r, 12, rep), 0.0);
  // Only the 100 of the 5720001 line counts; the refused 40 adds nothing, nor do its totals, notes
  // or analytic line appear.
  EXPECT_EQ(leading_value(leer_valor_config(s().archivo_empresa, "CARGOSA")), 100.0);
  EXPECT_TRUE(comprobar_libros(s().archivo_empresa).empty());
}

TEST_F(Posting, RefusedVatAndAnalyticRecordsLeaveNoTrace) {
  cuenta("6000001", "1");
  apunte("6000001", 1, 100);
  apunte("4300001", 2, 100);
  // VAT line 1 carries long texts; it is refused, line 2 is written.
  iva("F-1", "01", 100, 121, "S",
      {Variant("0"), Variant(""), Variant(""), Variant(""), Variant(""), Variant(""), Variant(""),
       Variant(0.0f), Variant(""), Variant("0000"), Variant("Perdida"), Variant(""), Variant(""),
       Variant("DUA-1")});
  iva("F-2", "01", 10, 12.1);
  // Analytic line 1 is refused: it takes nothing off the journal line, so
  // line 2 still finds it for the whole amount.
  analitica("6000001", "CC1", 100);
  analitica("6000001", "CC2", 100);
  std::map<int, int> adds;
  PostingOptions options;
  options.alta_registro = [&](TableNo n) -> std::int32_t {
    // The first add of each of the two tables is refused, counted per table number; the second of
    // each goes through.
    if ((n == TableNo{kV} || n == TableNo{kN}) && ++adds[n.value] == 1) return 0;
    return value_or_raise(AltaRegistro(n));
  };
  comprobar_empresa(s());
  std::optional<AutomationError> e;
  try {
    grabar_asiento_local(s(), options);
  } catch (const AutomationError& x) {
    e = x;
  }
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number(), kErrorBase + 50010);
  EXPECT_EQ(e->description().substr(0, e->description().find('\n')),
            "No se ha grabado la línea de IVA 1 (factura F-1), la línea analítica 1 (cuenta 6000001) "
            "del asiento 000007");

  abrir();
  const auto vat = registros(kV);
  ASSERT_EQ(vat.size(), 1u);
  EXPECT_EQ(f(kV, vat[0], 5), "F-2");
  EXPECT_EQ(vat[0][34], std::string(4, '\0'));
  EXPECT_EQ(vat[0][37], std::string(4, '\0'));
  const auto an = registros(kN);
  ASSERT_EQ(an.size(), 1u);
  EXPECT_EQ(f(kN, an[0], 19), "CC2");
  EXPECT_EQ(buscar(kCC, "CC1"), 0);
  // CC2 takes the whole 100, since the refused CC1 took nothing off the journal line.
  EXPECT_EQ(periodo(kCC, buscar(kCC, "CC2"), 12, 3), 100.0);
  EXPECT_TRUE(comprobar_libros(s().archivo_empresa).empty());
}

TEST_F(Posting, OtherFailuresEndThePostingAndEmptyTheBuilder) {
  apunte("5720001", 1, 100);
  // The last argument holds characters outside the files' code page, so writing this line fails.
  apunte("4300001", 2, 100, "1", "", "", "000", "漢字");  // not a character of the files
  const auto e = grabar();
  // This failure is not a refused record: it ends the posting with error 5 and takes the whole
  // entry back.
  EXPECT_EQ(numero(e), 5u);
  EXPECT_FALSE(s().asiento_en_curso);
  EXPECT_EQ(s().count(ResultSet::Apuntes), 0);
  abrir();
  // The posting is one unit: the line written before the failure is
  // taken back with its totals, nothing of the entry stays.
  EXPECT_EQ(value_or_raise(RegistrosTabla(TableNo{kE})), 0);
  EXPECT_TRUE(comprobar_libros(s().archivo_empresa).empty());
}

// In web mode the entry goes to the service (web_roads_test.cpp); without
// a login the call fails in the transport after the builder was emptied,
// and nothing is written locally.
TEST_F(Posting, WebModeSendsTheEntryInsteadOfWritingIt) {
  s().modo_web = true;
  apunte("5720001", 1, 100);
  // The error comes from the transport after the queued lines were already emptied.
  EXPECT_EQ(numero(grabar()), 0x80004005u);
  EXPECT_EQ(s().count(ResultSet::Apuntes), 0);
}

}  // namespace
}  // namespace brivane
