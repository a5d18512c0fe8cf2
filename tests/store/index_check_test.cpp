// The whole-file structure check finds damage planted in a sound index:
// each case edits a copy of the file through the page view (keeping the
// page checksums right, so only the structure is wrong), checks it by path
// and through an open IndexFile, and expects its problem to be named.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>

#include "index_test_support.h"
#include "store/index_file.h"
#include "store/page_view.h"

namespace brivane {
namespace {

using testing_index::run;
using testing_index::TempDir;

// A copy of an index file in memory, edited page by page.
class PlantedIndex {
 public:
  // Page 0 holds the header; its offset is zero whatever the page size, so it can be decoded
  // before h_ is set, and the layout is then built from the decoded page size and key length.
  explicit PlantedIndex(const std::string& bytes) : bytes_(bytes) {
    EXPECT_TRUE(bvc::decode_header(data(0), h_));
    lay_ = bvc::Layout::make(h_.page_size, h_.key_length);
  }
  const bvc::Header& header() const { return h_; }
  const bvc::Layout& layout() const { return lay_; }
  // Keys are numbered from 1 but the header's root array from 0, so root(1) reads root[0].
  std::uint32_t root(int k) const { return h_.root[k - 1]; }
  bvc::ConstPageView page(std::uint32_t n) const { return bvc::ConstPageView(data(n), lay_); }
  // A page to change: its checksum is made right again when the file is written.
  bvc::PageView edit(std::uint32_t n) {
    // Only pages recorded here are resealed by write(); bytes changed directly through bytes()
    // keep their old checksum, which the garbled-page case relies on.
    edited_.insert(n);
    return bvc::PageView(data(n), lay_);
  }
  // Leftmost leaf under page n.
  std::uint32_t first_leaf(std::uint32_t n) const {
    while (page(n).is_inner()) n = page(n).child(0);
    return n;
  }
  void set_header(const bvc::Header& h) {
    h_ = h;
    bvc::encode_header(h_, data(0));
  }
  std::string& bytes() { return bytes_; }
  void write(const std::string& path) {
    // Resealing each edited page makes its checksum match the planted change, so the check meets
    // the structural damage rather than a checksum failure.
    for (std::uint32_t n : edited_) bvc::seal_page(data(n), h_.page_size);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes_;
  }

 private:
  // Page n starts at n times the page size, e.g. page 3 of 8 KiB pages at byte 24576; the
  // const_cast lets read-only views and edits share the one buffer.
  std::uint8_t* data(std::uint32_t n) const {
    return reinterpret_cast<std::uint8_t*>(const_cast<char*>(bytes_.data())) + std::size_t{n} * h_.page_size;
  }
  std::string bytes_;
  bvc::Header h_;
  bvc::Layout lay_;
  std::set<std::uint32_t> edited_;
};

// Swaps entries i and j of a page.
void swap_entries(const bvc::PageView& p, std::uint32_t i, std::uint32_t j) {
  // Both entries are copied out before either is written back, so neither overwrites the other.
  bvc::EntryImage a, b;
  std::memcpy(a.bytes, p.slot(i), p.entry_size());
  std::memcpy(b.bytes, p.slot(j), p.entry_size());
  p.put_entry(i, b);
  p.put_entry(j, a);
}

// Puts each problem on its own indented line for failure messages.
std::string joined(const IntegrityReport& r) {
  std::string all;
  for (const std::string& p : r.problems) all += "\n  " + p;
  return all;
}

// Substring match, so a case names only part of the expected problem.
bool mentions(const IntegrityReport& r, const std::string& text) {
  for (const std::string& p : r.problems)
    if (p.find(text) != std::string::npos) return true;
  return false;
}

// Two keys of 200 bytes (pages of 8 KiB, 39 entries a leaf), 3,000
// records: key 1 is three levels deep, key 2 (few distinct values) too.
class IndexCheckTest : public ::testing::Test {
 protected:
  // Builds the index once for the whole suite; each test edits a copy of pristine_ instead of
  // rebuilding it.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    IndexEngine e;
    const std::string path = dir_->file("EXTRA01.BVC");
    // Key length 200, two keys, table 2.
    ASSERT_EQ(run(e, "/C/" + path + "/ 200/ 2/A/ 2").status, 0);
    // A fixed seed gives the same keys, and so the same tree shape, on every run.
    std::mt19937 rng(11);
    std::vector<std::pair<std::string, std::string>> keys;
    for (int i = 1; i <= 3000; ++i) {
      // Key 2 draws from only 50 values, so it has long runs of equal keys, which the
      // record-number case needs.
      keys.emplace_back(std::string(120, 'k') + std::to_string(rng() % 1000000), "acct" + std::to_string(rng() % 50));
      // Record numbers are handed out 1..3000 in insert order.
      ASSERT_EQ(run(e, "I\\2\\" + keys.back().first + "\\" + keys.back().second).record, i);
    }
    // Removals leave thinner leaves behind: still sound.
    for (int r = 1; r <= 3000; r += 3) {
      // Record r was the r-th insert, so its keys sit at index r - 1.
      const auto& [a, b] = keys[static_cast<std::size_t>(r - 1)];
      ASSERT_EQ(run(e, "D\\" + std::to_string(r) + "\\Y\\ 2\\" + a + "\\" + b).status, 0);
    }
    ASSERT_EQ(run(e, "K").status, 0);
    std::ifstream f(path, std::ios::binary);
    // The file is read only after K has succeeded; these bytes are the sound base for every case.
    pristine_ = new std::string(std::istreambuf_iterator<char>(f), {});
  }
  static void TearDownTestSuite() {
    delete pristine_;
    delete dir_;
  }
  std::string path() const { return dir_->file("EXTRA01.BVC"); }

