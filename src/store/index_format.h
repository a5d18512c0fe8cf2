// On-disk format of an index file (".BVC").
//
// One file holds every key of one table. The file is a sequence of pages
// of one fixed size (4 KiB and up, chosen at creation so that an inner page
// holds at least 32 entries of the longest key); page 0 holds the header,
// pages 1.. hold B+tree pages. Each key has its own tree; the header names
// the root page of each.
//
// Header (page 0, first kHeaderBytes bytes, little-endian):
//   0  magic "BVCINDX1"           8  format version (u32)
//   12 page size (u32)            16 key count (u16)   18 key length (u16)
//   20 page count (u32)           24 next record number (u32)
//   28 unfinished-change flag (u32: 1 while a change is being written)
//   32 change counter (u64: grows with every completed change)
//   40 entries per key (u64 x 10) 120 root page per key (u32 x 10; 0 = empty)
//   252 checksum of bytes 0..251 (u32)
//
// Tree page:
//   0 checksum of bytes 4..page end (u32)   4 type (1 leaf, 2 inner)
//   5 key number (u8)   6 entry count (u16)   8 next leaf (u32)
//   12 previous leaf (u32)   16 own page number (u32)   24 entries
// Leaf entry:  key length (u16), key bytes (key length of the file), record (u32)
// Inner entry: as a leaf entry, then child page (u32). Entry i of an inner
// page leads to the subtree whose entries are >= its (key, record); the
// key of entry 0 is never compared (it stands for minus infinity).
//
// Invariants: entries are ordered by (key bytes, record number), so equal
// keys come in record order; stored keys are cut to the key length and
// have no trailing blanks; a completed change leaves the unfinished flag 0
// and the change counter one higher. Pages emptied by removals stay linked
// until the next rebuild.
//
// There is no free list: a page, once allocated at the end of the file,
// belongs to one tree until a rebuild truncates the file. So every page
// 1..page count-1 of a sound file is reached exactly once from exactly one
// root (integrity_check, index_check.h, verifies this and the rest of the
// tree invariants written in btree.h).
//
// The offsets below are the one statement of this layout in code: header
// fields are read and written by encode_header/decode_header, tree page
// fields only through the page views of page_view.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace brivane::bvc {

inline constexpr char kMagic[8] = {'B', 'V', 'C', 'I', 'N', 'D', 'X', '1'};
inline constexpr std::uint32_t kFormatVersion = 1;
inline constexpr std::uint32_t kHeaderBytes = 256;
inline constexpr int kMaxKeys = 10;
inline constexpr int kMaxKeyLength = 495;
inline constexpr std::uint32_t kMinPageSize = 4096;
inline constexpr std::uint32_t kMaxPageSize = 65536;
inline constexpr std::uint32_t kPageHeader = 24;
inline constexpr std::uint8_t kLeaf = 1;
inline constexpr std::uint8_t kInner = 2;

// Where each header field lies (byte offsets in page 0).
inline constexpr std::uint32_t kHeaderVersionAt = 8;
inline constexpr std::uint32_t kHeaderPageSizeAt = 12;
inline constexpr std::uint32_t kHeaderKeyCountAt = 16;
inline constexpr std::uint32_t kHeaderKeyLengthAt = 18;
inline constexpr std::uint32_t kHeaderPageCountAt = 20;
inline constexpr std::uint32_t kHeaderNextRecordAt = 24;
inline constexpr std::uint32_t kHeaderUnfinishedAt = 28;
inline constexpr std::uint32_t kHeaderCounterAt = 32;
inline constexpr std::uint32_t kHeaderEntriesAt = 40;
inline constexpr std::uint32_t kHeaderRootsAt = 120;
inline constexpr std::uint32_t kHeaderChecksumAt = 252;
static_assert(kHeaderEntriesAt + 8 * kMaxKeys == kHeaderRootsAt);
static_assert(kHeaderRootsAt + 4 * kMaxKeys <= kHeaderChecksumAt);
static_assert(kHeaderChecksumAt + 4 == kHeaderBytes);

// Where each field of a tree page lies (read and written only through
// PageView, page_view.h).
inline constexpr std::uint32_t kPageChecksumAt = 0;
inline constexpr std::uint32_t kPageTypeAt = 4;
inline constexpr std::uint32_t kPageKeyAt = 5;
inline constexpr std::uint32_t kPageCountAt = 6;
inline constexpr std::uint32_t kPageNextLeafAt = 8;
inline constexpr std::uint32_t kPagePrevLeafAt = 12;
inline constexpr std::uint32_t kPageOwnNumberAt = 16;
static_assert(kPageOwnNumberAt + 4 <= kPageHeader);
// Within an entry: key length, key bytes, then (after key length bytes of
// the file) the record number and, in inner pages, the child page.
inline constexpr std::uint32_t kEntryKeySizeAt = 0;
inline constexpr std::uint32_t kEntryKeyAt = 2;

struct Header {
  std::uint32_t page_size = kMinPageSize;
  std::uint16_t key_count = 0;
  std::uint16_t key_length = 0;
  std::uint32_t page_count = 1;
  std::uint32_t next_record = 1;
  std::uint32_t unfinished = 0;
  std::uint64_t change_counter = 0;
  std::uint64_t entries[kMaxKeys] = {};
  std::uint32_t root[kMaxKeys] = {};
};

// Sizes derived from the page size and key length.
struct Layout {
  std::uint32_t page_size = 0;
  std::uint32_t key_length = 0;
  std::uint32_t leaf_entry = 0;
  std::uint32_t inner_entry = 0;
  std::uint32_t leaf_capacity = 0;
  std::uint32_t inner_capacity = 0;

  static Layout make(std::uint32_t page_size, std::uint32_t key_length) {
    Layout l;
    l.page_size = page_size;
    l.key_length = key_length;
    l.leaf_entry = kEntryKeyAt + key_length + 4;  // key size, key bytes, record
    l.inner_entry = l.leaf_entry + 4;  // and the child page
    l.leaf_capacity = (page_size - kPageHeader) / l.leaf_entry;
    l.inner_capacity = (page_size - kPageHeader) / l.inner_entry;
    return l;
  }
};

// Smallest page size whose inner pages hold at least 32 entries.
inline std::uint32_t page_size_for(std::uint32_t key_length) {
  std::uint32_t p = kMinPageSize;
  while (p < kMaxPageSize && Layout::make(p, key_length).inner_capacity < 32) p *= 2;
  return p;
}

inline std::uint16_t load16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline std::uint32_t load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void store16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }
inline void store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
inline void store64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

// Fast non-cryptographic checksum (detects torn and garbled pages).
std::uint32_t checksum(const std::uint8_t* data, std::size_t n);

// Writes the header into out[0..kHeaderBytes).
void encode_header(const Header& h, std::uint8_t* out);
// Reads and checks a header: false when the magic, version, checksum or a
// value is wrong.
bool decode_header(const std::uint8_t* in, Header& h);

// Stored form of a key value: cut to the key length, trailing blanks removed.
inline std::string_view stored_key(std::string_view v, std::uint32_t key_length) {
  if (v.size() > key_length) v = v.substr(0, key_length);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return v;
}

}  // namespace brivane::bvc
