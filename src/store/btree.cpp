#include "store/btree.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace brivane {

using namespace bvc;

namespace {

constexpr int kMaxDepth = 40;

#ifndef NDEBUG
// Debug checks of what this code has just written (never of pages read
// from the file: damage there is CorruptIndex, not a broken invariant).

// Entry i of the page against its neighbours; in an inner page entry 0
// stands for minus infinity and is not compared.
bool ordered_around(ConstPageView v, std::uint32_t i) {
  const std::uint32_t lowest = v.is_inner() ? 1 : 0;
  if (i > lowest &&
      compare_entries(v.key(i - 1), v.record(i - 1), v.key(i), v.record(i)) >= 0)
    return false;
  if (i >= lowest && i + 1 < v.count() &&
      compare_entries(v.key(i), v.record(i), v.key(i + 1), v.record(i + 1)) >= 0)
    return false;
  return true;
}

bool page_ordered(ConstPageView v) {
  for (std::uint32_t i = v.is_inner() ? 2 : 1; i < v.count(); ++i)
    if (compare_entries(v.key(i - 1), v.record(i - 1), v.key(i), v.record(i)) >= 0) return false;
  return true;
}

bool within_fill(ConstPageView v) {
  return v.count() <= v.capacity() && (v.is_leaf() || v.count() >= 1);
}
#endif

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

ConstPageView BTree::page_for_read(std::uint32_t page, int k) {
  if (page == 0 || page >= h_.page_count) throw CorruptIndex("page number out of range");
  const ConstPageView v(cache_.read(page), lay_);
  const std::uint32_t n = v.count();
  if (v.key_number() != k || v.own_number() != page || (!v.is_leaf() && !v.is_inner()) ||
      n > v.capacity() || (v.is_inner() && n == 0))
    throw CorruptIndex("page " + std::to_string(page) + " is not a page of this key");
  return v;
}

PageView BTree::allocate(int k, std::uint8_t type, std::uint32_t& page) {
  assert(h_.page_count >= 1 && h_.page_count < UINT32_MAX && "page numbers run out");
  page = h_.page_count++;
  PageView v(cache_.fresh(page), lay_);
  v.format(type, k, page);
  return v;
}

std::uint32_t BTree::inner_index(ConstPageView v, std::string_view key, std::uint32_t record) {
  // Last entry i >= 1 whose (key, record) <= target; else entry 0.
  std::uint32_t lo = 1, hi = v.count();
  while (lo < hi) {
    const std::uint32_t mid = (lo + hi) / 2;
    if (compare_entries(v.key(mid), v.record(mid), key, record) <= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo - 1;
}

std::uint32_t BTree::leaf_lower_bound(ConstPageView v, std::string_view key, std::uint32_t record) {
  std::uint32_t lo = 0, hi = v.count();
  while (lo < hi) {
    const std::uint32_t mid = (lo + hi) / 2;
    if (compare_entries(v.key(mid), v.record(mid), key, record) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

TreePos BTree::normalize(std::uint32_t page, std::uint32_t index, int k) {
  for (std::uint32_t steps = 0; page != 0; ++steps) {
    if (steps > h_.page_count) throw CorruptIndex("leaf chain loops");
    const ConstPageView v = page_for_read(page, k);
    if (!v.is_leaf()) throw CorruptIndex("leaf chain reaches an inner page");
    if (index < v.count()) return {page, index};
    page = v.next_leaf();
    index = 0;
  }
  return {};
}

TreePos BTree::seek(int k, std::string_view key, std::uint32_t record) {
  std::uint32_t page = h_.root[k - 1];
  if (page == 0) return {};
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) throw CorruptIndex("tree too deep");
    const ConstPageView v = page_for_read(page, k);
    if (v.is_leaf()) return normalize(page, leaf_lower_bound(v, key, record), k);
    page = v.child(inner_index(v, key, record));
  }
}

TreePos BTree::first(int k) {
  std::uint32_t page = h_.root[k - 1];
  if (page == 0) return {};
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) throw CorruptIndex("tree too deep");
    const ConstPageView v = page_for_read(page, k);
    if (v.is_leaf()) return normalize(page, 0, k);
    page = v.child(0);
  }
}

TreePos BTree::last(int k) {
  std::uint32_t page = h_.root[k - 1];
  if (page == 0) return {};
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) throw CorruptIndex("tree too deep");
    const ConstPageView v = page_for_read(page, k);
    if (v.is_leaf()) {
      if (v.count() > 0) return {page, v.count() - 1};
      return prev({page, 0});
    }
    page = v.child(v.count() - 1);
  }
}

TreePos BTree::next(TreePos pos) {
  const ConstPageView v(cache_.read(pos.page), lay_);
  if (pos.index + 1 < v.count()) return {pos.page, pos.index + 1};
  return normalize(v.next_leaf(), 0, v.key_number());
}

TreePos BTree::prev(TreePos pos) {
  const ConstPageView v(cache_.read(pos.page), lay_);
  const int k = v.key_number();
  if (pos.index > 0) return {pos.page, pos.index - 1};
  std::uint32_t page = v.prev_leaf();
  for (std::uint32_t steps = 0; page != 0; ++steps) {
    if (steps > h_.page_count) throw CorruptIndex("leaf chain loops");
    const ConstPageView q = page_for_read(page, k);
    if (!q.is_leaf()) throw CorruptIndex("leaf chain reaches an inner page");
    if (q.count() > 0) return {page, q.count() - 1};
    page = q.prev_leaf();
  }
  return {};
}

TreeEntry BTree::entry(TreePos pos) {
  const ConstPageView v(cache_.read(pos.page), lay_);
  return {v.key(pos.index), v.record(pos.index)};
}

