// Filter texts: what the parser accepts and how, what it refuses, the
// date keys the comparisons use, and how a term's field name is found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/automation_error.h"
#include "store/filter_dates.h"
#include "store/filter_eval.h"
#include "store/filter_parser.h"
#include "store/table_definition.h"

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

// AND joins two terms only as a word of its own: a blank (or the start of the
// text) before it and a blank (or the end) after it. A value or a field name
// with a word that begins or ends with "AND" stays whole; cutting it would
// filter on a truncated value or refuse a valid filter.
TEST(FilterParser, AndJoinsOnlyAsAWordOfItsOwn) {
  const Accepted accepted[] = {
      {"PROVINCIA = ANDALUCIA", {T("PROVINCIA", FilterOp::Equal, "ANDALUCIA")}},
      {"NOMBRE LIKE ANDRES*", {T("NOMBRE", FilterOp::Like, "ANDRES*")}},
      {"X = A ANDB", {T("X", FilterOp::Equal, "A ANDB")}},
      {"X = BAND Y", {T("X", FilterOp::Equal, "BAND Y")}},
      {"provincia = andalucia", {T("provincia", FilterOp::Equal, "andalucia")}},
      {"X=1ANDY=2", {T("X", FilterOp::Equal, "1ANDY=2")}},
      {"X = Andorra", {T("X", FilterOp::Equal, "Andorra")}},
      // a field name that begins the text with "AND"
      {"ANDEN = 3", {T("ANDEN", FilterOp::Equal, "3")}},
      {"ANDEN=3 AND ANDAMIO=4", {T("ANDEN", FilterOp::Equal, "3"), T("ANDAMIO", FilterOp::Equal, "4")}},
      // real joiners next to such words, in any letter case, blank or tab
      {"PROVINCIA = ANDALUCIA AND NOMBRE LIKE ANDRES*",
       {T("PROVINCIA", FilterOp::Equal, "ANDALUCIA"), T("NOMBRE", FilterOp::Like, "ANDRES*")}},
      {"provincia = andalucia and ciudad = andujar",
       {T("provincia", FilterOp::Equal, "andalucia"), T("ciudad", FilterOp::Equal, "andujar")}},
      {"X = A ANDB aNd Y = ANDC", {T("X", FilterOp::Equal, "A ANDB"), T("Y", FilterOp::Equal, "ANDC")}},
      {"X = BRAND\tAND\tY = ANDES", {T("X", FilterOp::Equal, "BRAND"), T("Y", FilterOp::Equal, "ANDES")}},
  };
  for (const Accepted& c : accepted) {
    SCOPED_TRACE(c.text);
    FilterExpr e;
    try {
      e = parse_filter(c.text);
    } catch (const AutomationError& err) {
      ADD_FAILURE() << "refused: " << err.description();
      continue;
    }
    ASSERT_EQ(e.terms.size(), c.terms.size());
    for (std::size_t i = 0; i < e.terms.size(); ++i) {
      EXPECT_EQ(e.terms[i].field, c.terms[i].field);
      EXPECT_EQ(e.terms[i].op, c.terms[i].op);
      EXPECT_EQ(e.terms[i].value, c.terms[i].value);
    }
  }
  // An AND at the very start or end, in any case, is a joiner that leaves an
  // empty term; so is a value that is the word AND itself.
  for (const char* text : {"AND X = ANDALUCIA", "X = ANDALUCIA AND", "and X=1", "X = 1 and", "X = AND",
                           "X = ANDALUCIA AND AND Y = 2"}) {
    SCOPED_TRACE(text);
    try {
      parse_filter(text);
      ADD_FAILURE() << "accepted";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.number(), 5u);
      EXPECT_NE(e.description().find("término vacío"), std::string::npos) << e.description();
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

namespace brivane {
namespace {

// Field names are found whatever their letter case and surrounding blanks,
// stored names with letters beyond ASCII too (their Windows-1252 bytes
// against the UTF-8 name asked for); the first of equal names wins.
TEST(FilterFields, NamesAreFoundWithoutRegardToCase) {
  TableDefinition def;
  for (const char* stored : {"Fecha", "A\xD1O", "NIF", "Fecha", "CAMPO\xC1"}) {
    FieldDef f;
    f.name = stored;
    f.name.resize(23, ' ');
    def.fields.push_back(f);
  }
  const struct {
    const char* asked;
    int position;
  } cases[] = {
      {"fecha", 1},        {"  FECHA ", 1},     {"\tnif", 3},          {"AÑO", 2},
      {"año", 2},          {"ano", 0},          {"Fech", 0},           {"FECHAS", 0},
      {"campoá", 5},       {"CAMPOÁ", 5},       {"CAMPOA", 0},         {"", 0},
      {"NIF\xC3", 0},  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(field_position_by_name(def, c.asked), c.position) << c.asked;
}

}  // namespace
}  // namespace brivane
