// Filter texts: what the parser accepts and how, what it refuses, and the
// date keys the comparisons use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/automation_error.h"
#include "store/filter_dates.h"
#include "store/filter_parser.h"

namespace brivane {
namespace {

struct Accepted {
  const char* text;
  std::vector<FilterTerm> terms;  // field, absolute, op, value (text unchecked)
};

FilterTerm T(const char* field, FilterOp op, const char* value, bool absolute = false) {
  FilterTerm t;
  t.field = field;
  t.op = op;
  t.value = value;
  t.absolute = absolute;
  return t;
}

TEST(FilterParser, AcceptedTexts) {
  const Accepted cases[] = {
      {"", {}},
      {"   ", {}},
      {"NIF = B123", {T("NIF", FilterOp::Equal, "B123")}},
      {"nif =B123", {T("nif", FilterOp::Equal, "B123")}},
      {"CUENTA=4300001", {T("CUENTA", FilterOp::Equal, "4300001")}},
      {"FECHA VENCIMIENTO => 01/01/13", {T("FECHA VENCIMIENTO", FilterOp::NotBelow, "01/01/13")}},
      {"FECHA VENCIMIENTO >= 01/01/13", {T("FECHA VENCIMIENTO", FilterOp::NotBelow, "01/01/13")}},
      {"FECHA VENCIMIENTO =< 31/12/2013", {T("FECHA VENCIMIENTO", FilterOp::NotAbove, "31/12/2013")}},
      {"FECHA VENCIMIENTO <= B31231", {T("FECHA VENCIMIENTO", FilterOp::NotAbove, "B31231")}},
      // names with "/", "(", ")", "." and two blanks before the operator
      {"ASIENTO (DOC) CONTABLE  = 000012", {T("ASIENTO (DOC) CONTABLE", FilterOp::Equal, "000012")}},
      {"CLIENTE/PROVEEDOR = 4300001 and factura No. =F-1 and FECHA FACTURA = ",
       {T("CLIENTE/PROVEEDOR", FilterOp::Equal, "4300001"), T("factura No.", FilterOp::Equal, "F-1"),
        T("FECHA FACTURA", FilterOp::Equal, "")}},
      {"Asiento=000001 and Fecha=31/12/13",
       {T("Asiento", FilterOp::Equal, "000001"), T("Fecha", FilterOp::Equal, "31/12/13")}},
      {"A=1 AND B=2 And C=3",
       {T("A", FilterOp::Equal, "1"), T("B", FilterOp::Equal, "2"), T("C", FilterOp::Equal, "3")}},
      // a value may hold blanks inside
      {"DESCRIPCION=Cobro factura 12", {T("DESCRIPCION", FilterOp::Equal, "Cobro factura 12")}},
      // the hosted service's forms
      {"REFERENCIA LIKE *F-12*", {T("REFERENCIA", FilterOp::Like, "*F-12*")}},
      {"referencia like ab?", {T("referencia", FilterOp::Like, "ab?")}},
      {"ABS(IMPORTE)= 100.5", {T("IMPORTE", FilterOp::Equal, "100.5", true)}},
      {"abs( IMPORTE )>=-3", {T("IMPORTE", FilterOp::NotBelow, "-3", true)}},
      // a field whose name ends in "AND" is not a separator without blank
      {"BRAND=x", {T("BRAND", FilterOp::Equal, "x")}},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.text);
    const FilterExpr e = parse_filter(c.text);
    ASSERT_EQ(e.terms.size(), c.terms.size());
    for (std::size_t i = 0; i < e.terms.size(); ++i) {
      EXPECT_EQ(e.terms[i].field, c.terms[i].field);
      EXPECT_EQ(e.terms[i].op, c.terms[i].op);
      EXPECT_EQ(e.terms[i].value, c.terms[i].value);
      EXPECT_EQ(e.terms[i].absolute, c.terms[i].absolute);
    }
  }
}

TEST(FilterParser, RefusedTextsNameTheTerm) {
  struct Refused {
    const char* text;
    const char* term;  // must appear in the description
  } cases[] = {
      {"CUENTA 4300001", "CUENTA 4300001"},        // no operator
      {"CUENTA=1 AND FECHA", "FECHA"},              // second term without operator
      {"IMPORTE > 5", "IMPORTE > 5"},               // strict comparisons are not offered
      {"IMPORTE < 5", "IMPORTE < 5"},
      {"= 5", "= 5"},                               // no field
      {"CUENTA=1 AND", "CUENTA=1 AND"},             // dangling AND
      {"AND CUENTA=1", "AND CUENTA=1"},
      {"CUENTA=1 AND  AND FECHA=2", "término vacío"},
      {"CUENTA==1", "CUENTA==1"},                   // repeated operator
      {"ABS()=1", "ABS()=1"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_filter(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.number(), 5u);
      EXPECT_NE(e.description().find(c.term), std::string::npos) << e.description();
    }
  }
}

TEST(FilterParser, FormatWritesCanonicalText) {
  EXPECT_EQ(format_filter(parse_filter("a => 1 and ABS(b)=2 and c like *x")), "a>=1 AND ABS(b)=2 AND c LIKE *x");
}

TEST(FilterDates, EveryFormSortsByCalendar) {
  struct Case {
    const char* text;
    std::int32_t key;
  } cases[] = {
      {"B31231", 20131231}, {"991231", 19991231}, {"131231", 20131231}, {"601231", 19601231},
      {"31/12/13", 20131231}, {"31/12/2013", 20131231}, {"01/01/99", 19990101}, {"K00101", 21000101},
      {"", 0},              {"      ", 0},
      {"B31331", -1},       {"32/01/13", -1},       {"1/1/13", -1},        {"ZZ0101", -1},
      {"31-12-13", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(date_sort_key(c.text), c.key) << c.text;
  EXPECT_EQ(date_sort_key(std::string_view("\0\0\0\0\0\0", 6)), 0);  // a NUL date is no date
  EXPECT_LT(date_sort_key("991231"), date_sort_key("A00101"));
  EXPECT_EQ(stored_date_of_key(20131231), "B31231");
  EXPECT_EQ(stored_date_of_key(19991231), "991231");
  EXPECT_EQ(stored_date_of_key(21000101), "K00101");
  EXPECT_FALSE(stored_date_of_key(19501231).has_value());
}

}  // namespace
}  // namespace brivane
