/*
 * Implements a B+ tree per key number over cached pages. Leaves hold (key, record) entries in
 * order, linked forward and backward. Inner pages hold (key, record, child) entries whose entry 0
 * is the leftmost child and has no key that counts. Entries are ordered by compare_entries (bytes,
 * then length, then record number), so equal keys stay distinct by record. seek, first and last
 * descend from h_.root[k-1] and then step along the leaf chain past empty leaves, since erasing
 * only removes an entry from its leaf. insert remembers its path and splits pages upward, growing
 * a new root when the root splits; bulk_load builds a tree from sorted entries level by level.
 */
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

// This bounds every descent so that a damaged tree returns Corrupt instead of looping. It also
// sizes the path that insert remembers.
constexpr int kMaxDepth = 40;

#ifndef NDEBUG
// Debug checks of what this code has just written (never of pages read
// from the file: damage there is Status::Corrupt, not a broken invariant).

// Entry i of the page against its neighbours; in an inner page entry 0
// stands for minus infinity and is not compared.
bool ordered_around(ConstPageView v, std::uint32_t i) {
  // In an inner page, entry 0 stands for minus infinity, so no comparison involves it.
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
  // For an inner page the checks start at the pair (1, 2), leaving out entry 0.
  for (std::uint32_t i = v.is_inner() ? 2 : 1; i < v.count(); ++i)
    if (compare_entries(v.key(i - 1), v.record(i - 1), v.key(i), v.record(i)) >= 0) return false;
  return true;
}

bool within_fill(ConstPageView v) {
  // An inner page needs at least its leftmost child entry, while a leaf may be empty.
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
  // When one key is a prefix of the other, the shorter sorts first; for example, "AB" comes before
  // "ABC". Equal keys are ordered by record number, so record 5 comes before record 7.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  if (ra != rb) return ra < rb ? -1 : 1;
  return 0;
}

Status BTree::page_for_read(std::uint32_t page, int k, const std::uint8_t*& out) {
  // Page 0 means "no page" throughout, and numbers at or above page_count were never given out.
  if (page == 0 || page >= h_.page_count) return Status::Corrupt("page number out of range");
  std::uint8_t* bytes = nullptr;
  if (Status s = cache_.read(page, bytes); !s.ok()) return s;
  const ConstPageView v(bytes, lay_);
  const std::uint32_t n = v.count();
  // Every page reached through a link is checked to belong to key k, to carry its own number, and
  // to have a valid type and count. Damage found this way is reported as Corrupt rather than being
  // followed.
  if (v.key_number() != k || v.own_number() != page || (!v.is_leaf() && !v.is_inner()) ||
      n > v.capacity() || (v.is_inner() && n == 0))
    return Status::Corrupt("page " + std::to_string(page) + " is not a page of this key");
  out = bytes;
  return Status::OK();
}

PageView BTree::allocate(int k, std::uint8_t type, std::uint32_t& page) {
  assert(h_.page_count >= 1 && h_.page_count < UINT32_MAX && "page numbers run out");
  // Pages are handed out in increasing number from page_count; nothing here ever reuses a page
  // number.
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
  // The result is the first entry not below the target, which may equal count() when every entry
  // is smaller.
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

Status BTree::normalize(std::uint32_t page, std::uint32_t index, int k, TreePos& out) {
  for (std::uint32_t steps = 0; page != 0; ++steps) {
    // Walking more steps than there are pages can only mean that the chain loops.
    if (steps > h_.page_count) return Status::Corrupt("leaf chain loops");
    const std::uint8_t* bytes = nullptr;
    if (Status s = page_for_read(page, k, bytes); !s.ok()) return s;
    const ConstPageView v(bytes, lay_);
    if (!v.is_leaf()) return Status::Corrupt("leaf chain reaches an inner page");
    // When the index is past the end of this leaf, for example on an empty leaf or after its last
    // entry, the walk moves on to the next leaf. The end of the chain gives an empty position.
    if (index < v.count()) {
      out = {page, index};
      return Status::OK();
    }
    page = v.next_leaf();
    index = 0;
  }
  out = {};
  return Status::OK();
}

Status BTree::seek(int k, std::string_view key, std::uint32_t record, TreePos& out) {
  std::uint32_t page = h_.root[k - 1];
  out = {};
  if (page == 0) return Status::OK();
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) return Status::Corrupt("tree too deep");
    const std::uint8_t* bytes = nullptr;
    if (Status s = page_for_read(page, k, bytes); !s.ok()) return s;
    const ConstPageView v(bytes, lay_);
    // With a record number of 0, this lands on the first entry whose key is at least the given
    // key.
    if (v.is_leaf()) return normalize(page, leaf_lower_bound(v, key, record), k, out);
    page = v.child(inner_index(v, key, record));
  }
}

