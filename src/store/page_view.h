// Named access to the fields of one tree page of an index file.
//
// The page layout is written down in index_format.h; this is the only code
// that turns it into byte offsets. A view is a pointer to the page's bytes
// and the file's Layout, made for each use (nothing is copied and nothing
// is checked):
//  - ConstPageView reads: type, key number, entry count, leaf links, the
//    page's own number, and entry i's key, record number and child page.
//  - PageView also writes: the same fields, whole entries (an EntryImage),
//    and entry moves (insert, erase, moving a run to another page). Like a
//    pointer, a const PageView still writes the page; only set_type() and
//    format() change the view itself.
// The size of an entry follows the page's type (leaf or inner), read when
// the view is made; set_type() changes both.
//
// Trust: the views do no bounds checks. BTree only makes a view over a
// page that passed its page checks (type, key number, count within
// capacity); a reader of untrusted pages (index_check.cpp) checks count()
// against capacity() before it touches an entry. key() never reads past
// the entry's key bytes whatever the stored key size says (it is clamped to
// the file's key length); key_size() gives the stored value unclamped.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "store/index_format.h"

namespace brivane::bvc {

// Checksum of a page as stored in it: over every byte after the checksum.
inline std::uint32_t page_checksum(const std::uint8_t* page, std::uint32_t page_size) {
  return checksum(page + kPageChecksumAt + 4, page_size - (kPageChecksumAt + 4));
}
inline bool page_checksum_ok(const std::uint8_t* page, std::uint32_t page_size) {
  return load32(page + kPageChecksumAt) == page_checksum(page, page_size);
}
// Stores the page's checksum (before it is written back).
inline void seal_page(std::uint8_t* page, std::uint32_t page_size) {
  store32(page + kPageChecksumAt, page_checksum(page, page_size));
}

// One entry as it is stored, built on the stack (no allocation): key size,
// key bytes padded with zeros to the key length, record, child page.
struct EntryImage {
  std::uint8_t bytes[kEntryKeyAt + kMaxKeyLength + 8];

  void set(std::uint32_t key_length, std::string_view key, std::uint32_t record, std::uint32_t child) {
    store16(bytes + kEntryKeySizeAt, static_cast<std::uint16_t>(key.size()));
    if (!key.empty()) std::memcpy(bytes + kEntryKeyAt, key.data(), key.size());
    std::memset(bytes + kEntryKeyAt + key.size(), 0, key_length - key.size());
    store32(bytes + kEntryKeyAt + key_length, record);
    store32(bytes + kEntryKeyAt + key_length + 4, child);
  }
};

// The reading accessors, over const bytes (ConstPageView) or not (PageView).
template <class Byte>
class PageFields {
 public:
  PageFields(Byte* page, const Layout& layout)
      : p_(page), lay_(&layout), entry_(entry_size_for(page[kPageTypeAt])) {}

  Byte* bytes() const { return p_; }
  std::uint32_t stored_checksum() const { return load32(p_ + kPageChecksumAt); }
  std::uint8_t type() const { return p_[kPageTypeAt]; }
  bool is_leaf() const { return type() == kLeaf; }
  bool is_inner() const { return type() == kInner; }
  int key_number() const { return p_[kPageKeyAt]; }
  std::uint32_t count() const { return load16(p_ + kPageCountAt); }
  std::uint32_t next_leaf() const { return load32(p_ + kPageNextLeafAt); }
  std::uint32_t prev_leaf() const { return load32(p_ + kPagePrevLeafAt); }
  std::uint32_t own_number() const { return load32(p_ + kPageOwnNumberAt); }
  // Entries the page's type can hold.
  std::uint32_t capacity() const { return is_leaf() ? lay_->leaf_capacity : lay_->inner_capacity; }
  std::uint32_t entry_size() const { return entry_; }

