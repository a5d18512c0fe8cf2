// Damage and refused writes inside the index core travel up as a Status;
// the engine turns them into the same statuses as always: a page that
// fails its checks is looked at again under the lock, then the index is
// rebuilt from its source (or the command answers 29 without one); a page
// write the system refuses answers 30, and the change left flagged on disk
// is rebuilt by the next command.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "index_test_support.h"
#include "platform/message_log.h"
#include "store/index_format.h"
#include "store/page_view.h"
#include "support/disk_faults.h"

namespace brivane {
namespace {

using namespace testing_index;
using testing_support::DiskFaults;

// Points child `child` of key k's root (an inner page) at `target`, with
// the page's checksum made right again: damage only the tree checks see.
void plant_child(const std::string& path, int k, std::uint32_t child, std::uint32_t target) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  std::uint8_t head[bvc::kHeaderBytes];
  f.read(reinterpret_cast<char*>(head), sizeof head);
  bvc::Header h;
  ASSERT_TRUE(bvc::decode_header(head, h));
  const bvc::Layout lay = bvc::Layout::make(h.page_size, h.key_length);
  std::string page(h.page_size, '\0');
  const std::streamoff at = static_cast<std::streamoff>(h.root[k - 1]) * h.page_size;
  f.seekg(at);
  f.read(page.data(), static_cast<std::streamsize>(page.size()));
  auto* bytes = reinterpret_cast<std::uint8_t*>(page.data());
  bvc::PageView v(bytes, lay);
  ASSERT_TRUE(v.is_inner()) << "the fixture's tree must be taller than one leaf";
  ASSERT_LT(child, v.count());
  v.set_child(child, target);
  bvc::seal_page(bytes, h.page_size);
  f.seekp(at);
  f.write(page.data(), static_cast<std::streamsize>(page.size()));
}

std::uint32_t page_count(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::uint8_t head[bvc::kHeaderBytes];
  f.read(reinterpret_cast<char*>(head), sizeof head);
  bvc::Header h;
  EXPECT_TRUE(bvc::decode_header(head, h));
  return h.page_count;
}

bool message_names(const std::string& what) {
  for (const auto& m : message_log())
    if (m.text.find(what) != std::string::npos) return true;
  return false;
}

std::string first_cmd(int k) { return "F\\" + std::to_string(k) + "\\" + std::to_string(kTable); }

using IndexStatusTest = TableWithCancelled;

// A child pointer past the end of the file, and one naming a page of the
// wrong level (the root itself, which loops), each under key 1's root.
TEST_F(IndexStatusTest, DamagedPageAnswersAsBefore) {
  const std::string pristine = [&] {
    std::ifstream f(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }();
  const std::uint32_t pages = page_count(path_);
  struct Case {
    const char* what;
    std::uint32_t target;
    const char* reason;  // what the rebuild message names
  };
  const Case cases[] = {
      {"child past the file's end", pages + 7, "page number out of range"},
      {"child zero", 0, "page number out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // Without a source: 29 for the command that meets the damage and
      // for the next (the file stays marked), no wrong answer.
      std::ofstream(path_, std::ios::binary | std::ios::trunc) << pristine;
      plant_child(path_, 1, 0, c.target);
      IndexEngine e;
      ASSERT_EQ(run(e, open_cmd(path_)).status, 0);  // opening reads no tree page
      EXPECT_EQ(run(e, first_cmd(1)).status, 29);
      EXPECT_EQ(run(e, insert_cmd(keys_for(3001))).status, 29);
    }
    {
      // With a source: rebuilt, the command answers as on a sound index,
      // and the rebuild's message carries the Status's own text.
      std::ofstream(path_, std::ios::binary | std::ios::trunc) << pristine;
      plant_child(path_, 1, 0, c.target);
      clear_message_log();
      IndexEngine e;
      e.set_rebuild_source(TableNo{kTable}, rf_.source());
      ASSERT_EQ(run(e, open_cmd(path_)).status, 0);
      const Outcome first = run(e, first_cmd(1));
      EXPECT_EQ(first.status, 0);
      EXPECT_EQ(first.record, 1);
      EXPECT_TRUE(message_names(c.reason));
      expect_matches(e, rf_);
      EXPECT_TRUE(index_sound(path_));
    }
  }
}

// The typed calls see the same statuses as the text commands.
TEST_F(IndexStatusTest, DamagedPageThroughTheTypedCalls) {
  plant_child(path_, 2, 0, page_count(path_) + 1);
  IndexEngine e;
  ASSERT_EQ(e.open(TableNo{kTable}, path_), IndexStatus::Ok);
  EXPECT_EQ(e.first({.table = TableNo{kTable}, .key = KeyNo{2}}).status, IndexStatus::Reorganise);
  int visits = 0;
  EXPECT_EQ(e.scan_prefix(
                {.table = TableNo{kTable}, .key = KeyNo{2}}, "43",
                [&](std::string_view, std::int32_t) { return ++visits > 0; }, [&] { visits = 0; }),
            IndexStatus::Reorganise);
}

// A page write refused half-way through a change: 30 for that command; the
// header it had flagged makes the next command rebuild from the records
// (or answer 29 without a source). Refusing the header write itself, the
// first write of a change, also answers 30 and leaves the index sound.
TEST_F(IndexStatusTest, RefusedPageWriteAnswers30AndIsRepaired) {
  struct Case {
    const char* what;
    std::uint64_t refused;  // which write of the change (1: the flagged header)
    bool source;
    std::int16_t next;  // the next command's status
  };
  const Case cases[] = {
      {"page write, with a source", 2, true, 0},
      {"page write, without a source", 2, false, 29},
      {"header write, with a source", 1, true, 0},
  };
  const std::string pristine = [&] {
    std::ifstream f(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << pristine;
    clear_message_log();
    IndexEngine e;
    if (c.source) e.set_rebuild_source(TableNo{kTable}, rf_.source());
    ASSERT_EQ(run(e, open_cmd(path_)).status, 0);
    {
      DiskFaults faults({DiskOp::Write});
      faults.only_under(path_);
      faults.fail_at(c.refused, EIO);
      EXPECT_EQ(run(e, insert_cmd(keys_for(3001))).status, 30);
      EXPECT_EQ(faults.failed(), 1u);
    }
    EXPECT_EQ(run(e, first_cmd(1)).status, c.next);
    if (c.next == 0) {
      expect_matches(e, rf_);
      EXPECT_TRUE(index_sound(path_));
    }
  }
}

}  // namespace
}  // namespace brivane
