// Cash-basis VAT settlement through the link object: a customer's invoice
// of 1,000 + 21 % VAT collected in parts, a supplier's invoice paid at
// once, the settlement lines written into the VAT book and the payment
// entries into the journal, what remains pending, and the refusals that
// leave the books as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "entries/posting_fixture.h"
#include "link/errors.h"
#include "link/store_failures.h"
#include "portfolio/cash_basis.h"
#include "store/filter_dates.h"
#include "store/table_reader.h"
#include "support/error_of.h"

namespace brivane {
namespace {

using testing_support::error_of;

// One line of the VAT book as the tests look at it.
struct Linea {
  // Book fields are picked by column number in libro and kept as trimmed text, with dates in the
  // book's stored form.
  std::string cuenta, factura, letra, orden, asiento, fecha_factura, fecha_contable, clave,
      fecha_cobro, medio, descripcion_medio, referencia;
  double base = 0, total = 0, cuota = 0, recargo = 0, liquido = 0;
  // A line counts as a settlement only when its payment date sorts above zero; liquidaciones
  // relies on this to tell settlement lines from invoice lines.
  bool liquidacion() const { return date_sort_key(fecha_cobro) > 0; }
};

// Only trailing spaces are stripped; leading blanks stay, so compared fields must match from their
// first character.
std::string trimmed(std::string t) {
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// Amounts are compared in whole cents, rounded half away from zero, so a stored 247.93 whose
// double is 24792.999… after scaling still counts as 24793.
long long cents(double v) { return std::llround(v * 100); }

// Each test starts after entry 000007 is posted, holding invoice F-1 of 05/03/13 in book S: base
// 1,000, VAT 210, total 1,210.
class CashBasis : public testing_support::PostingFixture {
 protected:
  void SetUp() override {
    PostingFixture::SetUp();
    // IVA2 carries the prefixes "40,41"; a later test empties them and collections are then
    // refused with 50027.
    e_->let("Config", {Variant("IVA2"), Variant("40,41")});
    // Entry 000007: the customer's invoice F-1 of 05/03/13.
    apunte("4300001", 1, 1210);
    apunte("7000000", 2, 1000);
    apunte("4770000", 2, 210);
    iva("F-1", "01", 1000, 1210, "S");
    // The setup stops here if posting reports a nonzero result, so no test runs against a
    // half-built invoice.
    ASSERT_EQ(numero(grabar()), 0u);
  }

  // Collects from customer 4300001 into account 5700000, with operation key 0 and means 1. Only
  // eight arguments are passed, so no invoice date is given and the member picks the invoice by
  // its number.
  void cobro(const std::string& factura, double importe, const std::string& fecha = "20/03/13",
             const std::string& descripcion_medio = "Transferencia") {
    e_->call("CobroFacturaCriterioCaja",
             {Variant("4300001"), Variant(factura), Variant(importe), Variant("5700000"),
              Variant(std::int32_t{0}), Variant(fecha), Variant(std::int32_t{1}),
              Variant(descripcion_medio)});
  }
  // The default date is F-1's own. An empty date makes the member find the invoice's date itself.
  double pendiente(const std::string& cuenta, const std::string& factura,
                   const std::string& fecha = "05/03/13") {
    return e_->get("TotalPendiente", {Variant(cuenta), Variant(factura), Variant(fecha)})
        .to_double();
  }

  // Reads every line of the company's VAT book file "iva01" straight from the table, in file
  // order. Any failed read, move or close raises.
  std::vector<Linea> libro() {
    TableReader r;
    raise_if_failed(r.Open(s().company_place().data_file("iva01")));
    raise_if_failed(r.MoveFirst());
    std::vector<Linea> out;
    auto t = [&](int k) { return trimmed(value_or_raise(r.GetField(k)).to_text()); };
    while (!value_or_raise(r.AtEnd())) {
      // Designated initialisers must follow declaration order, and they are also evaluated left to
      // right, so the fields are read in declaration order rather than by column.
      Linea l{.cuenta = t(1), .factura = t(5), .letra = t(10), .orden = t(12), .asiento = t(8),
              .fecha_factura = t(11), .fecha_contable = t(21), .clave = t(25),
              .fecha_cobro = t(26), .medio = t(27), .descripcion_medio = t(28),
              .referencia = t(22)};
      l.base = value_or_raise(r.GetField(6)).to_double();
      l.total = value_or_raise(r.GetField(15)).to_double();
      l.cuota = value_or_raise(r.GetField(17)).to_double();
      l.recargo = value_or_raise(r.GetField(18)).to_double();
      l.liquido = value_or_raise(r.GetField(31)).to_double();
      out.push_back(l);
      raise_if_failed(r.MoveNext());
    }
    raise_if_failed(r.Close());
    return out;
  }
  // Keeps only settlement lines, dropping the invoice lines written when the entries were posted.
  std::vector<Linea> liquidaciones() {
    std::vector<Linea> out;
    for (const Linea& l : libro()) {
      if (l.liquidacion()) out.push_back(l);
    }
    return out;
  }
  // Journal lines of entry `asiento`: account, side, amount, description, reference.
  std::vector<std::string> apuntes(const std::string& asiento) {
    abrir();
    std::vector<std::string> out;
    for (const Slots& a : registros(tabla::kApuntes)) {
      if (f(2, a, 3) != asiento) continue;
      out.push_back(f(2, a, 2) + " " + f(2, a, 5) + " " + number_text(d(2, a, 6)) + " " +
                    f(2, a, 4) + " " + f(2, a, 22));
    }
    cerrar();
    return out;
  }
  // Counts book and journal records together, so a refusal that wrote to either table changes the
  // sum.
  std::int32_t registros_libro_y_diario() {
    abrir();
    const auto n = value_or_raise(RegistrosTabla(TableNo{tabla::kIva})) + value_or_raise(RegistrosTabla(TableNo{tabla::kApuntes}));
    cerrar();
    return n;
  }
};

// Each part takes its share of F-1's base and VAT in proportion to the amount. For 300 of 1,210,
// the VAT share is 52.066, rounded to 52.07, and the base share is 247.93. The last part takes
// what remains: 210 − 104.14 = 105.86 and 1,000 − 495.86 = 504.14. The settled sums therefore land
// exactly on 210.00 and 1,000.00.
TEST_F(CashBasis, AnInvoiceCollectedInThreePartsSettlesItsVatToTheCent) {
  EXPECT_EQ(pendiente("4300001", "F-1"), 1210);
  EXPECT_EQ(pendiente("4300001", "F-1", ""), 1210);  // the invoice's date is found

  std::vector<std::string> asientos;
  for (double parte : {300.0, 300.0, 610.0}) {
    cobro("F-1", parte);
    // After each collection, Número holds the number of the entry that collection posted.
    asientos.push_back(e_->get("Número").to_text());
  }
  const std::vector<Linea> ls = liquidaciones();
  ASSERT_EQ(ls.size(), 3u);
  const double bases[] = {247.93, 247.93, 504.14}, cuotas[] = {52.07, 52.07, 105.86},
               totales[] = {300, 300, 610};
  long long suma_cuota = 0, suma_base = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(cents(ls[i].base), cents(bases[i])) << i;
    EXPECT_EQ(cents(ls[i].cuota), cents(cuotas[i])) << i;
    EXPECT_EQ(cents(ls[i].total), cents(totales[i])) << i;
    EXPECT_EQ(cents(ls[i].liquido), cents(totales[i])) << i;
    EXPECT_EQ(ls[i].recargo, 0);
    suma_cuota += cents(ls[i].cuota);
    suma_base += cents(ls[i].base);
    // Marked as settlement of a book-S invoice, dated on the payment.
    EXPECT_EQ(ls[i].letra, "V");
    EXPECT_EQ(ls[i].cuenta, "4300001");
    EXPECT_EQ(ls[i].factura, "F-1");
    // Dates appear in stored form: 05/03/13 as "B30305" and 20/03/13 as "B30320". Operation key 0
    // is written as "Z" and means 1 as "T".
    EXPECT_EQ(ls[i].fecha_factura, "B30305");
    EXPECT_EQ(ls[i].fecha_cobro, "B30320");
    EXPECT_EQ(ls[i].fecha_contable, "B30320");
    EXPECT_EQ(ls[i].clave, "Z");
    EXPECT_EQ(ls[i].medio, "T");
    EXPECT_EQ(ls[i].descripcion_medio, "Transferencia");
    EXPECT_EQ(ls[i].asiento, asientos[i]);
    // Each payment continues the settlement letter's own numbering.
    EXPECT_EQ(ls[i].orden, "000000000" + std::to_string(i + 1));
  }
  // 21000 and 100000 cents are exactly 210.00 of VAT and 1,000.00 of base.
  EXPECT_EQ(suma_cuota, 21000);
  EXPECT_EQ(suma_base, 100000);
  EXPECT_EQ(pendiente("4300001", "F-1"), 0);

  // Each collection posted its own entry: the customer credited, the bank
  // debited, with the invoice number as reference (credits are stored
  // negative).
  EXPECT_NE(asientos[0], asientos[1]);
  // The customer is on side 2 with a negative amount and the bank is on side 1; the reference is
  // the invoice number.
  EXPECT_EQ(apuntes(asientos[2]),
            (std::vector<std::string>{"4300001 2 -610 Cobro Factura F-1 F-1",
                                      "5700000 1 610 Cobro Factura F-1 F-1"}));
  // Nothing is left to collect.
  EXPECT_EQ(error_of([&] { cobro("F-1", 0.01); }), 50027u);
}

// Several VAT lines of one type: each payment's share of each line is
// rounded, and the last payment takes what remains of every line, so the
// settlement adds up to the invoice's VAT and base to the cent.
TEST_F(CashBasis, AnInvoiceWithTwoLinesOfOneVatTypeSettlesToTheCent) {
  // Invoice F-2 is posted as a further entry, with VAT lines of 70.00 and 140.00. For the first
  // part of 300, each line is pro-rated separately: 70 × 300 / 1210 gives 17.36 and 140 × 300 /
  // 1210 gives 34.71.
  apunte("4300001", 1, 1210);
  apunte("7000000", 2, 1000);
  apunte("4770000", 2, 210);
  iva("F-2", "01", 333.33, 403.33, "S");
  iva("F-2", "01", 666.67, 806.67, "S");
  ASSERT_EQ(numero(grabar()), 0u);
  // All settlement lines of F-2 are summed, including those of both VAT lines.
  for (double parte : {300.0, 300.0, 610.0}) cobro("F-2", parte);
  long long cuota = 0, base = 0, total = 0;
  for (const Linea& l : liquidaciones()) {
    if (l.factura != "F-2") continue;
    cuota += cents(l.cuota);
    base += cents(l.base);
    total += cents(l.total);
  }
  EXPECT_EQ(cuota, 21000);
  EXPECT_EQ(base, 100000);
  EXPECT_EQ(total, 121000);
  EXPECT_EQ(pendiente("4300001", "F-2"), 0);
}

// After two parts of 300, 610 remains. A payment of 700 exceeds what remains but not the invoice
// and gets 50027. A payment of 2000 exceeds the whole invoice and gets 50026. Neither refusal
// changes the pending amount.
TEST_F(CashBasis, PendingAfterEachPart) {
  cobro("F-1", 300);
  EXPECT_EQ(pendiente("4300001", "F-1"), 910);
  cobro("F-1", 300);
  EXPECT_EQ(pendiente("4300001", "F-1", ""), 610);
  EXPECT_EQ(error_of([&] { cobro("F-1", 700); }), 50027u);   // above what remains
  EXPECT_EQ(error_of([&] { cobro("F-1", 2000); }), 50026u);  // above the invoice
  EXPECT_EQ(pendiente("4300001", "F-1"), 610);
  cobro("F-1", 610);
  EXPECT_EQ(pendiente("4300001", "F-1"), 0);
}

TEST_F(CashBasis, ASupplierInvoicePaidAtOnce) {
  // Registers the supplier invoice P-9 of 06/03/13 in book R, with base 500 and total 605, before
  // the entry's lines are added.
  e_->call("AñadirIVA", {Variant("4000001"), Variant("4720000"), Variant("P-9"),
                         Variant("06/03/13"), Variant("01"), Variant("R"), Variant(500.0),
                         Variant(605.0)});
  apunte("4000001", 2, 605);
  apunte("6000000", 1, 500);
  apunte("4720000", 1, 105);
  // This entry needs its own working number, since 000007 is already taken.
  s().numero_trabajo = "000008";
  ASSERT_EQ(numero(grabar()), 0u);
  EXPECT_EQ(pendiente("4000001", "P-9", "06/03/13"), 605);

  // No payment date: the working date (15/03/13). Means 0 is cash.
  // The empty reference (by reference) comes back as the invoice number.
  std::vector<Variant> args = {Variant("4000001"), Variant("P-9"), Variant(605.0),
                               Variant("5720000"), Variant(std::int32_t{3}), Variant(""),
                               Variant(std::int32_t{0}), Variant("Efectivo"), Variant(""),
                               Variant("1"), Variant("001"), Variant(" ")};
  // invoke passes args so the member can write back into them; the blank twelfth argument returns
  // as the invoice number.
  e_->invoke("PagoFacturaCriterioCaja", InvokeKind::Method, args);
  EXPECT_EQ(args[11].to_text(), "P-9");
  const std::vector<Linea> ls = liquidaciones();
  ASSERT_EQ(ls.size(), 1u);
  // Book R settles under letter W. Operation key 3 is written as "3" and means 0 as "C".
  EXPECT_EQ(ls[0].letra, "W");
  EXPECT_EQ(cents(ls[0].base), 50000);
  EXPECT_EQ(cents(ls[0].cuota), 10500);
  EXPECT_EQ(cents(ls[0].total), 60500);
  // No payment date was given, so the working date 15/03/13 is stored as "B30315".
  EXPECT_EQ(ls[0].fecha_cobro, "B30315");
  EXPECT_EQ(ls[0].clave, "3");
  EXPECT_EQ(ls[0].medio, "C");
  EXPECT_EQ(ls[0].orden, "0000000001");
  const std::string asiento = e_->get("Número").to_text();
  EXPECT_EQ(ls[0].asiento, asiento);
  // A supplier (prefix 40 of IVA2): debited, the payment account credited.
  EXPECT_EQ(apuntes(asiento), (std::vector<std::string>{"4000001 1 605 Pago Factura P-9 P-9",
                                                        "5720000 2 -605 Pago Factura P-9 P-9"}));
  EXPECT_EQ(pendiente("4000001", "P-9", "06/03/13"), 0);
  // The same call now finds nothing pending and is refused with 50027.
  EXPECT_EQ(error_of([&] { e_->call("PagoFacturaCriterioCaja", args); }), 50027u);
}

// Each case changes one argument of an otherwise valid collection. Date errors come back offset by
// kErrorBase, unlike the others.
TEST_F(CashBasis, RefusalsWriteNothing) {
  struct Case {
    const char* what;
    std::string cuenta, factura;
    double importe;
    std::string cuenta_pago;
    std::int32_t clave;
    std::string fecha;
    std::int32_t medio;
    std::string imagen;
    std::uint32_t error;
  };
  // A blank account or blank payment account counts as missing. Operation keys 9 and −1 and means
  // 3 and −1 are out of range. An image that is not a PDF gets 55000. An invoice under another
  // customer is treated as unknown.
  const Case cases[] = {
      {"no account", " ", "F-1", 100, "5700000", 0, "", 1, "", 50020},
      {"no invoice number", "4300001", "", 100, "5700000", 0, "", 1, "", 50021},
      {"amount 0", "4300001", "F-1", 0, "5700000", 0, "", 1, "", 50022},
      {"no payment account", "4300001", "F-1", 100, " ", 0, "", 1, "", 50023},
      {"operation key 9", "4300001", "F-1", 100, "5700000", 9, "", 1, "", 50024},
      {"negative operation key", "4300001", "F-1", 100, "5700000", -1, "", 1, "", 50024},
      {"means 3", "4300001", "F-1", 100, "5700000", 0, "", 3, "", 50025},
      {"negative means", "4300001", "F-1", 100, "5700000", 0, "", -1, "", 50025},
      {"not a PDF", "4300001", "F-1", 100, "5700000", 0, "", 1, "foto.jpg", 55000},
      {"unknown invoice", "4300001", "F-404", 100, "5700000", 0, "", 1, "", 50021},
      {"another customer's invoice", "4300002", "F-1", 100, "5700000", 0, "", 1, "", 50021},
      {"above the invoice", "4300001", "F-1", 1210.01, "5700000", 0, "", 1, "", 50026},
      {"date outside the year", "4300001", "F-1", 100, "5700000", 0, "20/03/15", 1, "",
       kErrorBase + 50003},
      {"date not a date", "4300001", "F-1", 100, "5700000", 0, "ayer", 1, "",
       kErrorBase + 50003},
  };
  // The counts and the entry number are taken once, before all cases, so any single case that
  // wrote something fails the check at the end.
  const std::int32_t antes = registros_libro_y_diario();
  const std::string numero_antes = e_->get("Número").to_text();
  for (const Case& k : cases) {
    const std::uint32_t got = error_of([&] {
      e_->call("CobroFacturaCriterioCaja",
               {Variant(k.cuenta), Variant(k.factura), Variant(k.importe), Variant(k.cuenta_pago),
                Variant(k.clave), Variant(k.fecha), Variant(k.medio), Variant("Banco"),
                Variant(""), Variant("1"), Variant("001"), Variant(""), Variant(""),
                Variant(k.imagen)});
    });
    EXPECT_EQ(got, k.error) << k.what;
  }
  EXPECT_EQ(registros_libro_y_diario(), antes);
  EXPECT_EQ(e_->get("Número").to_text(), numero_antes);
  // Asking what is pending on an unknown invoice raises the same code as collecting on it.
  EXPECT_EQ(error_of([&] { pendiente("4300001", "F-404"); }), 50021u);

  // The texts the client reads.
  try {
    cobro("F-404", 10);
    ADD_FAILURE() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.description(), "No existe la factura F-404 para el cliente/proveedor 4300001");
  }
  // Without the supplier prefixes the payment cannot be posted.
  e_->let("Config", {Variant("IVA2"), Variant("")});
  // With no prefixes, collection gets 50027, the same code as when nothing remains, and still
  // writes nothing.
  EXPECT_EQ(error_of([&] { cobro("F-1", 100); }), 50027u);
  EXPECT_EQ(registros_libro_y_diario(), antes);
}

TEST_F(CashBasis, AFailureAfterThePostingTakesThePaymentBackToo) {
  const std::int32_t antes = registros_libro_y_diario();
  const std::string numero_antes = e_->get("Número").to_text();
  // The description of the means of payment cannot be stored in the book
  // (no such character in its code page): the settlement line fails after
  // the payment entry was posted in the same unit.
  EXPECT_EQ(error_of([&] { cobro("F-1", 300, "20/03/13", "Pago \u2713"); }), 5u);
  EXPECT_EQ(registros_libro_y_diario(), antes);
  EXPECT_EQ(e_->get("Número").to_text(), numero_antes);
  // The full 1,210 is still pending, so the undone entry left no payment behind.
  EXPECT_EQ(pendiente("4300001", "F-1"), 1210);
  // The counter drawn for the entry went back with it: the next payment
  // takes that number.
  cobro("F-1", 300);
  const std::string primero = e_->get("Número").to_text();
  EXPECT_EQ(liquidaciones().size(), 1u);
  EXPECT_EQ(pendiente("4300001", "F-1"), 910);
  // The retried collection posts its two journal lines under the number it drew.
  EXPECT_EQ(apuntes(primero).size(), 2u);
}

// A second F-1 for 121, dated 10/03/13, sits beside the one of 05/03/13, and each keeps its own
// pending amount.
TEST_F(CashBasis, TwoInvoicesSharingANumberOnDifferentDatesNeverMix) {
  apunte("4300001", 1, 121);
  apunte("7000000", 2, 121);
  e_->call("AñadirIVA", {Variant("4300001"), Variant("4770000"), Variant("F-1"),
                         Variant("10/03/13"), Variant("01"), Variant("S"), Variant(100.0),
                         Variant(121.0)});
  s().numero_trabajo = "000009";
  ASSERT_EQ(numero(grabar()), 0u);
  EXPECT_EQ(pendiente("4300001", "F-1", "10/03/13"), 121);
  EXPECT_EQ(pendiente("4300001", "F-1", "05/03/13"), 1210);
  cobro("F-1", 121);  // no invoice date: the first invoice, 05/03/13
  // 1,210 − 121 leaves 1,089 on the first F-1; the second one is untouched.
  EXPECT_EQ(pendiente("4300001", "F-1", "05/03/13"), 1089);
  EXPECT_EQ(pendiente("4300001", "F-1", "10/03/13"), 121);
  // The fifteenth argument names the invoice date, so this payment goes to the F-1 of 10/03/13.
  e_->call("CobroFacturaCriterioCaja",
           {Variant("4300001"), Variant("F-1"), Variant(121.0), Variant("5700000"),
            Variant(std::int32_t{0}), Variant("21/03/13"), Variant(std::int32_t{2}),
            Variant("Otro"), Variant(""), Variant("1"), Variant("001"), Variant(""), Variant(""),
            Variant(""), Variant("10/03/13")});
  EXPECT_EQ(pendiente("4300001", "F-1", "10/03/13"), 0);
  EXPECT_EQ(pendiente("4300001", "F-1", "05/03/13"), 1089);
  // Every settlement line carries the date of the invoice it settles.
  for (const Linea& l : liquidaciones()) EXPECT_NE(l.fecha_factura, "") << l.asiento;
}

// Both member names write a settlement line into the working entry 000042 without posting an
// entry. Means 2 is written as "O".
TEST_F(CashBasis, AnadirIvaCriterioCajaWritesTheLinesOfTheClientsOwnEntry) {
  s().numero_trabajo = "000042";
  auto anadir = [&](const char* member, double importe, bool comprobar) {
    e_->call(member, {Variant("4300001"), Variant("F-1"), Variant(importe),
                      Variant(std::int32_t{2}), Variant("Pagaré"), Variant(comprobar),
                      Variant(std::int32_t{0}), Variant("25/03/13"), Variant("05/03/13")});
  };
  const std::int32_t antes = registros_libro_y_diario();
  // 605 of 1,210 is half: base 500.00 and VAT 105.00.
  anadir("AñadirIvaCriterioCaja", 605, true);
  // Only the settlement line: no entry posted, the working number kept.
  EXPECT_EQ(registros_libro_y_diario(), antes + 1);
  EXPECT_EQ(e_->get("Número").to_text(), "000042");
  // Only 605 remains, so 606 is refused while the check is on.
  EXPECT_EQ(error_of([&] { anadir("AñadirIvaCriterioCaja", 606, true); }), 50027u);
  // The English-named member closes the second half in the same way.
  anadir("AddVATCashBased", 605, true);
  std::vector<Linea> ls = liquidaciones();
  ASSERT_EQ(ls.size(), 2u);
  for (const Linea& l : ls) {
    EXPECT_EQ(cents(l.base), 50000);
    EXPECT_EQ(cents(l.cuota), 10500);
    EXPECT_EQ(l.asiento, "000042");
    EXPECT_EQ(l.medio, "O");
    EXPECT_EQ(l.descripcion_medio, "Pagaré");
    EXPECT_EQ(l.referencia, "");
  }
  EXPECT_EQ(pendiente("4300001", "F-1"), 0);
  // Checks off: any amount, pro-rated.
  anadir("AñadirIvaCriterioCaja", 121, false);
  ls = liquidaciones();
  ASSERT_EQ(ls.size(), 3u);
  EXPECT_EQ(cents(ls[2].base), 10000);
  EXPECT_EQ(cents(ls[2].cuota), 2100);
  // The description of the means is required here.
  EXPECT_EQ(error_of([&] {
              // Here a blank description of the means is refused with 50026.
              e_->call("AñadirIvaCriterioCaja",
                       {Variant("4300001"), Variant("F-1"), Variant(1.0),
                        Variant(std::int32_t{0}), Variant(" ")});
            }),
            50026u);
}

TEST_F(CashBasis, AnInvoiceOfThePreviousYearIsSettledInThisYearsBook) {
  // Company "Anterior" (fiscal year 2012) in the same folder holds the
  // invoice F-0; this company names it in "Empresa Anterior".
  std::shared_ptr<Enlace> anterior = create_enlace();
  std::string pw = "/C /A:12 /N:12000";
  abrir_empresa_local(anterior->state(), "Anterior", pw);
  std::string none;
  abrir_empresa_local(anterior->state(), pw, none);
  anterior->let("Fecha", {Variant("15/12/12")});
  anterior->state().numero_trabajo = "000001";
  anterior->call("AñadirApunte", {Variant("4300001"), Variant("Venta"), Variant(std::uint8_t{1}),
                                  Variant(1210.0), Variant("1")});
  anterior->call("AñadirApunte", {Variant("7000000"), Variant("Venta"), Variant(std::uint8_t{2}),
                                  Variant(1210.0), Variant("1")});
  anterior->call("AñadirIVA", {Variant("4300001"), Variant("4770000"), Variant("F-0"),
                               Variant("10/12/12"), Variant("01"), Variant("S"), Variant(1000.0),
                               Variant(1210.0)});
  ASSERT_EQ(anterior->call("GrabarAsiento").to_int16(), 0);
  const std::string libro_anterior = anterior->state().company_place().data_file("iva01");
  cerrar_tablas(anterior->state(), true);
  // Names the previous company so this company's lookups can find F-0 there.
  e_->call("PUT_TOTAL", {Variant("Empresa Anterior"), Variant("Anterior")});

  EXPECT_EQ(pendiente("4300001", "F-0", "10/12/12"), 1210);
  EXPECT_EQ(pendiente("4300001", "F-0", ""), 1210);
  // Names F-0's date, 10/12/12, as the fifteenth argument.
  e_->call("CobroFacturaCriterioCaja",
           {Variant("4300001"), Variant("F-0"), Variant(605.0), Variant("5700000"),
            Variant(std::int32_t{0}), Variant("20/03/13"), Variant(std::int32_t{1}),
            Variant("Banco"), Variant(""), Variant("1"), Variant("001"), Variant(""), Variant(""),
            Variant(""), Variant("10/12/12")});
  EXPECT_EQ(pendiente("4300001", "F-0", "10/12/12"), 605);
  cobro("F-0", 605);  // no invoice date: found in the previous year too
  EXPECT_EQ(pendiente("4300001", "F-0", ""), 0);
  std::vector<Linea> ls = liquidaciones();
  ASSERT_EQ(ls.size(), 2u);
  // The settlement keeps the invoice's date in stored form, "B21210" for 10/12/12.
  EXPECT_EQ(ls[0].fecha_factura, "B21210");
  EXPECT_EQ(cents(ls[0].cuota + ls[1].cuota), 21000);
  // The previous year's book holds only its invoice line.
  TableReader r;
  raise_if_failed(r.Open(libro_anterior));
  // One record means no settlement was written into the previous year's book.
  EXPECT_EQ(value_or_raise(r.RecordCount()), 1);
  raise_if_failed(r.Close());
}

TEST_F(CashBasis, SettlementLettersFollowTheInvoiceBook) {
  // The letter at each position of facturas settles under the letter at the same position of
  // liquidaciones; S gives V and R gives W, as the tests above expect.
  const std::string facturas = "SRTCFGKL", liquidaciones = "VWXYWVYX";
  for (std::size_t i = 0; i < facturas.size(); ++i) {
    EXPECT_EQ(letra_liquidacion(facturas[i]), liquidaciones[i]);
  }
}

}  // namespace
}  // namespace brivane