Status BTree::first(int k, TreePos& out) {
  std::uint32_t page = h_.root[k - 1];
  out = {};
  if (page == 0) return Status::OK();
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) return Status::Corrupt("tree too deep");
    const std::uint8_t* bytes = nullptr;
    if (Status s = page_for_read(page, k, bytes); !s.ok()) return s;
    const ConstPageView v(bytes, lay_);
    if (v.is_leaf()) return normalize(page, 0, k, out);
    page = v.child(0);
  }
}

Status BTree::last(int k, TreePos& out) {
  std::uint32_t page = h_.root[k - 1];
  out = {};
  if (page == 0) return Status::OK();
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) return Status::Corrupt("tree too deep");
    const std::uint8_t* bytes = nullptr;
    if (Status s = page_for_read(page, k, bytes); !s.ok()) return s;
    const ConstPageView v(bytes, lay_);
    if (v.is_leaf()) {
      if (v.count() > 0) {
        out = {page, v.count() - 1};
        return Status::OK();
      }
      // The rightmost leaf can be empty after erasures, so the walk steps back to the last entry
      // of an earlier leaf.
      return prev({page, 0}, out);
    }
    page = v.child(v.count() - 1);
  }
}

Status BTree::next(TreePos pos, TreePos& out) {
  std::uint8_t* bytes = nullptr;
  if (Status s = cache_.read(pos.page, bytes); !s.ok()) return s;
  const ConstPageView v(bytes, lay_);
  if (pos.index + 1 < v.count()) {
    out = {pos.page, pos.index + 1};
    return Status::OK();
  }
  // The next leaf is validated against the key number read from the current page.
  return normalize(v.next_leaf(), 0, v.key_number(), out);
}

Status BTree::prev(TreePos pos, TreePos& out) {
  std::uint8_t* bytes = nullptr;
  if (Status s = cache_.read(pos.page, bytes); !s.ok()) return s;
  const ConstPageView v(bytes, lay_);
  const int k = v.key_number();
  if (pos.index > 0) {
    out = {pos.page, pos.index - 1};
    return Status::OK();
  }
  std::uint32_t page = v.prev_leaf();
  for (std::uint32_t steps = 0; page != 0; ++steps) {
    if (steps > h_.page_count) return Status::Corrupt("leaf chain loops");
    const std::uint8_t* q_bytes = nullptr;
    if (Status s = page_for_read(page, k, q_bytes); !s.ok()) return s;
    const ConstPageView q(q_bytes, lay_);
    if (!q.is_leaf()) return Status::Corrupt("leaf chain reaches an inner page");
    if (q.count() > 0) {
      out = {page, q.count() - 1};
      return Status::OK();
    }
    page = q.prev_leaf();
  }
  out = {};
  return Status::OK();
}

#ifndef NDEBUG
Status BTree::height(int k, int& depth) {
  // This is used only by the debug check in insert, and follows child 0 down to the first leaf.
  depth = 0;
  for (std::uint32_t page = h_.root[k - 1]; page != 0; ++depth) {
    const std::uint8_t* bytes = nullptr;
    if (Status s = page_for_read(page, k, bytes); !s.ok()) return s;
    const ConstPageView v(bytes, lay_);
    if (v.is_leaf()) return Status::OK();
    page = v.child(0);
  }
  return Status::OK();
}
#endif

