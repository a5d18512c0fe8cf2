// The table reader on a small fixture table: every operation, the filter
// by field type, long texts, deletes, and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "../platform/xdg_sandbox.h"
#include "link/store_failures.h"
#include "platform/automation_error.h"
#include "store/index_engine.h"
#include "store/layouts.h"
#include "store/memo_file.h"
#include "store/filter_parser.h"
#include "store/server_state.h"
#include "store/table_reader.h"

namespace brivane {
namespace {

namespace fs = std::filesystem;

// One field of every kind; field 8 repeats three times (positions 8-10), so
// the memo field number 9 lies at position 11.
constexpr FieldLayout kFields[] = {
    {1, "CODIGO", 0, 6, 1},       {2, "NOMBRE Y (APELL.)", 0, 20, 1}, {3, "FECHA", 5, 6, 1},
    {4, "IMPORTE", 3, 8, 1},      {5, "ENTERO", 1, 2, 1},            {6, "LARGO", 4, 4, 1},
    {7, "SIMPLE", 2, 4, 1},       {8, "MESES", 3, 8, 3},             {9, "NOTAS", 10, 4, 1},
    {10, "CUENTA/BANCO", 0, 10, 1},
};
constexpr SegmentLayout kKeys[] = {
    {1, 1, 1, 6},              // key 1: CODIGO
    {2, 10, 1, 10}, {2, 3, 1, 6},  // key 2: CUENTA/BANCO + FECHA
};
constexpr TableLayout kPrueba{"PRUEB", "TABLA DE PRUEBA", kFields, kKeys};

class TableReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prog_ = sandbox_.path("prog/");
    data_ = sandbox_.path("datos/");
    fs::create_directories(prog_);
    fs::create_directories(data_);
    server_state().carpeta_programa = prog_;
    write_file(prog_ + "PRUEB.BVA", definition_bytes(kPrueba));
    write_file(prog_ + "GUID1.BVA", definition_bytes(*find_layout("GUID1")));
  }
  void TearDown() override {
    std::int32_t r = 0;
    std::int16_t st = 0;
    process_index_engine().Execute("K", r, st);
    server_state().carpeta_programa.clear();
    EXPECT_EQ(server_state().lectores_tablas, 0u) << "a reader kept its index table number";
  }
  static void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string table() const { return data_ + "PRUEB01.BVD"; }

  struct Row {
    const char* codigo;
    const char* nombre;
    const char* fecha;
    double importe;
    const char* cuenta;
  };
  void add_rows(TableReader& t, std::initializer_list<Row> rows) {
    for (const Row& r : rows) {
      raise_if_failed(t.AddNew());
      raise_if_failed(t.SetField(1, 0, r.codigo));
      raise_if_failed(t.SetField(2, 0, r.nombre));
      raise_if_failed(t.SetField(3, 0, r.fecha));
      raise_if_failed(t.SetField(4, 0, r.importe));
      raise_if_failed(t.SetField(10, 0, r.cuenta));
      raise_if_failed(t.Update());
    }
  }
  // Six rows; FECHA in several written forms.
  void fill(TableReader& t) {
    add_rows(t, {{"A1", "Ana", "31/12/13", 100.5, "4300001"},
                 {"A2", "Bea", "01/01/2014", -20, "4300002"},
                 {"A3", "ana", "B31130", 0.25, "4300001"},
                 {"A4", "Carlos Pérez", "15/06/99", 7, "5720001"},
                 {"A5", "", "", 1e6, "4300001"},
                 {"A6", "Dora", "140201", -100.5, "4300002"}});
  }
  static std::vector<std::string> codes(TableReader& t) {
    std::vector<std::string> out;
    for (raise_if_failed(t.MoveFirst()); !value_or_raise(t.AtEnd()); raise_if_failed(t.MoveNext())) {
      std::string c = value_or_raise(t.GetField(1)).to_text();
      c.erase(c.find_last_not_of(' ') + 1);
      out.push_back(c);
    }
    return out;
  }

  testing::XdgSandbox sandbox_;
  std::string prog_, data_;
};

