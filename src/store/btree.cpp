#include "store/btree.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace brivane {

using namespace bvc;

namespace {

constexpr int kMaxDepth = 40;

inline std::uint8_t page_type(const std::uint8_t* p) { return p[4]; }
inline std::uint32_t count(const std::uint8_t* p) { return load16(p + 6); }
inline void set_count(std::uint8_t* p, std::uint32_t n) { store16(p + 6, static_cast<std::uint16_t>(n)); }
inline std::uint32_t next_leaf(const std::uint8_t* p) { return load32(p + 8); }
inline std::uint32_t prev_leaf(const std::uint8_t* p) { return load32(p + 12); }

inline std::uint8_t* slot(std::uint8_t* p, std::uint32_t size, std::uint32_t i) {
  return p + kPageHeader + size * i;
}
inline const std::uint8_t* slot(const std::uint8_t* p, std::uint32_t size, std::uint32_t i) {
  return p + kPageHeader + size * i;
}
inline std::string_view slot_key(const std::uint8_t* s) {
  return {reinterpret_cast<const char*>(s + 2), load16(s)};
}

// An entry being placed: built on the stack, no allocation.
struct Item {
  std::uint8_t bytes[2 + kMaxKeyLength + 8];
};

void make_item(Item& it, std::uint32_t key_length, std::string_view key, std::uint32_t record,
               std::uint32_t child) {
  store16(it.bytes, static_cast<std::uint16_t>(key.size()));
  if (!key.empty()) std::memcpy(it.bytes + 2, key.data(), key.size());
  std::memset(it.bytes + 2 + key.size(), 0, key_length - key.size());
  store32(it.bytes + 2 + key_length, record);
  store32(it.bytes + 6 + key_length, child);
}

void insert_slot(std::uint8_t* p, std::uint32_t size, std::uint32_t at, const std::uint8_t* bytes) {
  const std::uint32_t n = count(p);
  std::memmove(slot(p, size, at + 1), slot(p, size, at), size * (n - at));
  std::memcpy(slot(p, size, at), bytes, size);
  set_count(p, n + 1);
}

}  // namespace

int compare_entries(std::string_view a, std::uint32_t ra, std::string_view b, std::uint32_t rb) {
  const std::size_t n = std::min(a.size(), b.size());
  if (n) {
    int c = std::memcmp(a.data(), b.data(), n);
    if (c) return c;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  if (ra != rb) return ra < rb ? -1 : 1;
  return 0;
}

std::uint8_t* BTree::page_for_read(std::uint32_t page, int k) {
  if (page == 0 || page >= h_.page_count) throw CorruptIndex("page number out of range");
  std::uint8_t* p = cache_.read(page);
  const std::uint8_t t = page_type(p);
  const std::uint32_t n = count(p);
  if (p[5] != k || load32(p + 16) != page || (t != kLeaf && t != kInner) ||
      n > (t == kLeaf ? lay_.leaf_capacity : lay_.inner_capacity) || (t == kInner && n == 0))
    throw CorruptIndex("page " + std::to_string(page) + " is not a page of this key");
  return p;
}

std::uint32_t BTree::allocate(int k, std::uint8_t type, std::uint8_t*& data) {
  const std::uint32_t page = h_.page_count++;
  data = cache_.fresh(page);
  data[4] = type;
  data[5] = static_cast<std::uint8_t>(k);
  store32(data + 16, page);
  return page;
}

std::uint32_t BTree::inner_child(const std::uint8_t* p, std::string_view key, std::uint32_t record) {
  // Last entry i >= 1 whose (key, record) <= target; else entry 0.
  std::uint32_t lo = 1, hi = count(p);
  while (lo < hi) {
    const std::uint32_t mid = (lo + hi) / 2;
    const std::uint8_t* s = slot(p, lay_.inner_entry, mid);
    if (compare_entries(slot_key(s), load32(s + 2 + lay_.key_length), key, record) <= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return load32(slot(p, lay_.inner_entry, lo - 1) + 6 + lay_.key_length);
}

std::uint32_t BTree::leaf_lower_bound(const std::uint8_t* p, std::string_view key, std::uint32_t record) {
  std::uint32_t lo = 0, hi = count(p);
  while (lo < hi) {
    const std::uint32_t mid = (lo + hi) / 2;
    const std::uint8_t* s = slot(p, lay_.leaf_entry, mid);
    if (compare_entries(slot_key(s), load32(s + 2 + lay_.key_length), key, record) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

TreePos BTree::normalize(std::uint32_t page, std::uint32_t index, int k) {
  for (std::uint32_t steps = 0; page != 0; ++steps) {
    if (steps > h_.page_count) throw CorruptIndex("leaf chain loops");
    const std::uint8_t* p = page_for_read(page, k);
    if (page_type(p) != kLeaf) throw CorruptIndex("leaf chain reaches an inner page");
    if (index < count(p)) return {page, index};
    page = next_leaf(p);
    index = 0;
  }
  return {};
}

TreePos BTree::seek(int k, std::string_view key, std::uint32_t record) {
  std::uint32_t page = h_.root[k - 1];
  if (page == 0) return {};
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) throw CorruptIndex("tree too deep");
    const std::uint8_t* p = page_for_read(page, k);
    if (page_type(p) == kLeaf) return normalize(page, leaf_lower_bound(p, key, record), k);
    page = inner_child(p, key, record);
  }
}

TreePos BTree::first(int k) {
  std::uint32_t page = h_.root[k - 1];
  if (page == 0) return {};
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) throw CorruptIndex("tree too deep");
    const std::uint8_t* p = page_for_read(page, k);
    if (page_type(p) == kLeaf) return normalize(page, 0, k);
    page = load32(slot(p, lay_.inner_entry, 0) + 6 + lay_.key_length);
  }
}

TreePos BTree::last(int k) {
  std::uint32_t page = h_.root[k - 1];
  if (page == 0) return {};
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) throw CorruptIndex("tree too deep");
    const std::uint8_t* p = page_for_read(page, k);
    if (page_type(p) == kLeaf) {
      if (count(p) > 0) return {page, count(p) - 1};
      return prev({page, 0});
    }
    page = load32(slot(p, lay_.inner_entry, count(p) - 1) + 6 + lay_.key_length);
  }
}

