/*
 * Walks every key's B-tree in an index file and records structural damage as text in an
 * IntegrityReport. run compares the file size with the header, calls check_key for each key in
 * turn, and finally reports readable pages no tree reached. visit descends recursively from each
 * root and marks the owner of each page, so a page reached twice is caught. It passes each page to
 * check_leaf or check_inner, which carry ordering bounds down the tree and track the leaf chain
 * and last entry of the key being walked. Problems beyond kMaxProblems are only counted.
 */
#include "store/index_check.h"
#include "platform/disk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "store/btree.h"
#include "store/page_cache.h"
#include "store/page_view.h"

namespace brivane {

using namespace bvc;

namespace {

// Limits how deep visit reads and sizes the per-depth buffers; visit rejects depth above this
// before reading, so buffers_ is never indexed past its end.
constexpr int kMaxDepth = 40;

// One end of the range a subtree's entries must lie in; `bounded` false:
// no limit on that side.
struct Bound {
  bool bounded = false;
  std::string_view key;
  std::uint32_t record = 0;
};

std::string page_name(std::uint32_t page) { return "page " + std::to_string(page); }

class StructureCheck {
 public:
  StructureCheck(int fd, const Header& h, IntegrityReport& out)
      : fd_(fd), h_(h), lay_(Layout::make(h.page_size, h.key_length)), out_(out) {}

  void run() {
    struct stat st;
    if (disk::fstat(fd_, &st) != 0) {
      problem("the file cannot be examined");
      return;
    }
    // Only whole pages count. With 1024-byte pages, a 10500-byte file and a header count of 12,
    // readable_ is 10 and the shortfall is reported.
    const std::uint64_t whole_pages = static_cast<std::uint64_t>(st.st_size) / h_.page_size;
    readable_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(whole_pages, h_.page_count));
    if (whole_pages < h_.page_count)
      problem("the file holds " + std::to_string(whole_pages) + " whole pages of the " +
              std::to_string(h_.page_count) + " its header counts");
    // Indexed by page number. Page 0 is not walked as a tree page, so the unreached scan starts at
    // page 1.
    owner_.assign(readable_, 0);
    bool all_walked = true;  // else pages below an unreadable one look unreached
    // Key numbers are 1-based; their roots and entry counts sit at index k - 1 in the header.
    for (int k = 1; k <= h_.key_count; ++k) {
      check_key(k);
      all_walked = all_walked && complete_;
    }
    std::uint32_t unreached = 0, first = 0;
    for (std::uint32_t page = 1; page < readable_; ++page) {
      if (owner_[page] != 0) continue;
      if (unreached++ == 0) first = page;
    }
    // Reported only when every walk was complete, because a page that could not be read hides its
    // whole subtree, which would otherwise look unreached.
    if (unreached && all_walked)
      problem(std::to_string(unreached) + " pages belong to no tree (the first is " + page_name(first) + ")");
    if (dropped_) out_.problems.push_back("and " + std::to_string(dropped_) + " more problems");
  }

 private:
  void problem(std::string text) {
    // Only the first kMaxProblems messages are kept; the rest are counted for the closing summary.
    if (out_.problems.size() < kMaxProblems) out_.problems.push_back(std::move(text));
    else ++dropped_;
  }
  void problem(int k, std::string text) { problem("key " + std::to_string(k) + ": " + text); }

  // Page `page` into the buffer of level `depth`; nullptr (reported) when
  // it cannot be read or fails its checksum.
  const std::uint8_t* read(int k, std::uint32_t page, int depth) {
    // One buffer per depth, allocated on first use. The key views into an inner page then stay
    // valid while its children are read into deeper buffers.
    auto& buffer = buffers_[static_cast<std::size_t>(depth)];
    if (!buffer) buffer.reset(new std::uint8_t[h_.page_size]);
    if (Status s = read_checked_page(fd_, page, h_.page_size, buffer.get()); !s.ok()) {
      problem(k, std::string(s.message()));
      return nullptr;
    }
    return buffer.get();
  }

