// The index stays equal to the live records through any mix of adds, edits
// and deletes made by table readers, and both roads of a selection agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "../platform/xdg_sandbox.h"
#include "link/store_failures.h"
#include "store/index_engine.h"
#include "store/index_file.h"
#include "store/layouts.h"
#include "store/server_state.h"
#include "store/table_reader.h"
#include "store/table_reader_keys.h"

namespace brivane {
namespace {

namespace fs = std::filesystem;

using Entry = std::tuple<int, std::string, std::uint32_t>;  // key, stored value, record

// Fixture that gives each test fresh program and data folders, points the server state at the
// program folder and writes the EXTRA definition there, so readers can open EXTRA data files.
class ReaderIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prog_ = sandbox_.path("prog/");
    data_ = sandbox_.path("datos/");
    fs::create_directories(prog_);
    fs::create_directories(data_);
    server_state().carpeta_programa = prog_;
    // Without this definition file in the program folder, opening EXTRA01.BVD has no layout to
    // read.
    std::ofstream(prog_ + "EXTRA.BVA", std::ios::binary) << definition_bytes(*find_layout("EXTRA"));
  }
  void TearDown() override {
    std::int32_t r = 0;
    std::int16_t st = 0;
    // Sends "K" to the process-wide index engine, the same command the operation tests use to
    // close readers' index files, so no index stays open into the next test; result and status are
    // ignored.
    process_index_engine().Execute("K", r, st);
    server_state().carpeta_programa.clear();
  }