TEST_F(TableReaderTest, OpenNamesTheTableFromTheFileName) {
  write_file(prog_ + "inmo3.BVA", definition_bytes(*find_layout("inmo3")));
  write_file(prog_ + "Datgl.BVA", definition_bytes(*find_layout("Datgl")));
  struct Case {
    const char* file;
    const char* table;
  } cases[] = {{"PRUEB01.BVD", "PRUEB"}, {"prueb02.bvd", "PRUEB"}, {"inmo301.BVD", "inmo3"},
               {"Datgl00.BVD", "Datgl"}};
  for (const Case& c : cases) {
    TableReader t;
    raise_if_failed(t.Open(data_ + c.file));
    EXPECT_EQ(t.table_name(), c.table);
    EXPECT_EQ(value_or_raise(t.FieldCount()), t.definition().field_count() + 1);
    EXPECT_TRUE(value_or_raise(t.AtEnd()));
    EXPECT_EQ(value_or_raise(t.RecordCount()), 0);
  }
  // letter case of an existing file does not matter: the same file is found
  {
    TableReader t;
    raise_if_failed(t.Open(data_ + "PRUEB03.BVD"));
    add_rows(t, {{"X", "x", "", 1, "1"}});
  }
  TableReader t;
  raise_if_failed(t.Open(data_ + "prueb03.bvd"));
  EXPECT_EQ(value_or_raise(t.RecordCount()), 1);
}

// What the process remembers from one opening to the next (the spelling
// of each file, the parsed definition) never hides a change another
// process made in between.
TEST_F(TableReaderTest, ChangesBetweenOpeningsAreSeenByTheNextOpening) {
  {
    TableReader t;
    raise_if_failed(t.Open(data_ + "PRUEB01.BVD"));
    fill(t);
  }
  // The record file renamed to another case: the same records are found,
  // no empty file is made under the old spelling.
  fs::rename(data_ + "PRUEB01.BVD", data_ + "prueb01.bvd");
  {
    TableReader t;
    raise_if_failed(t.Open(data_ + "PRUEB01.BVD"));
    EXPECT_EQ(value_or_raise(t.RecordCount()), 6);
    EXPECT_EQ(t.path(), data_ + "prueb01.bvd");
  }
  EXPECT_FALSE(fs::exists(data_ + "PRUEB01.BVD"));
  // The definition renamed to another case, then given another title and a
  // field name (the same record layout).
  fs::rename(prog_ + "PRUEB.BVA", prog_ + "Prueb.bva");
  {
    TableReader t;
    raise_if_failed(t.Open(data_ + "PRUEB01.BVD"));
    EXPECT_EQ(t.table_name(), "Prueb");
    EXPECT_EQ(value_or_raise(t.FieldValue(Variant(std::string("CODIGO")))).to_text().substr(0, 2), "A1");
  }
  std::vector<FieldLayout> renamed(std::begin(kFields), std::end(kFields));
  renamed[0].name = "CLAVE";
  fs::remove(prog_ + "Prueb.bva");
  write_file(prog_ + "PRUEB.BVA", definition_bytes(TableLayout{"PRUEB", "OTRO TITULO", renamed, kKeys}));
  {
    TableReader t;
    raise_if_failed(t.Open(data_ + "PRUEB01.BVD"));
    EXPECT_EQ(t.table_name(), "PRUEB");
    EXPECT_EQ(value_or_raise(t.FieldValue(Variant(std::string("CLAVE")))).to_text().substr(0, 2), "A1");
    EXPECT_THROW(value_or_raise(t.FieldValue(Variant(std::string("CODIGO")))), AutomationError);
  }
  // The definition gone: the opening fails as for a table never defined.
  fs::remove(prog_ + "PRUEB.BVA");
  const auto failure = [&](const std::string& file) {
    TableReader t;
    try {
      raise_if_failed(t.Open(data_ + file));
    } catch (const AutomationError& e) {
      return e.number();
    }
    return std::uint32_t{0};
  };
  EXPECT_NE(failure("PRUEB01.BVD"), 0u);
  EXPECT_EQ(failure("PRUEB01.BVD"), failure("NUNCA01.BVD"));
}