  void check_key(int k) {
    const std::uint32_t root = h_.root[k - 1];
    // The per-key state is reset, so the first leaf of each key must name 0 as its previous leaf.
    have_last_ = false;
    last_leaf_ = 0;
    last_leaf_next_ = 0;
    leaf_depth_ = -1;
    entries_ = 0;
    complete_ = true;
    if (root != 0) visit(k, root, 0, 0, Bound{}, Bound{});
    // After the walk the last leaf reached must have no next leaf.
    if (last_leaf_ != 0 && last_leaf_next_ != 0)
      problem(k, "the last leaf, " + page_name(last_leaf_) + ", links to " + page_name(last_leaf_next_) +
                     " as its next");
    // A count is only comparable when every leaf was read.
    if (complete_ && entries_ != h_.entries[k - 1])
      problem(k, "the tree holds " + std::to_string(entries_) + " entries, the header counts " +
                     std::to_string(h_.entries[k - 1]));
  }

  // Is (key, record) within [low, high)?
  static bool within(std::string_view key, std::uint32_t record, const Bound& low, const Bound& high) {
    // Order is by (key, record), so equal keys are told apart by record number; the low bound is
    // inclusive and the high bound exclusive.
    if (low.bounded && compare_entries(key, record, low.key, low.record) < 0) return false;
    if (high.bounded && compare_entries(key, record, high.key, high.record) >= 0) return false;
    return true;
  }

  void visit(int k, std::uint32_t page, std::uint32_t parent, int depth, const Bound& low, const Bound& high) {
    const std::string from = parent ? " (child of " + page_name(parent) + ")" : " (root)";
    // Page 0 and numbers at or past the header's page count cannot be tree pages.
    if (page == 0 || page >= h_.page_count) {
      problem(k, "child page number " + std::to_string(page) + " out of range" + from);
      complete_ = false;
      return;
    }
    // The page lies within the header's range but beyond the file; run has already reported the
    // shortfall, so this only marks the walk incomplete.
    if (page >= readable_) {
      complete_ = false;  // past the end of the file: reported once in run()
      return;
    }
    if (owner_[page] != 0) {
      problem(k, page_name(page) + " is reached twice" + from + (owner_[page] != k
                                                                     ? ", also from key " + std::to_string(owner_[page])
                                                                     : std::string{}));
      complete_ = false;
      return;
    }
    // Ownership is marked before the depth and read checks, so a page that fails them still counts
    // as reached and is not also reported as unreached.
    owner_[page] = static_cast<std::uint8_t>(k);
    if (depth > kMaxDepth) {
      problem(k, page_name(page) + " lies deeper than any tree can grow");
      complete_ = false;
      return;
    }
    const std::uint8_t* bytes = read(k, page, depth);
    if (!bytes) {
      complete_ = false;
      return;
    }
    const ConstPageView v(bytes, lay_);
    const std::string here = page_name(page);
    if (v.own_number() != page) problem(k, here + " names itself page " + std::to_string(v.own_number()));
    if (v.key_number() != k) problem(k, here + " names key " + std::to_string(v.key_number()));
    if (!v.is_leaf() && !v.is_inner()) {
      problem(k, here + " has no page type (" + std::to_string(v.type()) + ")");
      complete_ = false;
      return;
    }
    // The walk stops here, because a count beyond capacity would make the entry loops read outside
    // the page's slots.
    if (v.count() > v.capacity()) {
      problem(k, here + " counts " + std::to_string(v.count()) + " entries, more than the " +
                     std::to_string(v.capacity()) + " it can hold");
      complete_ = false;
      return;
    }
    // Key sizes first: key() clamps, but an oversized one is damage.
    for (std::uint32_t i = 0; i < v.count(); ++i)
      if (v.key_size(i) > lay_.key_length)
        problem(k, here + " entry " + std::to_string(i) + " has a key of " + std::to_string(v.key_size(i)) +
                       " bytes, longer than the key length " + std::to_string(lay_.key_length));
    if (v.is_leaf()) check_leaf(k, page, v, depth, low, high);
    else check_inner(k, page, v, depth, low, high);
  }