  // What the index should hold: every key of every live record.
  std::multiset<Entry> expected(const TableDefinition& def) {
    std::ifstream in(data_ + "EXTRA01.BVD", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each key value goes through bvc::stored_key with the table's longest key length, so the
    // expected strings take the form the index stores and compare byte for byte with actual().
    const std::uint32_t m = static_cast<std::uint32_t>(def.longest_key());
    std::multiset<Entry> out;
    // Only whole records are read; a trailing fragment is ignored, e.g. with a record length of
    // 100 and a 250-byte file, r runs 0 and 1.
    for (std::size_t r = 0; (r + 1) * def.record_length <= bytes.size(); ++r) {
      const char* rec = bytes.data() + r * def.record_length;
      // Cancelled records have no index entries, so they add nothing to the expected set.
      if (is_cancelled(rec, def.record_length)) continue;
      const auto keys = record_key_values(def, rec);
      // Keys are numbered from 1 while record_key_values is indexed from 0; record numbers are
      // 1-based, hence r + 1.
      for (int k = 1; k <= def.key_count; ++k)
        out.emplace(k, std::string(bvc::stored_key(keys[static_cast<std::size_t>(k - 1)], m)),
                    static_cast<std::uint32_t>(r + 1));
    }
    return out;
  }
  // What the index holds, read straight from the file.
  std::multiset<Entry> actual(int key_count) {
    CacheBudget budget;
    std::int16_t st = 0;
    auto f = IndexFile::open(data_ + "EXTRA01.BVC", budget, nullptr, st);
    EXPECT_EQ(st, 0);
    std::multiset<Entry> out;
    if (!f) return out;
    // A read-only begin; the abort at the end closes it without writing anything.
    EXPECT_EQ(f->begin(false), 0);
    for (int k = 1; k <= key_count; ++k) {
      TreePos p;
      EXPECT_TRUE(f->tree().first(k, p).ok());
      // first() leaves p empty when key k has no entries, so an empty key adds nothing.
      while (p) {
        TreeEntry e;
        EXPECT_TRUE(f->tree().entry(p, e).ok());
        out.emplace(k, std::string(e.key), e.record);
        // If next() fails, the loop stops rather than reading the same position again forever.
        if (!f->tree().next(p, p).ok()) {
          ADD_FAILURE() << "index page unreadable";
          break;
        }
      }
    }
    f->abort();
    return out;
  }

  testing::XdgSandbox sandbox_;
  std::string prog_, data_;
};

TEST_F(ReaderIndexTest, IndexEqualsLiveRecordsAfterAnyMix) {
  // Fixed seed, so a failing run gives the same sequence of operations every time.
  std::mt19937 rng(7);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* cuentas[] = {"4300001", "4300002", "5720001", "4000001"};
  const char* fechas[] = {"31/12/13", "01/01/14", "15/02/14", "B40301"};
  // two readers on one table, as two operations (or a search and a writer) would hold them
  TableReader a, b;
  raise_if_failed(a.Open(data_ + "EXTRA01.BVD"));
  // The second reader names the file in lower case and must still reach the same records; the next
  // check requires each reader to have its own engine table.
  raise_if_failed(b.Open(data_ + "extra01.bvd"));
  EXPECT_NE(a.engine_table(), b.engine_table());
  for (int step = 0; step < 400; ++step) {
    // Each step uses one of the two readers at random, so each must keep the shared index right
    // after the other's writes.
    TableReader& t = pick(2) ? a : b;
    const int what = pick(10);
    // Values 0 to 4 add, 5 to 7 edit, 8 deletes one record, 9 deletes by filter; an add is forced
    // when the reader sees no records, so the other branches have something to act on.
    if (what < 5 || value_or_raise(t.RecordCount()) == 0) {
      raise_if_failed(t.AddNew());
      raise_if_failed(t.SetFieldValue("Fecha", fechas[pick(4)]));
      raise_if_failed(t.SetFieldValue("CUENTA", cuentas[pick(4)]));
      raise_if_failed(t.SetFieldValue("Asiento", std::to_string(100000 + pick(50))));
      raise_if_failed(t.SetFieldValue("IMPORTE", pick(1000) / 4.0));
      raise_if_failed(t.SetFieldValue("NUMERO ANALITICO", std::to_string(pick(3))));
      raise_if_failed(t.SetFieldValue("REFERENCIA", pick(2) ? "REF" + std::to_string(pick(9)) : ""));
      raise_if_failed(t.Update());
    } else if (what < 8) {
      raise_if_failed(t.SetFilter(std::string("CUENTA = ") + cuentas[pick(4)]));
      raise_if_failed(t.MoveFirst());
      if (value_or_raise(t.AtEnd())) continue;
      raise_if_failed(t.Edit());
      raise_if_failed(t.SetField(2, 0, cuentas[pick(4)]));
      raise_if_failed(t.SetField(1, 0, fechas[pick(4)]));
      if (pick(2)) raise_if_failed(t.SetField(22, 0, "NUEVA" + std::to_string(pick(5))));
      raise_if_failed(t.Update());
      raise_if_failed(t.SetFilter(""));
    } else if (what == 8) {
      raise_if_failed(t.SetFilter(""));
      raise_if_failed(t.MoveFirst());
      const int n = value_or_raise(t.RecordCount());
      // Steps forward 0 to n-1 times from the first record to land on a random one.
      for (int i = pick(n); i > 0; --i) raise_if_failed(t.MoveNext());
      if (!value_or_raise(t.AtEnd())) raise_if_failed(t.Delete(value_or_raise(t.RecordNumber())));
    } else {
      raise_if_failed(t.SetFilter(std::string("Asiento = ") + std::to_string(100000 + pick(50))));
      // With -1, Delete cancels every record of the current selection.
      raise_if_failed(t.Delete(-1));
      raise_if_failed(t.SetFilter(""));
    }
    // Checks at steps 49, 99, up to 399; ASSERT ends the test at the first divergence and reports
    // its step.
    if (step % 50 == 49) {
      ASSERT_EQ(actual(a.definition().key_count), expected(a.definition())) << "step " << step;
    }
  }
  EXPECT_EQ(actual(a.definition().key_count), expected(a.definition()));
  // More than 20 live records, so the selections below run on real data.
  EXPECT_GT(value_or_raise(a.RecordCount()), 20);

  // both roads of a selection give the same records in the same order
  for (const char* f : {"CUENTA = 4300001", "CUENTA = 4300002 AND Fecha >= 01/01/14", "Fecha = 31/12/13",
                        "Fecha = 01/01/14 AND Asiento = 100007", "REFERENCIA = REF3", "CUENTA = 9"}) {
    std::vector<std::int32_t> by_index, by_scan;
    // The same filter is run with indexes and with a plain scan; "CUENTA = 9" matches nothing, so
    // both lists must be empty.
    a.set_use_indexes(true);
    raise_if_failed(a.SetFilter(f));
    for (raise_if_failed(a.MoveFirst()); !value_or_raise(a.AtEnd()); raise_if_failed(a.MoveNext())) by_index.push_back(value_or_raise(a.RecordNumber()));
    a.set_use_indexes(false);
    raise_if_failed(a.SetFilter(f));
    for (raise_if_failed(a.MoveFirst()); !value_or_raise(a.AtEnd()); raise_if_failed(a.MoveNext())) by_scan.push_back(value_or_raise(a.RecordNumber()));
    EXPECT_EQ(by_index, by_scan) << f;
  }
}

TEST_F(ReaderIndexTest, MissingIndexIsBuiltFromTheRecords) {
  {
    TableReader t;
    raise_if_failed(t.Open(data_ + "EXTRA01.BVD"));
    for (int i = 0; i < 30; ++i) {
      raise_if_failed(t.AddNew());
      raise_if_failed(t.SetField(1, 0, "31/12/13"));
      raise_if_failed(t.SetField(2, 0, i % 2 ? "4300001" : "4300002"));
      raise_if_failed(t.SetField(3, 0, std::to_string(100000 + i)));
      raise_if_failed(t.Update());
    }
    raise_if_failed(t.SetFilter("Asiento = 100003"));
    raise_if_failed(t.Delete(-1));
  }
  std::int32_t r = 0;
  std::int16_t st = 0;
  process_index_engine().Execute("K", r, st);
  // With the indexes closed, the index file is removed, so the next open finds records but no
  // index.
  fs::remove(data_ + "EXTRA01.BVC");
  TableReader t;
  raise_if_failed(t.Open(data_ + "EXTRA01.BVD"));
  // The key value is the stored date followed by Asiento 100005; that record was the sixth added
  // (i = 5), so its number is 6 even though record 4 was cancelled.
  raise_if_failed(t.Seek("B31231100005", 1));  // the first write creates the index from the records
  EXPECT_EQ(value_or_raise(t.RecordNumber()), 6);
  // The rebuilt index must leave out the cancelled record, like the live-record scan.
  EXPECT_EQ(actual(t.definition().key_count), expected(t.definition()));
  raise_if_failed(t.AddNew());
  raise_if_failed(t.SetField(3, 0, "999999"));
  raise_if_failed(t.Update());
  EXPECT_EQ(value_or_raise(t.RecordNumber()), 31);  // numbering continues after the file's records
}

}  // namespace
}  // namespace brivane