TEST_F(TableReaderTest, ValuesComeBackInTheFieldsTypes) {
  TableReader t;
  raise_if_failed(t.Open(table()));
  raise_if_failed(t.AddNew());
  raise_if_failed(t.SetField(1, 0, "C1"));
  raise_if_failed(t.SetField(2, 0, "Ñandú"));
  raise_if_failed(t.SetField(3, 0, "31/12/2013"));
  raise_if_failed(t.SetField(4, 0, Variant(" 12.5")));  // a text's leading number
  raise_if_failed(t.SetField(5, 0, 12.5));              // halves to even: 12
  raise_if_failed(t.SetField(6, 0, -70000));
  raise_if_failed(t.SetField(7, 0, 0.1));
  raise_if_failed(t.SetField(8, 2, 3.25));  // third repetition
  raise_if_failed(t.SetFieldValue("cuenta/banco", "4300001"));
  raise_if_failed(t.Update());
  EXPECT_EQ(value_or_raise(t.RecordNumber()), 1);

  raise_if_failed(t.MoveFirst());
  ASSERT_FALSE(value_or_raise(t.AtEnd()));
  EXPECT_EQ(value_or_raise(t.GetField(1)), Variant("C1    "));  // trailing blanks kept
  EXPECT_EQ(value_or_raise(t.GetField(2)).to_text(), "Ñandú" + std::string(15, ' '));
  EXPECT_EQ(value_or_raise(t.GetField(3)), Variant("B31231"));  // dates as stored
  EXPECT_EQ(value_or_raise(t.GetField(4)), Variant(12.5));
  EXPECT_EQ(value_or_raise(t.GetField(5)), Variant(std::int16_t{12}));
  EXPECT_EQ(value_or_raise(t.GetField(6)), Variant(std::int32_t{-70000}));
  EXPECT_EQ(value_or_raise(t.GetField(7)), Variant(0.1f));
  EXPECT_EQ(value_or_raise(t.GetField(8, 0)), Variant(0.0));
  EXPECT_EQ(value_or_raise(t.GetField(8, 2)), Variant(3.25));
  EXPECT_EQ(value_or_raise(t.FieldValue(10)), Variant(3.25));  // position 10 = field 8 repetition 2
  EXPECT_EQ(value_or_raise(t.FieldValue("Codigo")), Variant("C1    "));
  EXPECT_EQ(value_or_raise(t.FieldValue(0)), Variant(std::int32_t{1}));  // position 0: the record number
  EXPECT_EQ(value_or_raise(t.GetField(9)), Variant(""));  // memo without text

  // bad field numbers and values, and nothing written by a refused value
  auto number = [](auto&& f) {
    try {
      f();
    } catch (const AutomationError& e) {
      return e.number();
    }
    return 0u;
  };
  EXPECT_EQ(number([&] { value_or_raise(t.GetField(11)); }), 9u);
  EXPECT_EQ(number([&] { value_or_raise(t.GetField(8, 3 + 8)); }), 9u);
  EXPECT_EQ(number([&] { value_or_raise(t.FieldValue("NO EXISTE")); }), 9u);
  EXPECT_EQ(number([&] { raise_if_failed(t.SetField(5, 0, 40000)); }), 6u);
  EXPECT_EQ(number([&] { raise_if_failed(t.SetField(3, 0, "31/02")); }), 13u);
  EXPECT_EQ(number([&] { raise_if_failed(t.SetField(2, 0, "\u20AC\u4E2D")); }), 5u);  // no 1252 byte for the second
  raise_if_failed(t.MoveFirst());
  EXPECT_EQ(value_or_raise(t.GetField(5)), Variant(std::int16_t{12}));
  EXPECT_EQ(value_or_raise(t.GetField(3)), Variant("B31231"));
}