  static TempDir* dir_;
  static std::string* pristine_;
};

// Null until SetUpTestSuite fills them; TearDownTestSuite deletes both.
TempDir* IndexCheckTest::dir_ = nullptr;
std::string* IndexCheckTest::pristine_ = nullptr;

TEST_F(IndexCheckTest, SoundIndexHasNoProblems) {
  PlantedIndex planted(*pristine_);
  // The fixture is what the cases need: key 1 three levels deep.
  const std::uint32_t root = planted.root(1);
  ASSERT_TRUE(planted.page(root).is_inner());
  ASSERT_TRUE(planted.page(planted.page(root).child(0)).is_inner());
  ASSERT_GE(planted.page(root).count(), 2u);
  // Nothing was edited, so the file is written back byte for byte.
  planted.write(path());
  EXPECT_TRUE(testing_index::index_sound(path()));
  CacheBudget budget;
  // Starts at -1 so the assertion passes only when open sets it to 0.
  std::int16_t status = -1;
  auto file = IndexFile::open(path(), budget, nullptr, status);
  ASSERT_EQ(status, 0);
  const IntegrityReport report = file->integrity_check();
  EXPECT_TRUE(report.sound()) << joined(report);
}

struct PlantedDamage {
  const char* what;
  std::function<void(PlantedIndex&)> plant;
  const char* reported;  // part of the problem the check must name
};

// Each entry plants one kind of damage in a fresh copy and names the text the check must report
// for it.
std::vector<PlantedDamage> planted_damages() {
  return {
      {"keys out of order within a leaf",
       [](PlantedIndex& f) {
         const std::uint32_t leaf = f.first_leaf(f.root(1));
         // Entries 1 and 2 of key 1's leftmost leaf change places, breaking ascending order.
         swap_entries(f.edit(leaf), 1, 2);
       },
       "out of order"},
      {"separators out of order within an inner page",
       [](PlantedIndex& f) { swap_entries(f.edit(f.root(1)), 1, 2); },
       "out of order"},
      {"a record number changed inside a leaf",
       [](PlantedIndex& f) {
         // Equal keys, so only the record numbers order them.
         const bvc::PageView leaf = f.edit(f.first_leaf(f.root(2)));
         // Key 2's first leaf starts with equal keys; giving entry 1 the record of entry 0 leaves
         // the pair unordered.
         EXPECT_EQ(leaf.key(0), leaf.key(1));
         leaf.set_record(1, leaf.record(0));
       },
       "out of order"},
      {"an entry beyond its separator",
       [](PlantedIndex& f) {
         // The last entry of the first leaf takes a key above every other.
         const bvc::PageView leaf = f.edit(f.first_leaf(f.root(1)));
         const std::uint32_t last = leaf.count() - 1;
         // Every key 1 value begins with 'k', so an all-'z' key sorts above the separator bounding
         // this leaf.
         std::memset(leaf.key_bytes(last), 'z', leaf.key_size(last));
       },
       "outside the separators"},
      {"one child fewer in the root",
       [](PlantedIndex& f) {
         const bvc::PageView root = f.edit(f.root(1));
         // Dropping the last child leaves its subtree reachable from no root.
         root.set_count(root.count() - 1);
       },
       "belong to no tree"},
      {"one child more in the root",
       [](PlantedIndex& f) {
         const bvc::PageView root = f.edit(f.root(1));
         ASSERT_LT(root.count(), root.capacity());
         // The added child is page 0, the header page, which no tree may name.
         root.set_child(root.count(), 0);
         root.set_count(root.count() + 1);
       },
       "out of range"},
      {"a leaf's entry count lowered",
       [](PlantedIndex& f) {
         const bvc::PageView leaf = f.edit(f.first_leaf(f.root(1)));
         // The leaves' entries then sum to one less than the header's count.
         leaf.set_count(leaf.count() - 1);
       },
       "the header counts"},
      {"an entry count above the page's capacity",
       [](PlantedIndex& f) { f.edit(f.first_leaf(f.root(1))).set_count(60000); },
       "more than the"},
      {"the header's entry count",
       [](PlantedIndex& f) {
         bvc::Header h = f.header();
         // entries is indexed from 0 like root, so this is key 2's count.
         ++h.entries[1];
         f.set_header(h);
       },
       "the header counts"},
      {"a child reached twice",
       [](PlantedIndex& f) {
         const bvc::PageView root = f.edit(f.root(1));
         root.set_child(1, root.child(0));
       },
       "reached twice"},
      {"a child pointing back to the root (a loop)",
       [](PlantedIndex& f) { f.edit(f.page(f.root(1)).child(0)).set_child(0, f.root(1)); },
       "reached twice"},
      {"a page in two trees",
       [](PlantedIndex& f) { f.edit(f.root(2)).set_child(0, f.page(f.root(1)).child(0)); },
       "also from key 1"},
      {"leaves at two depths",
       [](PlantedIndex& f) {
         const bvc::PageView root = f.edit(f.root(1));
         // Child 1 now points straight at a leaf, one level shallower than the leaves under child
         // 0.
         root.set_child(1, f.first_leaf(root.child(1)));
       },
       "lies at depth"},
      {"a broken leaf chain",
       [](PlantedIndex& f) { f.edit(f.first_leaf(f.root(1))).set_next_leaf(0); },
       "as its next leaf"},
      {"a page naming another page",
       [](PlantedIndex& f) { f.edit(f.root(1)).set_own_number(f.root(1) + 1); },
       "names itself"},
      {"a page naming another key",
       [](PlantedIndex& f) { f.edit(f.first_leaf(f.root(1))).set_key_number(2); },
       "names key 2"},
      {"a page without a type",
       [](PlantedIndex& f) { f.edit(f.first_leaf(f.root(2))).set_type(7); },
       "no page type"},
      {"a key longer than the key length",
       [](PlantedIndex& f) { f.edit(f.first_leaf(f.root(1))).set_key_size(0, 4000); },
       "longer than the key length"},
      {"a key with trailing blanks",
       [](PlantedIndex& f) {
         const bvc::PageView leaf = f.edit(f.first_leaf(f.root(2)));
         const std::uint32_t last = leaf.count() - 1;
         // A blank is written just past the last key's bytes and the size grows by one to include
         // it.
         leaf.key_bytes(last)[leaf.key_size(last)] = ' ';
         leaf.set_key_size(last, leaf.key_size(last) + 1);
       },
       "trailing blanks"},
      {"a record at the next record number",
       [](PlantedIndex& f) {
         const bvc::PageView leaf = f.edit(f.first_leaf(f.root(1)));
         // next_record is the number the next insert would get, so no stored entry may hold it.
         leaf.set_record(0, f.header().next_record);
       },
       "outside 1.."},
      {"a garbled page (checksum left as it was)",
       [](PlantedIndex& f) {
         const std::uint32_t leaf = f.first_leaf(f.root(1));
         // Changed through bytes(), not edit(), so the page is not resealed and its checksum
         // fails.
         f.bytes()[std::size_t{leaf} * f.header().page_size + 100] ^= 0x5a;
       },
       "fails its checksum"},
      {"a root past the end of the file",
       [](PlantedIndex& f) { f.bytes().resize(f.bytes().size() - f.header().page_size * 3 / 2); },
       "whole pages"},
      {"a page past the last tree page",
       [](PlantedIndex& f) {
         bvc::Header h = f.header();
         ++h.page_count;
         f.set_header(h);
         // The zero page appended makes the file match the raised page count, so only its
         // orphaning is reported.
         f.bytes().append(h.page_size, '\0');
       },
       "belong to no tree"},
  };
}

TEST_F(IndexCheckTest, PlantedDamageIsReportedWithoutACrash) {
  for (const PlantedDamage& d : planted_damages()) {
    SCOPED_TRACE(d.what);
    // A fresh copy per case keeps damages from adding up.
    PlantedIndex planted(*pristine_);
    d.plant(planted);
    planted.write(path());
    const IntegrityReport by_path = integrity_check(path());
    EXPECT_TRUE(mentions(by_path, d.reported)) << "want \"" << d.reported << "\" in:" << joined(by_path);
    // An open file finds the same, unless its opening refuses the file.
    CacheBudget budget;
    std::int16_t status = -1;
    auto file = IndexFile::open(path(), budget, nullptr, status);
    // If opening refuses the damaged file, there is nothing to compare.
    if (!file) continue;
    const IntegrityReport opened = file->integrity_check();
    // Both paths must give the identical list, in the same order.
    EXPECT_EQ(opened.problems, by_path.problems);
  }
}

// Damage of every kind at once: the list stops at its bound, with a line
// telling how many more problems there were.
TEST_F(IndexCheckTest, ProblemsAreListedUpToABound) {
  PlantedIndex planted(*pristine_);
  // Page 0 is the header, so pages start at 1; every leaf with two or more entries gets its first
  // and last swapped.
  for (std::uint32_t n = 1; n < planted.header().page_count; ++n) {
    const bvc::PageView p = planted.edit(n);
    if (p.is_leaf() && p.count() >= 2) swap_entries(p, 0, p.count() - 1);
  }
  planted.write(path());
  const IntegrityReport report = integrity_check(path());
  // kMaxProblems problems plus one summary line.
  ASSERT_EQ(report.problems.size(), kMaxProblems + 1);
  EXPECT_NE(report.problems.back().find("more problems"), std::string::npos) << report.problems.back();
}

TEST(IndexCheck, UnreadableOrUnfinishedFilesAreReported) {
  TempDir dir;
  const std::string path = dir.file("EXTRA01.BVC");
  // Nothing has been created yet, so the path does not exist.
  EXPECT_TRUE(mentions(integrity_check(path), "cannot be opened"));
  {
    IndexEngine e;
    ASSERT_EQ(run(e, testing_index::create_cmd(path)).status, 0);
    ASSERT_EQ(run(e, testing_index::insert_cmd({"A", "B", "C"})).record, 1);
  }
  EXPECT_TRUE(testing_index::index_sound(path));
  for (const testing_index::IndexDamage& d : testing_index::index_damages(std::filesystem::file_size(path))) {
    SCOPED_TRACE(d.what);
    // Each damage starts from the sound file: its bytes are read first and written back after the
    // check.
    std::string pristine;
    {
      std::ifstream f(path, std::ios::binary);
      pristine.assign(std::istreambuf_iterator<char>(f), {});
    }
    d.apply(path);
    EXPECT_FALSE(integrity_check(path).sound());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << pristine;
  }
}

}  // namespace
}  // namespace brivane