#ifndef NDEBUG
int BTree::height(int k) {
  int depth = 0;
  for (std::uint32_t page = h_.root[k - 1]; page != 0; ++depth) {
    const ConstPageView v = page_for_read(page, k);
    if (v.is_leaf()) return depth;
    page = v.child(0);
  }
  return depth;
}
#endif

void BTree::insert(int k, std::string_view key, std::uint32_t record) {
  struct Step {
    std::uint32_t page;
    std::uint32_t index;  // index of the child taken
  };
  Step path[kMaxDepth + 1];
  int depth = 0;
  std::uint32_t page = h_.root[k - 1];
  if (page == 0) {
    allocate(k, kLeaf, page);
    h_.root[k - 1] = page;
  }
  bool rightmost = true;
  for (;;) {
    if (depth > kMaxDepth) throw CorruptIndex("tree too deep");
    const ConstPageView q = page_for_read(page, k);
    if (q.is_leaf()) break;
    const std::uint32_t child = inner_index(q, key, record);
    path[depth++] = {page, child};
    if (child + 1 != q.count()) rightmost = false;
    page = q.child(child);
  }
  // Every leaf lies at the same depth: the one reached here and the first.
  assert(depth == height(k));

  EntryImage item;
  item.set(lay_.key_length, key, record, 0);
  PageView p(cache_.write(page), lay_);
  std::uint32_t at = leaf_lower_bound(p, key, record);
  std::uint8_t type = kLeaf;

  for (;;) {
    const std::uint32_t n = p.count();
    if (n < p.capacity()) {
      p.insert_entry(at, item);
      assert(ordered_around(p, at) && within_fill(p));
      return;
    }
    // Split page into p (left) and r (right).
    std::uint32_t right = 0;
    const PageView r = allocate(k, type, right);
    p = PageView(cache_.write(page), lay_);  // the cache may have rehashed; pointers stay valid, re-fetch is cheap
    if (rightmost && at == n) {
      r.insert_entry(0, item);
    } else {
      const std::uint32_t half = (n + 1) / 2;
      if (at < half) {
        p.move_tail_to(r, half - 1);
        p.insert_entry(at, item);
      } else {
        p.move_tail_to(r, half);
        r.insert_entry(at - half, item);
      }
    }
    assert(page_ordered(p) && page_ordered(r) && within_fill(p) && within_fill(r));
    assert(p.count() == 0 || r.is_inner() ||
           compare_entries(p.key(p.count() - 1), p.record(p.count() - 1), r.key(0), r.record(0)) < 0);
    if (type == kLeaf) {
      const std::uint32_t after = p.next_leaf();
      r.set_next_leaf(after);
      r.set_prev_leaf(page);
      p.set_next_leaf(right);
      if (after != 0) {
        page_for_read(after, k);
        PageView(cache_.write(after), lay_).set_prev_leaf(right);
      }
    }
    // The separator is the right page's first entry.
    item.set(lay_.key_length, r.key(0), r.record(0), right);
    if (depth == 0) {
      std::uint32_t root_page = 0;
      const PageView root = allocate(k, kInner, root_page);
      EntryImage left;
      left.set(lay_.key_length, {}, 0, page);
      root.insert_entry(0, left);
      root.insert_entry(1, item);
      h_.root[k - 1] = root_page;
      return;
    }
    --depth;
    page = path[depth].page;
    at = path[depth].index + 1;
    p = PageView(cache_.write(page), lay_);
    type = kInner;
  }
}

bool BTree::erase(int k, std::string_view key, std::uint32_t record) {
  TreePos pos = seek(k, key, record);
  if (!pos) return false;
  TreeEntry e = entry(pos);
  if (e.record != record || e.key != key) return false;
  PageView(cache_.write(pos.page), lay_).erase_entry(pos.index);
  return true;
}

bool BTree::erase_record(int k, std::uint32_t record) {
  for (TreePos pos = first(k); pos; pos = next(pos)) {
    TreeEntry e = entry(pos);
    if (e.record == record) {
      PageView(cache_.write(pos.page), lay_).erase_entry(pos.index);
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
  EntryImage item;
  std::uint32_t previous = 0;
  for (std::uint64_t i = 0; i < n;) {
    std::uint32_t page = 0;
    const PageView p = allocate(k, kLeaf, page);
    level.push_back({i, page});
    std::uint32_t c = 0;
    for (; c < leaf_fill && i < n; ++c, ++i) {
      TreeEntry e = get(i);
      item.set(lay_.key_length, e.key, e.record, 0);
      p.put_entry(c, item);
    }
    p.set_count(c);
    // The entries come in tree order, each page's and across pages.
    assert(page_ordered(p) && within_fill(p));
    assert(previous == 0 || [&] {
      const ConstPageView before(cache_.read(previous), lay_);
      const std::uint32_t last = before.count() - 1;
      return compare_entries(before.key(last), before.record(last), p.key(0), p.record(0)) < 0;
    }());
    p.set_prev_leaf(previous);
    if (previous != 0) PageView(cache_.write(previous), lay_).set_next_leaf(page);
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
      std::uint32_t page = 0;
      const PageView p = allocate(k, kInner, page);
      upper.push_back({level[i].first, page});
      std::uint32_t c = 0;
      for (; c < inner_fill && i < level.size(); ++c, ++i) {
        TreeEntry e = c == 0 ? TreeEntry{} : get(level[i].first);
        item.set(lay_.key_length, e.key, e.record, level[i].page);
        p.put_entry(c, item);
      }
      p.set_count(c);
      assert(page_ordered(p) && within_fill(p));
    }
    level.swap(upper);
  }
  h_.root[k - 1] = level[0].page;
  // Built level by level: every leaf at the same depth.
}

}  // namespace brivane