TEST_F(TableReaderTest, FilterComparesByFieldType) {
  TableReader t;
  raise_if_failed(t.Open(table()));
  fill(t);
  struct Case {
    const char* filter;
    std::vector<std::string> codes;
  } cases[] = {
      {"", {"A1", "A2", "A3", "A4", "A5", "A6"}},
      // text: stored text without trailing blanks, case significant in values
      {"NOMBRE Y (APELL.) = Ana", {"A1"}},
      {"nombre y (apell.)=ana", {"A3"}},
      {"NOMBRE Y (APELL.) = Carlos Pérez", {"A4"}},
      {"NOMBRE Y (APELL.) =", {"A5"}},
      {"NOMBRE Y (APELL.) >= B AND NOMBRE Y (APELL.) <= Czz", {"A2", "A4"}},
      {"CUENTA/BANCO = 4300001", {"A1", "A3", "A5"}},
      // dates: any form against the stored form, calendar order
      {"FECHA = 31/12/13", {"A1"}},
      {"FECHA = 31/12/2013", {"A1"}},
      {"FECHA = B31231", {"A1"}},
      {"FECHA => 01/01/14", {"A2", "A6"}},
      {"FECHA =< 31/12/13", {"A1", "A3", "A4", "A5"}},  // the empty date sorts first
      {"FECHA >= 01/01/90 AND FECHA <= 31/12/2013", {"A1", "A3", "A4"}},
      {"FECHA = ", {"A5"}},
      // numbers as numbers
      {"IMPORTE = 100.5", {"A1"}},
      {"IMPORTE >= 0.25", {"A1", "A3", "A4", "A5"}},
      {"IMPORTE <= -20", {"A2", "A6"}},
      {"IMPORTE = 1E6", {"A5"}},
      {"ABS(IMPORTE) = 100.5", {"A1", "A6"}},
      // LIKE, letter case ignored
      {"NOMBRE Y (APELL.) LIKE *an*", {"A1", "A3"}},
      {"NOMBRE Y (APELL.) LIKE c*Z", {"A4"}},
      {"CUENTA/BANCO = 4300002 AND FECHA >= 01/01/14 AND IMPORTE <= 0", {"A2", "A6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    for (bool use_index : {true, false}) {
      t.set_use_indexes(use_index);
      raise_if_failed(t.SetFilter(c.filter));
      EXPECT_EQ(codes(t), c.codes);
      EXPECT_EQ(value_or_raise(t.RecordCount()), static_cast<std::int32_t>(c.codes.size()));
    }
  }
}

// A reader kept open looks field names up once per definition: after the
// definition is replaced (here CODIGO and CUENTA/BANCO trade names), the
// same filter names the field the new definition gives that name, on both
// the text and the tree.
TEST_F(TableReaderTest, AReplacedDefinitionRenamesTheFiltersFields) {
  TableReader t;
  raise_if_failed(t.Open(table()));
  fill(t);
  raise_if_failed(t.SetFilter("CODIGO = A3"));
  EXPECT_EQ(codes(t), std::vector<std::string>{"A3"});

  FieldLayout swapped[std::size(kFields)];
  std::copy(std::begin(kFields), std::end(kFields), swapped);
  swapped[0].name = "CUENTA/BANCO";
  swapped[9].name = "CODIGO";
  const TableLayout renamed{"PRUEB", "TABLA DE PRUEBA", swapped, kKeys};
  write_file(prog_ + "PRUEB.BVA.new", definition_bytes(renamed));
  fs::rename(prog_ + "PRUEB.BVA.new", prog_ + "PRUEB.BVA");
  raise_if_failed(t.Refresh());

  // The kept filter was bound again: CODIGO is now the account field.
  EXPECT_EQ(codes(t), std::vector<std::string>{});
  raise_if_failed(t.SetFilter("CODIGO = 4300002"));
  EXPECT_EQ(codes(t), (std::vector<std::string>{"A2", "A6"}));
  raise_if_failed(t.SetFilter(parse_filter("codigo=4300001 and CUENTA/BANCO=A5")));
  EXPECT_EQ(codes(t), std::vector<std::string>{"A5"});
}

TEST_F(TableReaderTest, BadFiltersFailNamingTheTerm) {
  TableReader t;
  raise_if_failed(t.Open(table()));
  fill(t);
  raise_if_failed(t.SetFilter("CODIGO = A1"));
  struct Case {
    const char* filter;
    const char* named;
  } cases[] = {
      {"CODIGO = A1 AND NO EXISTE = 3", "NO EXISTE = 3"},
      {"IMPORTE = mucho", "IMPORTE = mucho"},
      {"FECHA = 32/13/13", "FECHA = 32/13/13"},
      {"ABS(CODIGO) = 1", "ABS(CODIGO) = 1"},
      {"NOTAS = x", "NOTAS = x"},
      {"CODIGO 1", "CODIGO 1"},
  };
  for (const Case& c : cases) {
    try {
      raise_if_failed(t.SetFilter(c.filter));
      ADD_FAILURE() << c.filter;
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.number(), 5u);
      EXPECT_NE(e.description().find(c.named), std::string::npos) << e.description();
    }
  }
  // the filter in force stays the last good one
  EXPECT_EQ(codes(t), std::vector<std::string>{"A1"});
}

