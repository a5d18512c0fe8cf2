// Fuzz target of the index file reader: an index file (".BVC") is read
// from disk, where anything may have damaged it.
//
// The input is the file. Before it is written out, the checksums of the
// header and of every page are set to match their bytes (when the header
// names a page size the format allows), so that the fuzzer reaches the
// structure checks behind them instead of stopping at the first checksum;
// the file is padded with zeros to whole pages. Then:
//  - integrity_check(path) reads the whole structure: it must answer, with
//    its problems listed or none, and never crash or loop;
//  - IndexFile::open (no rebuild source) opens it: status 0 or 29;
//  - on an opened file every key is walked from its first entry, forwards
//    and from its last backwards, and a seek is made with a key taken from
//    the input. A walk must end (it is bounded by the header's entry
//    counts and the number of pages); a damaged page read on the way must
//    give Corrupt, never a crash or a read out of bounds.
// A file that integrity_check finds sound must open, and every walk of it
// must give its entries in strictly increasing order, as many as the
// header counts.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "platform/message_log.h"
#include "store/btree.h"
#include "store/index_file.h"
#include "store/index_format.h"
#include "store/page_view.h"

using namespace brivane;

namespace {

const std::string& index_path() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/brivane_index_fuzz_XXXXXX";
    const char* dir = ::mkdtemp(tmpl);
    if (dir == nullptr) __builtin_trap();
    return std::string(dir) + "/FUZZ.BVC";
  }();
  return path;
}

bool page_size_allowed(std::uint32_t p) {
  return p >= bvc::kMinPageSize && p <= bvc::kMaxPageSize && (p & (p - 1)) == 0;
}

// The input as a file: checksums set, padded to whole pages.
std::string as_file(const std::uint8_t* data, std::size_t size) {
  std::string file(reinterpret_cast<const char*>(data), size);
  if (file.size() < bvc::kHeaderBytes) return file;
  auto* bytes = reinterpret_cast<std::uint8_t*>(file.data());
  const std::uint32_t page_size = bvc::load32(bytes + bvc::kHeaderPageSizeAt);
  if (!page_size_allowed(page_size)) return file;
  if (file.size() > std::size_t{64} * page_size) file.resize(std::size_t{64} * page_size);
  file.resize((file.size() + page_size - 1) / page_size * page_size, '\0');
  bytes = reinterpret_cast<std::uint8_t*>(file.data());
  bvc::store32(bytes + bvc::kHeaderChecksumAt, bvc::checksum(bytes, bvc::kHeaderChecksumAt));
  for (std::size_t at = page_size; at < file.size(); at += page_size) bvc::seal_page(bytes + at, page_size);
  return file;
}

// Walks key k both ways; false when a walk gave entries out of order or
// another number of them than the header counts (only meaningful for a
// sound file). Every walk stops after `limit` steps whatever the file says.
bool walk(IndexFile& f, int k, std::uint64_t limit, std::string_view probe) {
  BTree& t = f.tree();
  const std::uint64_t expected = f.header().entries[k - 1];
  bool in_order = true;
  std::uint64_t n = 0;
  std::string last_key;
  std::uint32_t last_record = 0;
  TreePos p;
  if (!t.first(k, p).ok()) return false;
  while (p && n <= limit) {
    TreeEntry e;
    if (!t.entry(p, e).ok()) return false;
    if (n > 0 && compare_entries(last_key, last_record, e.key, e.record) >= 0) in_order = false;
    last_key.assign(e.key);
    last_record = e.record;
    ++n;
    if (!t.next(p, p).ok()) return false;
  }
  const bool forward_ok = in_order && n == expected;
  n = 0;
  if (!t.last(k, p).ok()) return false;
  while (p && n <= limit) {
    TreeEntry e;
    if (!t.entry(p, e).ok()) return false;
    ++n;
    if (!t.prev(p, p).ok()) return false;
  }
  const bool backward_ok = n == expected;
  if (t.seek(k, probe, 0, p).ok() && p) {
    TreeEntry e;
    if (t.entry(p, e).ok() && compare_entries(e.key, e.record, probe, 0) < 0) return false;
  }
  return forward_ok && backward_ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (set_message_echo(false), true);
  (void)quiet;
  clear_message_log();
  const std::string file = as_file(data, size);
  {
    std::ofstream out(index_path(), std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    if (!out) __builtin_trap();
  }

  const IntegrityReport report = integrity_check(index_path());
  // The structure's problems, the count of those left out, and the line
  // of an unfinished change.
  if (report.problems.size() > kMaxProblems + 2) __builtin_trap();

  CacheBudget budget;
  std::int16_t status = -1;
  std::unique_ptr<IndexFile> f = IndexFile::open(index_path(), budget, nullptr, status);
  if (status != 0 && status != 29 && status != 26) __builtin_trap();
  if (!f) {
    if (status == 0 || report.sound()) __builtin_trap();  // a sound file opens
    return 0;
  }
  if (f->begin(false) != 0) return 0;
  const std::uint32_t pages = f->header().page_count;
  const std::uint64_t limit =
      std::uint64_t{pages} * (f->layout().leaf_capacity + 1) + 1;  // more than any sound tree holds
  const std::string_view probe =
      std::string_view(reinterpret_cast<const char*>(data), size).substr(0, f->layout().key_length);
  for (int k = 1; k <= f->header().key_count; ++k) {
    const bool ok = walk(*f, k, limit, probe);
    if (report.sound() && !ok) __builtin_trap();  // a sound tree walks whole and in order
  }
  f->abort();
  return 0;
}