  Byte* slot(std::uint32_t i) const { return p_ + kPageHeader + entry_ * i; }
  std::uint32_t key_size(std::uint32_t i) const { return load16(slot(i) + kEntryKeySizeAt); }
  std::string_view key(std::uint32_t i) const {
    return {reinterpret_cast<const char*>(slot(i) + kEntryKeyAt), std::min(key_size(i), lay_->key_length)};
  }
  std::uint32_t record(std::uint32_t i) const { return load32(slot(i) + kEntryKeyAt + lay_->key_length); }
  // Inner pages only: the page of the subtree entry i leads to.
  std::uint32_t child(std::uint32_t i) const { return load32(slot(i) + kEntryKeyAt + lay_->key_length + 4); }

 protected:
  std::uint32_t entry_size_for(std::uint8_t type) const {
    return type == kLeaf ? lay_->leaf_entry : lay_->inner_entry;
  }

  Byte* p_;
  const Layout* lay_;
  std::uint32_t entry_;
};

using ConstPageView = PageFields<const std::uint8_t>;

class PageView : public PageFields<std::uint8_t> {
 public:
  PageView(std::uint8_t* page, const Layout& layout) : PageFields(page, layout) {}
  operator ConstPageView() const { return ConstPageView(p_, *lay_); }

  void set_type(std::uint8_t type) {
    p_[kPageTypeAt] = type;
    entry_ = entry_size_for(type);
  }
  void set_key_number(int k) const { p_[kPageKeyAt] = static_cast<std::uint8_t>(k); }
  void set_count(std::uint32_t n) const { store16(p_ + kPageCountAt, static_cast<std::uint16_t>(n)); }
  void set_next_leaf(std::uint32_t page) const { store32(p_ + kPageNextLeafAt, page); }
  void set_prev_leaf(std::uint32_t page) const { store32(p_ + kPagePrevLeafAt, page); }
  void set_own_number(std::uint32_t page) const { store32(p_ + kPageOwnNumberAt, page); }
  void set_key_size(std::uint32_t i, std::uint32_t n) const {
    store16(slot(i) + kEntryKeySizeAt, static_cast<std::uint16_t>(n));
  }
  std::uint8_t* key_bytes(std::uint32_t i) const { return slot(i) + kEntryKeyAt; }
  void set_record(std::uint32_t i, std::uint32_t record) const {
    store32(slot(i) + kEntryKeyAt + lay_->key_length, record);
  }
  void set_child(std::uint32_t i, std::uint32_t page) const {
    store32(slot(i) + kEntryKeyAt + lay_->key_length + 4, page);
  }

  // Fills a fresh (zeroed) page's identity.
  void format(std::uint8_t type, int k, std::uint32_t own) {
    set_type(type);
    set_key_number(k);
    set_own_number(own);
  }
  // Writes entry i without moving the others (count unchanged).
  void put_entry(std::uint32_t i, const EntryImage& e) const { std::memcpy(slot(i), e.bytes, entry_); }
  // Inserts an entry at i, moving entries i.. up one place.
  void insert_entry(std::uint32_t at, const EntryImage& e) const {
    const std::uint32_t n = count();
    std::memmove(slot(at + 1), slot(at), entry_ * (n - at));
    put_entry(at, e);
    set_count(n + 1);
  }
  // Removes entry i, moving entries i+1.. down one place.
  void erase_entry(std::uint32_t at) const {
    const std::uint32_t n = count();
    std::memmove(slot(at), slot(at + 1), entry_ * (n - at - 1));
    set_count(n - 1);
  }
  // Moves entries from..count-1 of this page to an empty page `to` of the
  // same type; this page keeps entries 0..from-1.
  void move_tail_to(const PageView& to, std::uint32_t from) const {
    const std::uint32_t moved = count() - from;
    std::memcpy(to.slot(0), slot(from), entry_ * moved);
    to.set_count(moved);
    set_count(from);
  }
};

}  // namespace brivane::bvc