TEST_F(TableReaderTest, SortByMoveLastAndSum) {
  TableReader t;
  raise_if_failed(t.Open(table()));
  fill(t);
  raise_if_failed(t.SetFilter(""));
  raise_if_failed(t.SortBy("FECHA"));
  EXPECT_EQ(codes(t), (std::vector<std::string>{"A5", "A4", "A3", "A1", "A2", "A6"}));
  raise_if_failed(t.SortBy("importe"));
  raise_if_failed(t.MoveLast());
  EXPECT_EQ(value_or_raise(t.GetField(1)).to_text(), "A5    ");
  raise_if_failed(t.SortBy("NOMBRE Y (APELL.)"));  // bytes: blanks first, capitals before small letters
  EXPECT_EQ(codes(t), (std::vector<std::string>{"A5", "A1", "A2", "A4", "A6", "A3"}));
  raise_if_failed(t.SortBy(""));
  raise_if_failed(t.SetFilter("CUENTA/BANCO = 4300001"));
  EXPECT_DOUBLE_EQ(value_or_raise(t.Sum("IMPORTE")), 100.5 + 0.25 + 1e6);
  raise_if_failed(t.MoveFirst());
  EXPECT_EQ(value_or_raise(t.RecordCount()), 3);
  EXPECT_DOUBLE_EQ(value_or_raise(t.Sum("IMPORTE")), 100.5 + 0.25 + 1e6);  // from the computed selection
  raise_if_failed(t.SetFilter("CODIGO = ZZ"));
  EXPECT_EQ(value_or_raise(t.Sum("IMPORTE")), 0.0);
  EXPECT_THROW(value_or_raise(t.Sum("FECHA")), AutomationError);
  EXPECT_EQ(t.SortBy("NADA").number(), 5u);
}

TEST_F(TableReaderTest, GoToRecordSeekAndUpsert) {
  // the identifier table's upsert: Seek on key 1, Edit when found, else AddNew
  auto set_guid = [&](const char* asiento, const char* guid) {
    TableReader t;
    raise_if_failed(t.Open(data_ + "GUID101.BVD"));
    t.SetKey(1);
    std::int32_t found = -1;
    raise_if_failed(t.Seek(asiento, 1, found));
    EXPECT_EQ(found, value_or_raise(t.RecordNumber()));
    if (value_or_raise(t.RecordNumber()) > 0) {
      raise_if_failed(t.Edit());
    } else {
      raise_if_failed(t.AddNew());
      raise_if_failed(t.SetField(1, 0, asiento));
    }
    raise_if_failed(t.SetField(2, 0, guid));
    raise_if_failed(t.Update());
  };
  set_guid("000001", "{G1}");
  set_guid("000002", "{G2}");
  set_guid("000001", "{G1b}");
  TableReader t;
  raise_if_failed(t.Open(data_ + "guid101.bvd"));
  EXPECT_EQ(value_or_raise(t.RecordCount()), 2);
  raise_if_failed(t.Seek("000001", 1));
  EXPECT_EQ(value_or_raise(t.RecordNumber()), 1);
  EXPECT_EQ(value_or_raise(t.GetField(2)).to_text().substr(0, 5), "{G1b}");
  raise_if_failed(t.Seek("000009"));
  EXPECT_EQ(value_or_raise(t.RecordNumber()), 0);
  EXPECT_TRUE(value_or_raise(t.AtEnd()));
  raise_if_failed(t.GoToRecord(2));
  EXPECT_EQ(value_or_raise(t.GetField(1)).to_text(), "000002");
  EXPECT_EQ(t.GoToRecord(3).number(), 5u);
  EXPECT_EQ(t.Seek("x", 3).number(), 5u);  // the table has two keys
  // a record outside the selection is current alone
  raise_if_failed(t.SetFilter("ASIENTO = 000002"));
  raise_if_failed(t.GoToRecord(1));
  raise_if_failed(t.MoveNext());
  EXPECT_TRUE(value_or_raise(t.AtEnd()));
}

