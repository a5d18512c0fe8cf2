// The B+trees of one index file: one tree per key, pages in a PageCache.
//
// Entries are (key bytes, record number) pairs, unique as pairs and ordered
// by key bytes (shorter first on a common prefix), then record number; so
// equal key values come in record order. Leaves are linked both ways for
// walking. Inserting splits full pages (an insert at the right edge of a
// tree leaves the left page full, which keeps append-only keys dense);
// removing never merges pages, so a leaf may be empty: walks step over
// empty leaves. Every page read is checked (type, key number, count,
// child numbers, depth); a page that fails gives Status::Corrupt, and a
// call that returns a status other than ok has changed nothing the caller
// may rely on (the engine drops the command's cached changes). Page
// fields are read and written through the views of page_view.h.
//
// Invariants of a tree (key k, root in the header):
//  1. Order: the entries of a leaf are strictly increasing; so are
//     entries 1.. of an inner page (entry 0's key is never compared: it
//     stands for minus infinity).
//  2. Separators: every entry under child i of an inner page is >= that
//     page's entry i (for i >= 1) and < its entry i+1; so a walk of the
//     leaves gives the whole tree in strictly increasing order.
//  3. Fill: a leaf holds 0..leaf capacity entries (0 only after removals),
//     an inner page 1..inner capacity children.
//  4. Depth: every leaf lies at the same depth (a tree grows taller only
//     by a new root over a split one; bulk_load builds level by level).
//  5. Leaf chain: next/previous links follow the leaves in key order; the
//     first leaf's previous and the last leaf's next are 0.
//  6. Pages: each page names its key and its own page number. There is no
//     free list: a page allocated at the end of the file stays in its tree
//     until a rebuild truncates the file, so every page of the file is
//     reached exactly once from exactly one root.
//  7. Entries: stored keys hold at most the key length, without trailing
//     blanks (the engine stores stored_key()); leaf records are >= 1.
//     The header counts each key's entries, and its next record number is
//     above every record in the trees (the engine keeps both).
// Debug builds assert 1-4 and the page numbering on every page this code
// writes (never on pages just read: damage there is Corrupt); the
// whole file is verified by integrity_check (index_check.h).
//
// A Pos names an entry only until the tree changes.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "store/index_format.h"
#include "store/page_cache.h"
#include "store/page_view.h"
#include "platform/status.h"

namespace brivane {

struct TreePos {
  std::uint32_t page = 0;  // 0: no entry
  std::uint32_t index = 0;
  explicit operator bool() const { return page != 0; }
};

struct TreeEntry {
  std::string_view key;
  std::uint32_t record = 0;
};

// Orders (key, record) pairs as the trees do.
int compare_entries(std::string_view a, std::uint32_t ra, std::string_view b, std::uint32_t rb);

class BTree {
 public:
  BTree(PageCache& cache, bvc::Header& header, const bvc::Layout& layout)
      : cache_(cache), h_(header), lay_(layout) {}

  // Each call answers ok or Corrupt (a page read fails its checks); the
  // position or entry is in `out`. A position with no entry (false) is
  // none past the end, or no more entries.

  // First entry of key k that is >= (key, record).
  Status seek(int k, std::string_view key, std::uint32_t record, TreePos& out);
  Status first(int k, TreePos& out);
  Status last(int k, TreePos& out);
  Status next(TreePos p, TreePos& out);
  Status prev(TreePos p, TreePos& out);
  Status entry(TreePos p, TreeEntry& out) {
    std::uint8_t* bytes = nullptr;
    if (Status s = cache_.read(p.page, bytes); !s.ok()) return s;
    const bvc::ConstPageView v(bytes, lay_);
    out = {v.key(p.index), v.record(p.index)};
    return Status::OK();
  }

  Status insert(int k, std::string_view key, std::uint32_t record);
  // Removes the entry; `erased` false when it is not there.
  Status erase(int k, std::string_view key, std::uint32_t record, bool& erased);
  // Removes the first entry of key k with this record number, whatever its
  // key (walks the whole key); `erased` false when there is none.
  Status erase_record(int k, std::uint32_t record, bool& erased);

  // Builds key k's tree (which must be empty) from entries in tree order.
  // get(i) gives entry i of n. Also IoError: it writes pages as it goes.
  Status bulk_load(int k, std::uint64_t n, const std::function<TreeEntry(std::uint64_t)>& get);

 private:
  // The bytes of page `page` of key k, checked (type, key, own number, count).
  Status page_for_read(std::uint32_t page, int k, const std::uint8_t*& out);
  // A new page at the end of the file, formatted for key k; its number in `page`.
  bvc::PageView allocate(int k, std::uint8_t type, std::uint32_t& page);
  // Index of the child of an inner page whose subtree holds (key, record).
  std::uint32_t inner_index(bvc::ConstPageView v, std::string_view key, std::uint32_t record);
  std::uint32_t leaf_lower_bound(bvc::ConstPageView v, std::string_view key, std::uint32_t record);
  Status normalize(std::uint32_t page, std::uint32_t index, int k, TreePos& out);
#ifndef NDEBUG
  // Depth of the first leaf of key k (debug checks of invariant 4).
  Status height(int k, int& depth);
#endif

  PageCache& cache_;
  bvc::Header& h_;
  bvc::Layout lay_;
};

}  // namespace brivane