  void check_leaf(int k, std::uint32_t page, const ConstPageView& v, int depth, const Bound& low,
                  const Bound& high) {
    const std::string here = "leaf " + page_name(page);
    // The first leaf sets the reference depth; every leaf of a tree must sit at that depth.
    if (leaf_depth_ < 0) leaf_depth_ = depth;
    else if (depth != leaf_depth_)
      problem(k, here + " lies at depth " + std::to_string(depth) + ", the first leaf at depth " +
                     std::to_string(leaf_depth_));
    // Leaves are met in key order, so each must point back to the leaf met just before it.
    if (v.prev_leaf() != last_leaf_)
      problem(k, here + " links to " + std::to_string(v.prev_leaf()) + " as its previous leaf, not " +
                     std::to_string(last_leaf_));
    if (last_leaf_ != 0 && last_leaf_next_ != page)
      problem(k, "leaf " + page_name(last_leaf_) + " links to " + std::to_string(last_leaf_next_) +
                     " as its next leaf, not " + std::to_string(page));
    last_leaf_ = page;
    last_leaf_next_ = v.next_leaf();
    entries_ += v.count();
    for (std::uint32_t i = 0; i < v.count(); ++i) {
      const std::string_view key = v.key(i);
      const std::uint32_t record = v.record(i);
      const std::string at = here + " entry " + std::to_string(i);
      if (!key.empty() && key.back() == ' ') problem(k, at + " keeps trailing blanks");
      // For example, with next_record 501 only records 1 to 500 are valid.
      if (record == 0 || record >= h_.next_record)
        problem(k, at + " names record " + std::to_string(record) + ", outside 1.." +
                       std::to_string(h_.next_record - 1));
      // last_key_ carries over from leaf to leaf, so order is checked across page boundaries too.
      // The bounds check runs only when the order holds, so one misplaced entry gives one message.
      if (have_last_ && compare_entries(last_key_, last_record_, key, record) >= 0)
        problem(k, at + " is out of order (not above the entry before it)");
      else if (!within(key, record, low, high))
        problem(k, at + " lies outside the separators that lead to its page");
      // The key is copied, because the view points into this depth's buffer, which the next leaf
      // read at the same depth overwrites.
      last_key_.assign(key);
      last_record_ = record;
      have_last_ = true;
    }
  }

  void check_inner(int k, std::uint32_t page, const ConstPageView& v, int depth, const Bound& low,
                   const Bound& high) {
    const std::string here = "inner " + page_name(page);
    if (v.count() == 0) {
      problem(k, here + " has no children");
      return;
    }
    // Entry 0's key is not used as a separator: child 0 takes the parent's low bound. Separators
    // are therefore checked from entry 1, and their mutual order from entry 2.
    for (std::uint32_t i = 1; i < v.count(); ++i) {
      const std::string at = here + " separator " + std::to_string(i);
      if (i > 1 && compare_entries(v.key(i - 1), v.record(i - 1), v.key(i), v.record(i)) >= 0)
        problem(k, at + " is out of order (not above the separator before it)");
      else if (!within(v.key(i), v.record(i), low, high))
        problem(k, at + " lies outside the separators that lead to its page");
    }
    // The separators stay in this level's buffer while the children are
    // read into deeper ones.
    for (std::uint32_t i = 0; i < v.count(); ++i) {
      // With three entries, child 0 gets [low, s1), child 1 gets [s1, s2) and child 2 gets [s2,
      // high), where s1 and s2 are the separators at entries 1 and 2.
      const Bound child_low = i == 0 ? low : Bound{true, v.key(i), v.record(i)};
      const Bound child_high = i + 1 < v.count() ? Bound{true, v.key(i + 1), v.record(i + 1)} : high;
      visit(k, v.child(i), page, depth + 1, child_low, child_high);
    }
  }

  int fd_;
  const Header& h_;
  Layout lay_;
  IntegrityReport& out_;
  std::size_t dropped_ = 0;
  // Bounds every read: pages at or past it are skipped.
  std::uint32_t readable_ = 0;       // pages below this lie wholly in the file
  // A byte per page, so a key number is kept as uint8_t.
  std::vector<std::uint8_t> owner_;  // key whose tree reached each page (0: none yet)
  std::unique_ptr<std::uint8_t[]> buffers_[kMaxDepth + 1];
  // State of the key being walked.
  bool have_last_ = false;
  std::string last_key_;
  std::uint32_t last_record_ = 0;
  std::uint32_t last_leaf_ = 0;
  std::uint32_t last_leaf_next_ = 0;
  int leaf_depth_ = -1;
  std::uint64_t entries_ = 0;
  // Cleared whenever a page of the tree is skipped or cannot be read; the entry count and
  // unreached pages are compared only while it holds.
  bool complete_ = true;  // every page of the key was read
};

}  // namespace

// The report has no problems when the structure passed every check.
IntegrityReport check_index_structure(int fd, const Header& h) {
  IntegrityReport report;
  StructureCheck(fd, h, report).run();
  return report;
}

}  // namespace brivane
