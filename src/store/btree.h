// The B+trees of one index file: one tree per key, pages in a PageCache.
//
// Entries are (key bytes, record number) pairs, unique as pairs and ordered
// by key bytes (shorter first on a common prefix), then record number; so
// equal key values come in record order. Leaves are linked both ways for
// walking. Inserting splits full pages (an insert at the right edge of a
// tree leaves the left page full, which keeps append-only keys dense);
// removing never merges pages, so a leaf may be empty: walks step over
// empty leaves. Every page read is checked (type, key number, count,
// child numbers, depth); a page that fails throws CorruptIndex.
//
// A Pos names an entry only until the tree changes.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "store/index_format.h"
#include "store/page_cache.h"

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

  // First entry of key k that is >= (key, record); none past the end.
  TreePos seek(int k, std::string_view key, std::uint32_t record);
  TreePos first(int k);
  TreePos last(int k);
  TreePos next(TreePos p);
  TreePos prev(TreePos p);
  TreeEntry entry(TreePos p);

  void insert(int k, std::string_view key, std::uint32_t record);
  // Removes the entry; false when it is not there.
  bool erase(int k, std::string_view key, std::uint32_t record);
  // Removes the first entry of key k with this record number, whatever its
  // key (walks the whole key); false when there is none.
  bool erase_record(int k, std::uint32_t record);

  // Builds key k's tree (which must be empty) from entries in tree order.
  // get(i) gives entry i of n.
  void bulk_load(int k, std::uint64_t n, const std::function<TreeEntry(std::uint64_t)>& get);

 private:
  std::uint8_t* page_for_read(std::uint32_t page, int k);
  std::uint32_t allocate(int k, std::uint8_t type, std::uint8_t*& data);
  std::uint32_t inner_child(const std::uint8_t* p, std::string_view key, std::uint32_t record);
  std::uint32_t leaf_lower_bound(const std::uint8_t* p, std::string_view key, std::uint32_t record);
  TreePos normalize(std::uint32_t page, std::uint32_t index, int k);

  PageCache& cache_;
  bvc::Header& h_;
  bvc::Layout lay_;
};

}  // namespace brivane
