/*
 * Computes the checksum guarding headers and tree pages, and converts a Header to and from its
 * 256-byte form. encode_header fills every byte and seals the block with the checksum of the bytes
 * before the checksum field; decode_header verifies magic, version and checksum before reading any
 * field, then range-checks the values.
 */
#include "store/index_format.h"

namespace brivane::bvc {

namespace {
constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kP2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kP3 = 0x165667B19E3779F9ull;
// Callers pass r from 1 to 63; an r of 0 would shift by 64, which C++ leaves undefined.
inline std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
inline std::uint64_t round(std::uint64_t acc, std::uint64_t w) {
  return rotl(acc + w * kP2, 31) * kP1;
}
}  // namespace

// Mixes 32-byte blocks in four lanes, then 8-byte words, then single bytes; for the header's 252
// bytes, seven blocks cover 0..223, three words 224..247 and four bytes 248..251.
std::uint32_t checksum(const std::uint8_t* p, std::size_t n) {
  std::uint64_t a = kP1 + kP2, b = kP2, c = 0, d = 0 - kP1;
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    a = round(a, load64(p + i));
    b = round(b, load64(p + i + 8));
    c = round(c, load64(p + i + 16));
    d = round(d, load64(p + i + 24));
  }
  std::uint64_t h = rotl(a, 1) + rotl(b, 7) + rotl(c, 12) + rotl(d, 18) + n;
  for (; i + 8 <= n; i += 8) h = rotl(h ^ round(0, load64(p + i)), 27) * kP1 + kP3;
  for (; i < n; ++i) h = rotl(h ^ (p[i] * kP3), 11) * kP1;
  // Final mixing spreads the high bits into the 32 that are kept.
  h ^= h >> 33;
  h *= kP2;
  h ^= h >> 29;
  h *= kP3;
  h ^= h >> 32;
  return static_cast<std::uint32_t>(h);
}

void encode_header(const Header& h, std::uint8_t* out) {
  // Zeroing first gives the unused bytes 160..251 a fixed value for the checksum.
  std::memset(out, 0, kHeaderBytes);
  std::memcpy(out, kMagic, 8);
  store32(out + kHeaderVersionAt, kFormatVersion);
  store32(out + kHeaderPageSizeAt, h.page_size);
  store16(out + kHeaderKeyCountAt, h.key_count);
  store16(out + kHeaderKeyLengthAt, h.key_length);
  store32(out + kHeaderPageCountAt, h.page_count);
  store32(out + kHeaderNextRecordAt, h.next_record);
  store32(out + kHeaderUnfinishedAt, h.unfinished);
  store64(out + kHeaderCounterAt, h.change_counter);
  for (int k = 0; k < kMaxKeys; ++k) store64(out + kHeaderEntriesAt + 8 * k, h.entries[k]);
  for (int k = 0; k < kMaxKeys; ++k) store32(out + kHeaderRootsAt + 4 * k, h.root[k]);
  store32(out + kHeaderChecksumAt, checksum(out, kHeaderChecksumAt));
}

// Decodes into r and copies to h only at the end, so h is unchanged when false is returned.
bool decode_header(const std::uint8_t* in, Header& h) {
  if (std::memcmp(in, kMagic, 8) != 0) return false;
  if (load32(in + kHeaderVersionAt) != kFormatVersion) return false;
  if (load32(in + kHeaderChecksumAt) != checksum(in, kHeaderChecksumAt)) return false;
  Header r;
  r.page_size = load32(in + kHeaderPageSizeAt);
  r.key_count = load16(in + kHeaderKeyCountAt);
  r.key_length = load16(in + kHeaderKeyLengthAt);
  r.page_count = load32(in + kHeaderPageCountAt);
  r.next_record = load32(in + kHeaderNextRecordAt);
  r.unfinished = load32(in + kHeaderUnfinishedAt);
  r.change_counter = load64(in + kHeaderCounterAt);
  for (int k = 0; k < kMaxKeys; ++k) r.entries[k] = load64(in + kHeaderEntriesAt + 8 * k);
  for (int k = 0; k < kMaxKeys; ++k) r.root[k] = load32(in + kHeaderRootsAt + 4 * k);
  if (r.key_count < 1 || r.key_count > kMaxKeys) return false;
  if (r.key_length < 1 || r.key_length > kMaxKeyLength) return false;
  // The stored page size must be the one creation derives from the key length.
  if (r.page_size != page_size_for(r.key_length)) return false;
  if (r.page_count < 1 || r.next_record < 1) return false;
  // Page 0 is the header, so a root must lie below page_count; root 0 means an empty tree and is
  // required for unused key slots.
  for (int k = 0; k < kMaxKeys; ++k)
    if (r.root[k] >= r.page_count || (k >= r.key_count && r.root[k] != 0)) return false;
  h = r;
  return true;
}

}  // namespace brivane::bvc
