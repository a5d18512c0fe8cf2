/*
 * Keeps each table's long texts in a side file of 64-byte units and turns a record's four-byte
 * reference into the text of one block and back. The public calls read, append and release settle
 * their trivial cases first and run the rest inside guarded, which turns an error raised by the
 * workers into the returned Status. All three share file_, writable_ and path_, which open_file
 * fills lazily on first use: reads and releases never create the file, while appends do. Once a
 * file is open, path_ holds its resolved path.
 */
#include "store/memo_file.h"

#include <cerrno>
#include <cstring>

#include "platform/file.h"
#include "platform/file_paths.h"
#include "platform/io_error.h"
#include "platform/retry.h"
#include "store/platform_status.h"
#include "store/server_state.h"

namespace brivane {

namespace {

// Four blanks read as one little-endian word. read and release treat any reference at or above it
// as no text, and append refuses to give out a reference that would reach it.
constexpr std::uint32_t kNoTextBlanks = 0x20202020u;
constexpr std::size_t kBlockHead = 16;
// Caps the text length on both paths, so a damaged length word reads as no text instead of causing
// a huge allocation.
constexpr std::uint32_t kMaxText = 0x40000000u;  // 1 GiB

// The bytes are decoded as little-endian whatever the host's byte order, so side files match
// across machines.
std::uint32_t get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void put32(std::uint32_t v, unsigned char* p) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// Whether all len bytes at pos are in the file (and read into buf).
bool read_all(const File& file, std::uint64_t pos, void* buf, std::size_t len) {
  return file.read_at(pos, static_cast<char*>(buf), len) == len;
}

}  // namespace

// Four NUL bytes already give 0, so only four blanks need mapping to "no text".
std::uint32_t memo_reference(const char* bytes) {
  const std::uint32_t r = get32(reinterpret_cast<const unsigned char*>(bytes));
  return r == kNoTextBlanks ? 0 : r;
}

void put_memo_reference(std::uint32_t ref, char* bytes) {
  put32(ref, reinterpret_cast<unsigned char*>(bytes));
}

MemoFile::~MemoFile() = default;

void MemoFile::past_end(std::uint32_t ref, std::uint64_t end) const {
  raise_platform(PlatformError::PathFileAccess,
                 path_ + ": la referencia de texto largo " + std::to_string(ref) + " llega al byte " +
                     std::to_string(end) + " y el archivo tiene " + std::to_string(file_.size()) +
                     " bytes (el archivo se ha cortado)");
}

// Returns at once when the file is open and either writable or only read access is needed, so a
// file opened read-only is opened again when an append asks to create. A missing file returns
// false only for reads; every other failure raises.
bool MemoFile::open_file(bool create) {
  if (file_.is_open() && (writable_ || !create)) return true;
  const std::string real = resolve_path(path_);
  File file;
  int err = file.open(real, create ? File::Mode::ReadWriteCreate : File::Mode::ReadWrite);
  const bool writable = err == 0;
  // Falls back to read-only only when a write is not needed. writable stays false, so release then
  // does nothing.
  if (err != 0 && !create && err != ENOENT) err = file.open(real, File::Mode::ReadOnly);
  if (err != 0) {
    if (!create && err == ENOENT) return false;
    raise_io(err, "open", real);
  }
  file_ = std::move(file);
  writable_ = writable;
  path_ = real;
  return true;
}

Status MemoFile::read(std::uint32_t ref, std::uint32_t owner, std::string& text) {
  text.clear();
  // Reference 0, or a reference at or above four blanks, means no text without touching the file.
  if (ref == 0 || ref >= kNoTextBlanks) return Status::OK();
  return guarded([&] { text = read_block(ref, owner); });
}

std::string MemoFile::read_block(std::uint32_t ref, std::uint32_t owner) {
  if (!open_file(false)) return {};
  unsigned char head[kBlockHead];
  // The multiplication is done in 64 bits. Reference 3 gives a head at bytes 192..207 and text
  // from byte 208.
  const std::uint64_t pos = std::uint64_t{ref} * kMemoUnit;
  if (!read_all(file_, pos, head, kBlockHead)) past_end(ref, pos + kBlockHead);
  // A wrong tag, another record's block or a freed block ('F') all read as no text rather than an
  // error.
  if (std::memcmp(head, "MEMO", 4) != 0 || get32(head + 8) != owner || head[12] != 'L') return {};
  const std::uint32_t n = get32(head + 4);
  if (n > kMaxText) return {};
  std::string text(n, '\0');
  // past_end never returns, so a short read raises error 75 instead of yielding a partial text.
  if (n > 0 && !read_all(file_, pos + kBlockHead, text.data(), n)) past_end(ref, pos + kBlockHead + n);
  return text;
}

Status MemoFile::append(std::string_view text, std::uint32_t owner, std::uint32_t& ref) {
  ref = 0;
  if (text.empty()) return Status::OK();
  return guarded([&] { ref = append_block(text, owner); });
}

std::uint32_t MemoFile::append_block(std::string_view text, std::uint32_t owner) {
  if (text.size() > kMaxText) raise_runtime(kErrorDiskFull, "texto largo de más de 1 GiB: " + path_);
  // The result is ignored because opening with create either succeeds or raises.
  open_file(true);
  // Appends take turns on byte 0.
  RangeLock lock(file_, 0, 1, server_state().numbered_files.retry_policy());
  // The size is read under the byte-0 lock, so no other append can take the same end of file
  // before this block is written.
  std::uint64_t size = file_.size();
  // A new file gets its header unit first, so the first block lands at unit 1 and reference 0
  // stays free to mean "no text".
  if (size == 0) {
    unsigned char header[kMemoUnit] = {'B', 'V', 'M', '1'};
    put32(kMemoUnit, header + 4);
    file_.write_at(0, reinterpret_cast<const char*>(header), kMemoUnit);
    size = kMemoUnit;
  }
  // The size is rounded up to whole units. Size 64 gives reference 1, and a torn tail of size 100
  // gives reference 2, which skips the partial unit.
  const std::uint64_t ref = (size + kMemoUnit - 1) / kMemoUnit;
  // The head and text are rounded up to whole units: a 48-byte text fills exactly 1 unit and a
  // 50-byte text needs 2.
  const std::uint64_t units = (kBlockHead + text.size() + kMemoUnit - 1) / kMemoUnit;
  if (ref + units >= kNoTextBlanks) raise_runtime(kErrorDiskFull, "archivo de textos largos lleno: " + path_);
  // The block is zero-filled, so the padding and the three bytes after the state byte are already
  // zero.
  std::string block(units * kMemoUnit, '\0');
  auto* h = reinterpret_cast<unsigned char*>(block.data());
  std::memcpy(h, "MEMO", 4);
  put32(static_cast<std::uint32_t>(text.size()), h + 4);
  put32(owner, h + 8);
  h[12] = 'L';
  std::memcpy(block.data() + kBlockHead, text.data(), text.size());
  file_.write_at(ref * kMemoUnit, block.data(), block.size());
  return static_cast<std::uint32_t>(ref);
}

// Does nothing when the file is missing or read-only, the head cannot be read, or the block is not
// a live block of owner. Only the state byte at offset 12 changes, and freed units are never
// handed out again.
Status MemoFile::release(std::uint32_t ref, std::uint32_t owner) {
  if (ref == 0 || ref >= kNoTextBlanks) return Status::OK();
  return guarded([&] {
    if (!open_file(false) || !writable_) return;
    unsigned char head[kBlockHead];
    const std::uint64_t pos = std::uint64_t{ref} * kMemoUnit;
    if (!read_all(file_, pos, head, kBlockHead)) return;
    if (std::memcmp(head, "MEMO", 4) != 0 || get32(head + 8) != owner || head[12] != 'L') return;
    const char freed = 'F';
    file_.write_at(pos + 12, &freed, 1);
  });
}

}  // namespace brivane