TEST_F(TableReaderTest, DeleteCancelsLikeTheRecordLayer) {
  TableReader t;
  raise_if_failed(t.Open(table()));
  fill(t);
  // Delete(-1) on a filter takes exactly the selected records
  raise_if_failed(t.SetFilter("CUENTA/BANCO = 4300002"));
  EXPECT_EQ(value_or_raise(t.RecordCount()), 2);
  raise_if_failed(t.Delete(-1));
  EXPECT_EQ(value_or_raise(t.RecordCount()), 0);
  EXPECT_TRUE(value_or_raise(t.AtEnd()));
  raise_if_failed(t.SetFilter(""));
  EXPECT_EQ(codes(t), (std::vector<std::string>{"A1", "A3", "A4", "A5"}));
  // deleting the current record inside a walk goes on with the next one
  std::vector<std::string> seen;
  for (raise_if_failed(t.MoveFirst()); !value_or_raise(t.AtEnd()); raise_if_failed(t.MoveNext())) {
    seen.push_back(value_or_raise(t.GetField(1)).to_text());
    if (value_or_raise(t.GetField(1)).to_text() == "A3    ") raise_if_failed(t.Delete(value_or_raise(t.RecordNumber())));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"A1    ", "A3    ", "A4    ", "A5    "}));
  EXPECT_EQ(codes(t), (std::vector<std::string>{"A1", "A4", "A5"}));
  // the cancelled record: "ANULADO", blanks, numbers 0
  raise_if_failed(t.Close());
  std::ifstream in(table(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TableReader probe;
  raise_if_failed(probe.Open(table()));
  const std::uint32_t len = probe.definition().record_length;
  const std::string rec = bytes.substr(2 * len, len);  // record 3 (A3)
  EXPECT_EQ(rec.substr(0, 7), "ANULADO");
  EXPECT_EQ(rec.substr(7, 26 - 7), std::string(19, ' '));  // rest of CODIGO and NOMBRE
  const FieldDef& imp = probe.definition().field(FieldNo{4});
  EXPECT_EQ(rec.substr(imp.offset, 8), std::string(8, '\0'));
  // deleting a cancelled record again changes nothing; a record that does not exist fails
  raise_if_failed(probe.Delete(3));
  EXPECT_EQ(probe.Delete(99).number(), 5u);
  EXPECT_EQ(value_or_raise(probe.RecordCount()), 3);
}

TEST_F(TableReaderTest, LongTextsLiveInTheSideFile) {
  std::string long_text;
  for (int i = 0; i < 5000; ++i) long_text += "línea " + std::to_string(i) + "\r\n";
  TableReader t;
  raise_if_failed(t.Open(table()));
  add_rows(t, {{"M1", "", "", 0, "1"}, {"M2", "", "", 0, "2"}});
  raise_if_failed(t.GoToRecord(1));
  raise_if_failed(t.Edit());
  raise_if_failed(t.SetField(9, 0, long_text));
  EXPECT_EQ(value_or_raise(t.GetField(9)).to_text(), long_text);  // pending text is visible before Update
  raise_if_failed(t.Update());
  raise_if_failed(t.GoToRecord(2));
  raise_if_failed(t.SetField(9, 0, "corta"));  // without Edit: starts editing the current record
  raise_if_failed(t.Update());
  // a new record with a text
  raise_if_failed(t.AddNew());
  raise_if_failed(t.SetField(1, 0, "M3"));
  raise_if_failed(t.SetField(9, 0, std::string("bytes \x01\x7f y más")));
  raise_if_failed(t.Update());

  TableReader r;
  raise_if_failed(r.Open(table()));
  raise_if_failed(r.GoToRecord(1));
  EXPECT_EQ(value_or_raise(r.GetField(9)).to_text(), long_text);
  raise_if_failed(r.GoToRecord(2));
  EXPECT_EQ(value_or_raise(r.GetField(9)).to_text(), "corta");
  raise_if_failed(r.GoToRecord(3));
  EXPECT_EQ(value_or_raise(r.GetField(9)).to_text(), std::string("bytes \x01\x7f y más"));

  // replacing a text leaves the others intact
  raise_if_failed(r.GoToRecord(2));
  raise_if_failed(r.Edit());
  raise_if_failed(r.SetField(9, 0, "otra más larga que la primera " + std::string(300, 'x')));
  raise_if_failed(r.Update());
  raise_if_failed(r.GoToRecord(1));
  EXPECT_EQ(value_or_raise(r.GetField(9)).to_text(), long_text);
  raise_if_failed(r.GoToRecord(2));
  EXPECT_EQ(value_or_raise(r.GetField(9)).to_text(), "otra más larga que la primera " + std::string(300, 'x'));

  // the reference copied into another record reads as no text
  const std::uint32_t len = r.definition().record_length;
  const std::uint32_t off = r.definition().field(FieldNo{11}).offset;
  raise_if_failed(r.Close());
  {
    std::fstream f(table(), std::ios::in | std::ios::out | std::ios::binary);
    char ref[4];
    f.seekg(off);
    f.read(ref, 4);
    f.seekp(2 * len + off);
    f.write(ref, 4);
  }
  raise_if_failed(r.Open(table()));
  raise_if_failed(r.GoToRecord(3));
  EXPECT_EQ(value_or_raise(r.GetField(9)).to_text(), "");
  // deleting a record frees its block; the other texts stay
  raise_if_failed(r.Delete(1));
  raise_if_failed(r.GoToRecord(2));
  EXPECT_EQ(value_or_raise(r.GetField(9)).to_text(), "otra más larga que la primera " + std::string(300, 'x'));
  MemoFile side(data_ + "PRUEB01.BVM");
  std::string text = "not read";
  ASSERT_TRUE(side.read(1, 1, text).ok());
  EXPECT_EQ(text, "");  // block 1 (record 1's) is freed
}

// A side file cut short: a reference whose block (its head, or its text)
// reaches past the end raises 75 naming the side file, and the reading
// changes nothing.
TEST_F(TableReaderTest, MemoBlockPastTheEndOfTheSideFileRaises75) {
  const std::string side = data_ + "PRUEB01.BVM";
  struct Cut {
    const char* what;
    std::uintmax_t keep;  // bytes of the side file left
  };
  // Unit 0 is the header, unit 1 record 1's block (16-byte head and a
  // 100-byte text), record 2's block starts at unit 3.
  for (const Cut cut : {Cut{"inside the text", 64 + 16 + 50}, Cut{"inside the head", 64 + 8}}) {
    SCOPED_TRACE(cut.what);
    fs::remove(table());
    fs::remove(data_ + "PRUEB01.BVC");
    fs::remove(side);
    {
      TableReader t;
      raise_if_failed(t.Open(table()));
      add_rows(t, {{"M1", "", "", 0, "1"}, {"M2", "", "", 0, "2"}});
      raise_if_failed(t.GoToRecord(1));
      raise_if_failed(t.SetField(9, 0, std::string(100, 'a')));
      raise_if_failed(t.Update());
      raise_if_failed(t.GoToRecord(2));
      raise_if_failed(t.SetField(9, 0, "b"));
      raise_if_failed(t.Update());
      raise_if_failed(t.Close());
    }
    ASSERT_EQ(fs::file_size(side), 4u * kMemoUnit);
    fs::resize_file(side, cut.keep);
    TableReader r;
    raise_if_failed(r.Open(table()));
    raise_if_failed(r.GoToRecord(1));
    try {
      value_or_raise(r.GetField(9));
      ADD_FAILURE() << "a cut text was read";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.number(), 75u);
      EXPECT_NE(e.description().find("PRUEB01.BVM"), std::string::npos) << e.description();
    }
    raise_if_failed(r.Close());
    EXPECT_EQ(fs::file_size(side), cut.keep);
  }
}