Status BTree::insert(int k, std::string_view key, std::uint32_t record) {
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
  // rightmost stays true only when every level takes its last child, which means the key goes
  // after everything in the tree.
  bool rightmost = true;
  for (;;) {
    if (depth > kMaxDepth) return Status::Corrupt("tree too deep");
    const std::uint8_t* bytes = nullptr;
    if (Status s = page_for_read(page, k, bytes); !s.ok()) return s;
    const ConstPageView q(bytes, lay_);
    if (q.is_leaf()) break;
    const std::uint32_t child = inner_index(q, key, record);
    path[depth++] = {page, child};
    if (child + 1 != q.count()) rightmost = false;
    page = q.child(child);
  }
#ifndef NDEBUG
  // Every leaf lies at the same depth: the one reached here and the first.
  int first_depth = 0;
  if (Status s = height(k, first_depth); !s.ok()) return s;
  assert(depth == first_depth);
#endif

  EntryImage item;
  item.set(lay_.key_length, key, record, 0);
  // Pages on the path were read above: cached for the command, so writing
  // them reads nothing (the checks still pass a status on).
  std::uint8_t* bytes = nullptr;
  if (Status s = cache_.write(page, bytes); !s.ok()) return s;
  PageView p(bytes, lay_);
  std::uint32_t at = leaf_lower_bound(p, key, record);
  std::uint8_t type = kLeaf;

  for (;;) {
    const std::uint32_t n = p.count();
    if (n < p.capacity()) {
      p.insert_entry(at, item);
      assert(ordered_around(p, at) && within_fill(p));
      return Status::OK();
    }
    // Split page into p (left) and r (right).
    std::uint32_t right = 0;
    const PageView r = allocate(k, type, right);
    // The cache may have rehashed; pointers stay valid, re-fetch is cheap.
    if (Status s = cache_.write(page, bytes); !s.ok()) return s;
    p = PageView(bytes, lay_);
    // When the entry is appended at the end of the whole tree, it goes alone into the new right
    // page. The left page stays full, so ascending inserts leave full pages behind them.
    if (rightmost && at == n) {
      r.insert_entry(0, item);
    } else {
      // Otherwise the page is cut near its middle, and the side that takes the new entry gives up
      // one more to the other. For example, with n=10 and half=5, an entry going left has the tail
      // moved from index 4.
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
      // The new right leaf is linked between p and p's old successor. That successor is checked
      // before its back link is rewritten to point at the new page.
      const std::uint32_t after = p.next_leaf();
      r.set_next_leaf(after);
      r.set_prev_leaf(page);
      p.set_next_leaf(right);
      if (after != 0) {
        const std::uint8_t* checked = nullptr;
        if (Status s = page_for_read(after, k, checked); !s.ok()) return s;
        std::uint8_t* after_bytes = nullptr;
        if (Status s = cache_.write(after, after_bytes); !s.ok()) return s;
        PageView(after_bytes, lay_).set_prev_leaf(right);
      }
    }
    // The separator is the right page's first entry.
    item.set(lay_.key_length, r.key(0), r.record(0), right);
    if (depth == 0) {
      std::uint32_t root_page = 0;
      // A split root gets a new inner root whose entry 0 points at the old root and whose entry 1
      // points at the new right page, so the tree grows by one level.
      const PageView root = allocate(k, kInner, root_page);
      EntryImage left;
      left.set(lay_.key_length, {}, 0, page);
      root.insert_entry(0, left);
      root.insert_entry(1, item);
      h_.root[k - 1] = root_page;
      return Status::OK();
    }
    --depth;
    page = path[depth].page;
    // The separator is placed right after the child that split, and a full parent splits in turn
    // on the next pass.
    at = path[depth].index + 1;
    if (Status s = cache_.write(page, bytes); !s.ok()) return s;
    p = PageView(bytes, lay_);
    type = kInner;
  }
}

