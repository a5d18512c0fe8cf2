// The reference installation read back through the record layer and
// compared with the reference layouts (tests/store/data/reference_layouts.tsv,
// written from the layout document independently of the layout table).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/automation_error.h"
#include "platform/cp1252.h"
#include "platform/settings_store.h"
#include "records_test_util.h"
#include "store/fixed_files.h"
#include "store/installation.h"
#include "store/record_codec.h"
#include "store/record_file.h"
#include "store/settings.h"
#include "link/store_failures.h"

namespace brivane {
namespace {

struct ExpectedField {
  int position, number;
  std::string name;
  int type, declared, bytes, offset, repeat;
};
struct ExpectedSegment {
  int key, number, position, start, length;
};
struct ExpectedTable {
  std::string name, title;
  int numbers = 0, positions = 0, record_length = 0;
  std::vector<ExpectedField> fields;
  std::vector<ExpectedSegment> segments;
};

// Reads the tab-separated reference layouts, skipping blank lines and lines starting with '#'.
// Column 0 gives the row kind. F and K rows attach to the most recently read T row, so each
// table's rows must follow its own T row.
std::vector<ExpectedTable> expected_tables() {
  std::ifstream in(std::string(BRIVANE_TEST_SOURCE_DIR) + "/tests/store/data/reference_layouts.tsv");
  std::vector<ExpectedTable> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> c;
    std::stringstream ss(line);
    for (std::string cell; std::getline(ss, cell, '\t');) c.push_back(cell);
    if (c[0] == "T") {
      // The T row holds name, numbers, positions and record length in columns 1 to 4, and the
      // title in column 5, so the title is taken out of column order.
      out.push_back({c[1], c[5], std::stoi(c[2]), std::stoi(c[3]), std::stoi(c[4]), {}, {}});
    } else if (c[0] == "F") {
      out.back().fields.push_back({std::stoi(c[1]), std::stoi(c[2]), c[3], std::stoi(c[4]),
                                   std::stoi(c[5]), std::stoi(c[6]), std::stoi(c[7]), std::stoi(c[8])});
    } else if (c[0] == "K") {
      out.back().segments.push_back(
          {std::stoi(c[1]), std::stoi(c[2]), std::stoi(c[3]), std::stoi(c[4]), std::stoi(c[5])});
    }
  }
  return out;
}

// Pads with blanks, or truncates, to exactly n characters: the fixed width at which names and
// titles are held. For example, "EURO" with n 22 becomes EURO followed by 18 blanks.
std::string padded(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// Runs the reference installation into two folders under the temporary root before every test.
// program and datos keep the folders the report returns, which end in a slash.
class Installation : public RecordsFixture {
 protected:
  InstallReport report;
  std::string program, datos;

  void SetUp() override {
    RecordsFixture::SetUp();
    // A fatal failure here stops the test body, so no test reads a folder whose installation
    // failed.
    ASSERT_TRUE(install_reference((root / "opt" / "Quirvana").string(), (root / "datos").string(), &report).ok());
    program = report.program_dir;
    datos = report.data_dir;
  }
};

// Con_Dir and IVA_DIR both point at the data folder's Conceptos subfolder and GLOBAL_DIR at
// Global. The currency digits are 2 both in the intl profile and in the server state, with no
// restart.
TEST_F(Installation, StoresTheFoldersAndTheRegionalValue) {
  EXPECT_EQ(program, (root / "opt" / "Quirvana").string() + "/");
  EXPECT_EQ(LeerAjusteTexto("Directory"), program);
  EXPECT_EQ(LeerAjusteTexto("DATOS_DIR"), datos);
  EXPECT_EQ(LeerAjusteTexto("Con_Dir"), datos + "Conceptos/");
  EXPECT_EQ(LeerAjusteTexto("IVA_DIR"), datos + "Conceptos/");
  EXPECT_EQ(LeerAjusteTexto("GLOBAL_DIR"), datos + "Global/");
  EXPECT_EQ(read_profile_string("intl", "icurrdigits"), std::optional<std::string>("2"));
  // The process sees them at once.
  EXPECT_EQ(server_state().carpeta_programa, program);
  EXPECT_EQ(server_state().digitos_moneda, 2);
  // The charts' table was closed with everything the installation opened.
  EXPECT_FALSE(TablaAbierta(TableNo{15}));
  // The three fixed files are identical in the program folder and in Conceptos.
  for (const char* f : {"IVA03.BVF", "Moneda.bvf", "Moneda1.bvf"}) {
    EXPECT_EQ(read_file(program + f), read_file(datos + "Conceptos/" + f)) << f;
  }
}

// For each of the twelve reference tables, opens its definition into slot 5 and checks the header,
// every field position and every key segment. The log is cleared per table, so the check at the
// end sees only that table's messages.
TEST_F(Installation, EveryDefinitionReadsBackAsTheReferenceLayout) {
  std::vector<ExpectedTable> tables = expected_tables();
  ASSERT_EQ(tables.size(), 12u);
  for (const ExpectedTable& t : tables) {
    SCOPED_TRACE(t.name);
    clear_message_log();
    raise_if_failed(AbrirTabla(company, TableNo{5}, t.name));
    // If the open did not take, the first logged message is shown as the reason.
    ASSERT_TRUE(TablaAbierta(TableNo{5})) << (messages().empty() ? "" : messages()[0]);
    const TableDefinition& def = value_or_raise(Tabla(TableNo{5}))->def;
    EXPECT_EQ(def.field_count(), t.positions);
    EXPECT_EQ(static_cast<int>(def.record_length), t.record_length);
    EXPECT_EQ(def.title, padded(t.title, 23));
    std::vector<std::string> names = NombresCampos(t.name);
    ASSERT_EQ(static_cast<int>(names.size()), t.positions);
    int numbered = 0;
    for (const ExpectedField& f : t.fields) {
      SCOPED_TRACE(f.name);
      // position_of maps a field number to its position; the reference gives the position for the
      // field's first repetition.
      ASSERT_EQ(def.position_of(f.number), f.position);
      ++numbered;
      // Repetition i keeps the name, type and sizes, sits at f.offset + i*f.bytes, and carries the
      // number only when i is 0. A field at offset 10 with 4 bytes repeated 3 times gives offsets
      // 10, 14 and 18.
      for (int i = 0; i < f.repeat; ++i) {
        const FieldDef& d = def.field(FieldNo{f.position + i});
        EXPECT_EQ(d.name, padded(f.name, 23));
        // names is zero-based while positions start at 1.
        EXPECT_EQ(names[static_cast<std::size_t>(f.position + i - 1)], padded(f.name, 23));
        EXPECT_EQ(d.type, f.type);
        EXPECT_EQ(d.declared, f.declared);
        EXPECT_EQ(d.bytes, f.bytes);
        EXPECT_EQ(static_cast<int>(d.offset), f.offset + i * f.bytes);
        EXPECT_EQ(d.number, i == 0 ? f.number : 0);
      }
    }
    // numbered counts F rows, so t.numbers must equal the table's F row count.
    EXPECT_EQ(numbered, t.numbers);
    // Keys: segments in file order.
    std::map<int, std::vector<ExpectedSegment>> keys;
    int highest = 0;
    for (const ExpectedSegment& s : t.segments) {
      keys[s.key].push_back(s);
      highest = std::max(highest, s.key);
    }
    // key_count must equal the highest key number in the reference, not the count of distinct
    // keys; def.keys is indexed by key number directly.
    EXPECT_EQ(def.key_count, highest);
    for (const auto& [k, segs] : keys) {
      const KeyDef& kd = def.keys[static_cast<std::size_t>(k)];
      ASSERT_EQ(kd.segment_count, static_cast<int>(segs.size())) << "key " << k;
      for (std::size_t s = 0; s < segs.size(); ++s) {
        EXPECT_EQ(kd.segments[s].position, segs[s].position) << "key " << k;
        EXPECT_EQ(def.position_of(segs[s].number), segs[s].position) << "key " << k;
        EXPECT_EQ(kd.segments[s].start, segs[s].start) << "key " << k;
        EXPECT_EQ(kd.segments[s].length, segs[s].length) << "key " << k;
      }
    }
    EXPECT_TRUE(messages().empty());
  }
}

// IVA03.BVF is a run of 33-byte records numbered from 1. Bytes 0–20 hold a description, and bytes
// 25–28 and 29–32 hold two 4-byte values read by SimpleDeTexto.
TEST_F(Installation, VatTypesFileHoldsVatAndIgicTypesWithSurcharges) {
  std::string f = read_file(program + "IVA03.BVF");
  ASSERT_EQ(f.size() % 33, 0u);
  auto rec = [&](int n) { return std::string_view(f).substr(static_cast<std::size_t>(n - 1) * 33, 33); };
  struct Case {
    int n;
    float quota, surcharge;
    const char* word;
  } cases[] = {{1, 21, 0, "GENERAL"}, {2, 10, 0, "REDUCIDO"}, {3, 4, 0, "SUPERREDUCIDO"},
               {4, 21, 5.2f, "R.E."},  {5, 10, 1.4f, "R.E."},   {6, 4, 0.5f, "R.E."},
               {7, 0, 0, "CERO"},      {8, 0, 0, "EXENTO"},     {13, 7, 0, "IGIC"},
               {12, 3, 0, "IGIC"},     {11, 0, 0, "IGIC"},      {17, 0, 0, "EXENTO"}};
  for (const Case& c : cases) {
    // The bound is checked before any read, so rec never slices past the file's end.
    ASSERT_LE(static_cast<std::size_t>(c.n) * 33, f.size());
    EXPECT_EQ(SimpleDeTexto(rec(c.n).substr(25, 4)), c.quota) << c.n;
    EXPECT_EQ(SimpleDeTexto(rec(c.n).substr(29, 4)), c.surcharge) << c.n;
    // The word may appear anywhere in the first 21 bytes.
    EXPECT_NE(rec(c.n).substr(0, 21).find(c.word), std::string_view::npos) << c.n;
  }
  // A rate lookup of 21 finds type 1 first; 26.2 (single sums) finds type 4.
  auto first_with_total = [&](float total) {
    // Scans records in file order, up to 300 or the file's end. It returns the first record with a
    // non-blank description whose two values sum exactly to total, or 0 if none does. The
    // comparison is in float, so 21 + 5.2f must round to the same float as 26.2.
    for (std::size_t n = 1; n * 33 <= f.size() && n <= 300; ++n) {
      float sum = SimpleDeTexto(rec(static_cast<int>(n)).substr(25, 4)) +
                  SimpleDeTexto(rec(static_cast<int>(n)).substr(29, 4));
      // Records with a blank description are skipped even when their sum matches, so a free record
      // with zero values never answers a total of 0.
      if (sum == total && rec(static_cast<int>(n)).substr(0, 21) != std::string(21, ' ')) {
        return static_cast<int>(n);
      }
    }
    return 0;
  };
  EXPECT_EQ(first_with_total(21.0f), 1);
  EXPECT_EQ(first_with_total(static_cast<float>(26.2)), 4);
}

// Both files hold ten 64-byte records. Bytes 1–22 are the name, 23–25 the code, 55–62 a double
// read by DobleDeTexto, and 63 one digit character; record 0 is EUR at 1.0 with '2'.
TEST_F(Installation, CurrencyFilesStartWithTheEuroAndCarryThePeseta) {
  for (const char* name : {"Moneda.bvf", "Moneda1.bvf"}) {
    std::string f = read_file(program + name);
    ASSERT_EQ(f.size(), 640u) << name;
    EXPECT_EQ(f.substr(23, 3), "EUR") << name;
    EXPECT_EQ(f.substr(1, 22), padded("EURO", 22)) << name;
    EXPECT_EQ(f[63], '2') << name;
    EXPECT_EQ(DobleDeTexto(f.substr(55, 8)), 1.0) << name;
  }
  std::string m = read_file(program + "Moneda.bvf");
  EXPECT_EQ(m.substr(64 + 23, 3), "ESP");
  double rate = DobleDeTexto(m.substr(64 + 55, 8));
  EXPECT_EQ(rate, 1.0 / 166.386);
  // 1/166.386 is about 0.00601; times 1000 gives 6.01, adding 0.5 and flooring gives 6, so the
  // result is 0.006.
  EXPECT_EQ(std::floor(rate * 1000 + 0.5) / 1000, 0.006);  // what the set's loader recognises
  EXPECT_EQ(m[64 + 63], '0');
  // The other records are free.
  for (int r = 2; r < 10; ++r) {
    EXPECT_EQ(m.substr(static_cast<std::size_t>(r) * 64 + 1, 25), std::string(25, ' ')) << r;
  }
  // A euro company's second currency is the euro at rate 1; the rest free.
  std::string m1 = read_file(program + "Moneda1.bvf");
  EXPECT_EQ(m1.substr(64 + 23, 3), "EUR");
  EXPECT_EQ(DobleDeTexto(m1.substr(64 + 55, 8)), 1.0);
  EXPECT_EQ(m1.substr(2 * 64 + 1, 25), std::string(25, ' '));
}

// Opens PLANC for chart codes 00, 01 and 02 from the program folder into slot 1, keeps each record
// count, and finds twelve accounts through the index engine.
TEST_F(Installation, DefaultChartsHoldTheGroupsAndMainAccounts) {
  std::vector<std::int32_t> counts;
  for (const char* code : {"00", "01", "02"}) {
    SCOPED_TRACE(code);
    clear_message_log();
    raise_if_failed(AbrirTabla({.folder = program, .code = code}, TableNo{1}, "PLANC"));
    ASSERT_TRUE(TablaAbierta(TableNo{1}));
    counts.push_back(value_or_raise(RegistrosTabla(TableNo{1})));
    struct Case {
      const char* code;
      const char* title;
      const char* level;
    } cases[] = {{"1", "FINANCIACIÓN BÁSICA", "1"}, {"7", "VENTAS E INGRESOS", "1"},
                 {"43", "CLIENTES", "2"},          {"100", "Capital social", "3"},
                 {"400", "Proveedores", "3"},      {"430", "Clientes", "3"},
                 {"472", "Hacienda Pública, IVA soportado", "3"},
                 {"477", "Hacienda Pública, IVA repercutido", "3"},
                 {"570", "Caja, euros", "3"},      {"572", "Bancos e instituciones de crédito c/c", "3"},
                 {"600", "Compras de mercaderías", "3"}, {"700", "Ventas de mercaderías", "3"}};
    for (const Case& c : cases) {
      ServerState& st = server_state();
      st.index_command = std::string("S\\1\\1\\") + c.code;
      st.index_record = 0;
      ASSERT_EQ(execute_index_command(), 0) << c.code;
      raise_if_failed(LeerRegistro(TableNo{1}, RecordNo{st.index_record}));
      EXPECT_EQ(*value_or_raise(Campo(TableNo{1}, FieldNo{1})), padded(c.code, 10));
      EXPECT_EQ(*value_or_raise(Campo(TableNo{1}, FieldNo{2})), padded(utf8_to_cp1252(c.title), 40));  // slots hold 1252 bytes
      EXPECT_EQ(*value_or_raise(Campo(TableNo{1}, FieldNo{3})), c.level);
      // Each listed account holds "0" in the field five positions after the one numbered 12.
      EXPECT_EQ(*value_or_raise(Campo(TableNo{1}, FieldNo{value_or_raise(Tabla(TableNo{1}))->def.position_of(12) + 5})), "0");
    }
    EXPECT_TRUE(messages().empty());
  }
  // Chart 00 has more records than 02, and the counts never rise from 00 through 01 to 02.
  EXPECT_GT(counts[0], counts[2]);
  EXPECT_GE(counts[0], counts[1]);
  EXPECT_GE(counts[1], counts[2]);
}

// A second installation over the same folders leaves PLANC00.BVD unchanged and reports the same
// file list.
TEST_F(Installation, RunningItAgainReplacesTheFiles) {
  std::string before = read_file(program + "PLANC00.BVD");
  InstallReport again;
  ASSERT_TRUE(install_reference(program, datos, &again).ok());
  EXPECT_EQ(read_file(program + "PLANC00.BVD"), before);
  EXPECT_EQ(again.files, report.files);
}

// A regular file at plainfile makes plainfile/sub impossible to create. The Status keeps a nonzero
// platform number, and raise_if_failed turns it into AutomationError.
TEST_F(Installation, FolderThatCannotBeCreatedIsAnError) {
  write_file(root / "plainfile", "x");
  const Status refused = install_reference((root / "plainfile" / "sub").string(), datos);
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.number(), 0u) << "the platform's number is kept for the edge";
  EXPECT_THROW(raise_if_failed(refused), AutomationError);
}

}  // namespace
}  // namespace brivane