TEST_F(TableReaderTest, BadInputFailsAndWritesNothing) {
  auto number = [](auto&& f) {
    try {
      f();
    } catch (const AutomationError& e) {
      return e.number();
    }
    return 0u;
  };
  // a definition that is missing: 53, and no record file appears
  TableReader t;
  EXPECT_EQ(number([&] { raise_if_failed(t.Open(data_ + "NOHAY01.BVD")); }), 53u);
  EXPECT_FALSE(fs::exists(data_ + "NOHAY01.BVD"));
  // a definition with no fields counts as missing
  write_file(prog_ + "VACIA.BVA", std::string(33, ' '));
  EXPECT_EQ(number([&] { raise_if_failed(t.Open(data_ + "VACIA01.BVD")); }), 53u);
  EXPECT_FALSE(fs::exists(data_ + "VACIA01.BVD"));
  // a file that is not a whole number of records: refused and unchanged
  write_file(data_ + "PRUEB07.BVD", "not a record file");
  EXPECT_EQ(number([&] { raise_if_failed(t.Open(data_ + "PRUEB07.BVD")); }), 75u);
  EXPECT_EQ(fs::file_size(data_ + "PRUEB07.BVD"), 17u);
  EXPECT_FALSE(fs::exists(data_ + "PRUEB07.BVC"));
  // a missing folder
  EXPECT_EQ(number([&] { raise_if_failed(t.Open(data_ + "no/PRUEB01.BVD")); }), 76u);
  // operations on a reader that is not open
  EXPECT_EQ(number([&] { raise_if_failed(t.MoveFirst()); }), 91u);
  // no current record
  raise_if_failed(t.Open(table()));
  EXPECT_EQ(number([&] { raise_if_failed(t.Edit()); }), 5u);
  EXPECT_EQ(number([&] { value_or_raise(t.GetField(1)); }), 5u);
}