TreePos BTree::next(TreePos pos) {
  const std::uint8_t* p = cache_.read(pos.page);
  const int k = p[5];
  if (pos.index + 1 < count(p)) return {pos.page, pos.index + 1};
  return normalize(next_leaf(p), 0, k);
}

TreePos BTree::prev(TreePos pos) {
  const std::uint8_t* p = cache_.read(pos.page);
  const int k = p[5];
  if (pos.index > 0) return {pos.page, pos.index - 1};
  std::uint32_t page = prev_leaf(p);
  for (std::uint32_t steps = 0; page != 0; ++steps) {
    if (steps > h_.page_count) throw CorruptIndex("leaf chain loops");
    const std::uint8_t* q = page_for_read(page, k);
    if (page_type(q) != kLeaf) throw CorruptIndex("leaf chain reaches an inner page");
    if (count(q) > 0) return {page, count(q) - 1};
    page = prev_leaf(q);
  }
  return {};
}

TreeEntry BTree::entry(TreePos pos) {
  const std::uint8_t* s = slot(cache_.read(pos.page), lay_.leaf_entry, pos.index);
  return {slot_key(s), load32(s + 2 + lay_.key_length)};
}

void BTree::insert(int k, std::string_view key, std::uint32_t record) {
  struct Step {
    std::uint32_t page;
    std::uint32_t index;  // index of the child taken
  };
  Step path[kMaxDepth + 1];
  int depth = 0;
  std::uint8_t* p = nullptr;
  std::uint32_t page = h_.root[k - 1];
  if (page == 0) {
    page = allocate(k, kLeaf, p);
    h_.root[k - 1] = page;
  }
  bool rightmost = true;
  for (;;) {
    if (depth > kMaxDepth) throw CorruptIndex("tree too deep");
    const std::uint8_t* q = page_for_read(page, k);
    if (page_type(q) == kLeaf) break;
    // Find the child index (same rule as inner_child).
    std::uint32_t lo = 1, hi = count(q);
    while (lo < hi) {
      const std::uint32_t mid = (lo + hi) / 2;
      const std::uint8_t* s = slot(q, lay_.inner_entry, mid);
      if (compare_entries(slot_key(s), load32(s + 2 + lay_.key_length), key, record) <= 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    path[depth++] = {page, lo - 1};
    if (lo != count(q)) rightmost = false;
    page = load32(slot(q, lay_.inner_entry, lo - 1) + 6 + lay_.key_length);
  }

  Item item;
  make_item(item, lay_.key_length, key, record, 0);
  p = cache_.write(page);
  std::uint32_t at = leaf_lower_bound(p, key, record);
  std::uint32_t size = lay_.leaf_entry;
  std::uint32_t capacity = lay_.leaf_capacity;
  std::uint8_t type = kLeaf;

  for (;;) {
    const std::uint32_t n = count(p);
    if (n < capacity) {
      insert_slot(p, size, at, item.bytes);
      return;
    }
    // Split page into p (left) and r (right).
    std::uint8_t* r = nullptr;
    const std::uint32_t right = allocate(k, type, r);
    p = cache_.write(page);  // the cache may have rehashed; pointers stay valid, re-fetch is cheap
    if (rightmost && at == n) {
      insert_slot(r, size, 0, item.bytes);
    } else {
      const std::uint32_t half = (n + 1) / 2;
      if (at < half) {
        const std::uint32_t moved = n - (half - 1);
        std::memcpy(slot(r, size, 0), slot(p, size, half - 1), size * moved);
        set_count(r, moved);
        set_count(p, half - 1);
        insert_slot(p, size, at, item.bytes);
      } else {
        const std::uint32_t moved = n - half;
        std::memcpy(slot(r, size, 0), slot(p, size, half), size * moved);
        set_count(r, moved);
        set_count(p, half);
        insert_slot(r, size, at - half, item.bytes);
      }
    }
    if (type == kLeaf) {
      const std::uint32_t after = next_leaf(p);
      store32(r + 8, after);
      store32(r + 12, page);
      store32(p + 8, right);
      if (after != 0) {
        page_for_read(after, k);
        store32(cache_.write(after) + 12, right);
      }
    }
    // The separator is the right page's first entry.
    const std::uint8_t* first_right = slot(r, size, 0);
    make_item(item, lay_.key_length, slot_key(first_right), load32(first_right + 2 + lay_.key_length),
              right);
    if (depth == 0) {
      std::uint8_t* root = nullptr;
      const std::uint32_t root_page = allocate(k, kInner, root);
      Item left;
      make_item(left, lay_.key_length, {}, 0, page);
      insert_slot(root, lay_.inner_entry, 0, left.bytes);
      insert_slot(root, lay_.inner_entry, 1, item.bytes);
      h_.root[k - 1] = root_page;
      return;
    }
    --depth;
    page = path[depth].page;
    at = path[depth].index + 1;
    p = cache_.write(page);
    size = lay_.inner_entry;
    capacity = lay_.inner_capacity;
    type = kInner;
  }
}

bool BTree::erase(int k, std::string_view key, std::uint32_t record) {
  TreePos pos = seek(k, key, record);
  if (!pos) return false;
  TreeEntry e = entry(pos);
  if (e.record != record || e.key != key) return false;
  std::uint8_t* p = cache_.write(pos.page);
  const std::uint32_t n = count(p);
  std::memmove(slot(p, lay_.leaf_entry, pos.index), slot(p, lay_.leaf_entry, pos.index + 1),
               lay_.leaf_entry * (n - pos.index - 1));
  set_count(p, n - 1);
  return true;
}

bool BTree::erase_record(int k, std::uint32_t record) {
  for (TreePos pos = first(k); pos; pos = next(pos)) {
    TreeEntry e = entry(pos);
    if (e.record == record) {
      std::uint8_t* p = cache_.write(pos.page);
      const std::uint32_t n = count(p);
      std::memmove(slot(p, lay_.leaf_entry, pos.index), slot(p, lay_.leaf_entry, pos.index + 1),
                   lay_.leaf_entry * (n - pos.index - 1));
      set_count(p, n - 1);
      return true;
    }
  }
  return false;
}

void BTree::bulk_load(int k, std::uint64_t n, const std::function<TreeEntry(std::uint64_t)>& get) {
  if (n == 0) return;
  struct Child {
    std::uint64_t first;  // index of the subtree's first entry
    std::uint32_t page;
  };
  std::vector<Child> level;
  const std::uint32_t leaf_fill = std::max<std::uint32_t>(1, lay_.leaf_capacity * 9 / 10);
  const std::uint32_t inner_fill = std::max<std::uint32_t>(2, lay_.inner_capacity * 9 / 10);
  Item item;
  std::uint32_t previous = 0;
  for (std::uint64_t i = 0; i < n;) {
    std::uint8_t* p = nullptr;
    const std::uint32_t page = allocate(k, kLeaf, p);
    level.push_back({i, page});
    std::uint32_t c = 0;
    for (; c < leaf_fill && i < n; ++c, ++i) {
      TreeEntry e = get(i);
      make_item(item, lay_.key_length, e.key, e.record, 0);
      std::memcpy(slot(p, lay_.leaf_entry, c), item.bytes, lay_.leaf_entry);
    }
    set_count(p, c);
    store32(p + 12, previous);
    if (previous != 0) store32(cache_.write(previous) + 8, page);
    previous = page;
    if (cache_.has_dirty() && (page % 256) == 0) {
      // Keep memory bounded while building large trees.
      cache_.flush();
      cache_.trim();
    }
  }
  while (level.size() > 1) {
    std::vector<Child> upper;
    for (std::size_t i = 0; i < level.size();) {
      std::uint8_t* p = nullptr;
      const std::uint32_t page = allocate(k, kInner, p);
      upper.push_back({level[i].first, page});
      std::uint32_t c = 0;
      for (; c < inner_fill && i < level.size(); ++c, ++i) {
        TreeEntry e = c == 0 ? TreeEntry{} : get(level[i].first);
        make_item(item, lay_.key_length, e.key, e.record, level[i].page);
        std::memcpy(slot(p, lay_.inner_entry, c), item.bytes, lay_.inner_entry);
      }
      set_count(p, c);
    }
    level.swap(upper);
  }
  h_.root[k - 1] = level[0].page;
}

}  // namespace brivane