Status BTree::erase(int k, std::string_view key, std::uint32_t record, bool& erased) {
  erased = false;
  TreePos pos;
  if (Status s = seek(k, key, record, pos); !s.ok()) return s;
  if (!pos) return Status::OK();
  TreeEntry e;
  if (Status s = entry(pos, e); !s.ok()) return s;
  // The lower bound may be a different entry, or none at all, so it must match both key and record
  // exactly before anything is removed.
  if (e.record != record || e.key != key) return Status::OK();
  std::uint8_t* bytes = nullptr;
  if (Status s = cache_.write(pos.page, bytes); !s.ok()) return s;
  PageView(bytes, lay_).erase_entry(pos.index);
  erased = true;
  return Status::OK();
}

Status BTree::erase_record(int k, std::uint32_t record, bool& erased) {
  erased = false;
  TreePos pos;
  // The loop also continues on a failed status so that the status is returned inside. Every leaf
  // is scanned in order, and only the first entry carrying the record, under any key, is removed.
  for (Status s = first(k, pos); pos || !s.ok(); s = next(pos, pos)) {
    if (!s.ok()) return s;
    TreeEntry e;
    if (s = entry(pos, e); !s.ok()) return s;
    if (e.record == record) {
      std::uint8_t* bytes = nullptr;
      if (s = cache_.write(pos.page, bytes); !s.ok()) return s;
      PageView(bytes, lay_).erase_entry(pos.index);
      erased = true;
      return Status::OK();
    }
  }
  return Status::OK();
}

Status BTree::bulk_load(int k, std::uint64_t n, const std::function<TreeEntry(std::uint64_t)>& get) {
  if (n == 0) return Status::OK();
  struct Child {
    std::uint64_t first;  // index of the subtree's first entry
    std::uint32_t page;
  };
  std::vector<Child> level;
  // Leaves are filled to nine tenths of capacity; for example, a capacity of 50 gives 45 entries.
  // At least 1 entry per leaf and 2 per inner page are kept.
  const std::uint32_t leaf_fill = std::max<std::uint32_t>(1, lay_.leaf_capacity * 9 / 10);
  const std::uint32_t inner_fill = std::max<std::uint32_t>(2, lay_.inner_capacity * 9 / 10);
  EntryImage item;
  std::uint32_t previous = 0;
  for (std::uint64_t i = 0; i < n;) {
    std::uint32_t page = 0;
    const PageView p = allocate(k, kLeaf, page);
    // Each page remembers the index of its first entry, so the level above can ask get for that
    // entry again to use as the separator.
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
      std::uint8_t* before_bytes = nullptr;
      if (!cache_.read(previous, before_bytes).ok()) return false;
      const ConstPageView before(before_bytes, lay_);
      const std::uint32_t last = before.count() - 1;
      return compare_entries(before.key(last), before.record(last), p.key(0), p.record(0)) < 0;
    }());
    p.set_prev_leaf(previous);
    if (previous != 0) {
      std::uint8_t* previous_bytes = nullptr;
      if (Status s = cache_.write(previous, previous_bytes); !s.ok()) return s;
      PageView(previous_bytes, lay_).set_next_leaf(page);
    }
    previous = page;
    // Every 256th page number, dirty pages are written out and the cache is trimmed when anything
    // is dirty. This keeps a large build from holding every page in memory.
    if (cache_.has_dirty() && (page % 256) == 0) {
      // Keep memory bounded while building large trees.
      if (Status s = cache_.flush(); !s.ok()) return s;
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
        // An inner page's entry 0 carries an empty key and only the child link, as in pages built
        // by insert.
        TreeEntry e = c == 0 ? TreeEntry{} : get(level[i].first);
        item.set(lay_.key_length, e.key, e.record, level[i].page);
        p.put_entry(c, item);
      }
      p.set_count(c);
      assert(page_ordered(p) && within_fill(p));
    }
    level.swap(upper);
  }
  // The single page left at the top becomes the root; with one leaf, that leaf is the root.
  h_.root[k - 1] = level[0].page;
  // Built level by level: every leaf at the same depth.
  return Status::OK();
}

}  // namespace brivane