TEST_F(TableReaderTest, PendingChangesAreDroppedWithoutUpdate) {
  TableReader t;
  raise_if_failed(t.Open(table()));
  fill(t);
  raise_if_failed(t.SetFilter("CODIGO = A1"));
  raise_if_failed(t.MoveFirst());
  raise_if_failed(t.Edit());
  raise_if_failed(t.SetField(2, 0, "Cambiado"));
  raise_if_failed(t.MoveFirst());  // drops the change
  EXPECT_EQ(value_or_raise(t.GetField(2)).to_text().substr(0, 3), "Ana");
  raise_if_failed(t.AddNew());
  raise_if_failed(t.SetField(1, 0, "NUEVO"));
  raise_if_failed(t.Close());
  raise_if_failed(t.Open(table()));
  EXPECT_EQ(value_or_raise(t.RecordCount()), 6);
}

TEST_F(TableReaderTest, EditMovesTheKeysAndAddsAreFoundByBothRoads) {
  TableReader t;
  raise_if_failed(t.Open(table()));
  fill(t);
  raise_if_failed(t.SetFilter("CODIGO = A2"));
  raise_if_failed(t.MoveFirst());
  raise_if_failed(t.Edit());
  raise_if_failed(t.SetField(1, 0, "B2"));
  raise_if_failed(t.SetField(10, 0, "4300001"));
  raise_if_failed(t.Update());
  for (bool use_index : {true, false}) {
    t.set_use_indexes(use_index);
    raise_if_failed(t.SetFilter("CODIGO = A2"));
    EXPECT_EQ(value_or_raise(t.RecordCount()), 0);
    raise_if_failed(t.SetFilter("CODIGO = B2"));
    EXPECT_EQ(value_or_raise(t.RecordCount()), 1);
    raise_if_failed(t.SetFilter("CUENTA/BANCO = 4300001 AND FECHA = 01/01/14"));
    EXPECT_EQ(codes(t), std::vector<std::string>{"B2"});
  }
  // a "K" from an operation's epilogue closes the reader's index: it reopens
  std::int32_t r = 0;
  std::int16_t st = 0;
  process_index_engine().Execute("K", r, st);
  add_rows(t, {{"A7", "Eva", "02/02/14", 1, "4300001"}});
  raise_if_failed(t.Seek("A7", 1));
  EXPECT_EQ(value_or_raise(t.RecordNumber()), 7);
}

}  // namespace
}  // namespace brivane
