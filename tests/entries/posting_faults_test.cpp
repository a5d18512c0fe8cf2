// Postings under disk faults injected through the disk door: short
// transfers change nothing, and a refused write at any point of a posting
// ends in a clear automation error, never a crash or another exception,
// and leaves the books as they were (the posting is one unit); once the
// disk is back the company takes entries again and every index
// file is sound (one that a refused write left unfinished is rebuilt by
// its next user). Both without and with durable units ("SINCRONIZAR"),
// which hold the record files' changes in memory and write them out at the
// end, where a refused sync counts as a refused write.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "entries/books_check.h"
#include "entries/posting_fixture.h"
#include "platform/file_paths.h"
#include "store/index_file.h"
#include "store/settings.h"
#include "support/disk_faults.h"
#include "store/write_unit.h"

namespace brivane {
namespace {

using testing_support::DiskFaults;
using testing_support::PostingFixture;

class PostingFaults : public PostingFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    PostingFixture::SetUp();
    if (GetParam()) GuardarAjuste("SINCRONIZAR", "Verdadero");
  }
  void TearDown() override {
    GuardarAjuste("SINCRONIZAR", "Falso");
    PostingFixture::TearDown();
  }
  // The calls that change the disk: writes and size changes, and syncs for
  // durable units.
  static std::set<DiskOp> changes() {
    if (GetParam()) return {DiskOp::Write, DiskOp::Resize, DiskOp::Sync};
    return {DiskOp::Write, DiskOp::Resize};
  }
  void entry() {
    apunte("4300001", 1, 121);
    apunte("7000001", 2, 100, "2");
    apunte("4770000", 2, 21);
    iva("F-9", "01", 100, 121);
  }
  std::size_t lines() {
    abrir();
    const std::size_t n = registros(tabla::kApuntes).size();
    cerrar();
    return n;
  }
  // Every index file under the data folder: its structure problems.
  std::vector<std::string> index_problems() const {
    std::vector<std::string> out;
    for (const auto& p : std::filesystem::recursive_directory_iterator(root_)) {
      const std::string path = p.path().string();
      if (path.size() < 4 || path.substr(path.size() - 4) != ".BVC") continue;
      for (const std::string& problem : integrity_check(path).problems) out.push_back(path + ": " + problem);
    }
    return out;
  }
};

TEST_P(PostingFaults, ShortTransfersChangeNothing) {
  {
    DiskFaults faults({DiskOp::Read, DiskOp::Write});
    faults.cap_transfers(5);
    entry();
    ASSERT_EQ(numero(grabar()), 0u);
    EXPECT_GT(faults.calls(), 0u);
  }
  abrir();
  EXPECT_EQ(registros(tabla::kApuntes).size(), 3u);
  EXPECT_EQ(registros(tabla::kIva).size(), 1u);
  EXPECT_TRUE(comprobar_libros(s().archivo_empresa).empty());
  cerrar();
  EXPECT_TRUE(index_problems().empty());
}

TEST_P(PostingFaults, EveryRefusedWriteEndsInAClearError) {
  // How many writes one posting makes.
  std::uint64_t writes = 0;
  {
    DiskFaults count(changes());
    entry();
    ASSERT_EQ(numero(grabar()), 0u);
    writes = count.calls();
  }
  ASSERT_GT(writes, 3u);
  std::uint64_t refused = 0;
  for (std::uint64_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE("write " + std::to_string(n));
    const std::size_t before = lines();
    std::uint32_t error = 0;
    {
      DiskFaults faults(changes());
      faults.fail_at(n, ENOSPC, /*sticky=*/true);
      entry();
      try {
        Variant r = e_->call("GrabarAsiento");
        // Success with a refused write is right only when the write was
        // the closing header of an index, which its next user rebuilds
        // from the records: every record was written by then.
        if (faults.failed() != 0) {
          const std::string& path = faults.first_failed_path();
          EXPECT_TRUE(path.size() > 4 && path.substr(path.size() - 4) == ".BVC")
              << "a refused write reported as success: " << path;
        }
      } catch (const AutomationError& e) {
        error = e.number();
        EXPECT_NE(error, 0u);
        ++refused;
      }
      cerrar_tablas(s(), false);
      limpiar_asiento(s());
    }
    // Whole or absent: a posting stopped by the error is taken back whole.
    // Only records refused one by one are reported as such ("the rest of
    // the entry was written") and kept; either way the totals agree with
    // the lines.
    const std::size_t after = lines();
    if (error == 0) {
      EXPECT_EQ(after, before + 3);
    } else if (error == kErrorBase + 50010) {
      EXPECT_LE(after, before + 3);  // a line, or the VAT record, is missing
    } else {
      EXPECT_EQ(after, before) << "error " << error;
    }
    abrir();
    for (const auto& p : comprobar_libros(s().archivo_empresa)) ADD_FAILURE() << p;
    cerrar();
    // With the disk back, the company takes entries again, and an index
    // that a refused write left unfinished has been rebuilt by then.
    entry();
    EXPECT_EQ(numero(grabar()), 0u);
    for (const auto& p : index_problems()) ADD_FAILURE() << p;
  }
  EXPECT_GT(refused, 0u);
}

INSTANTIATE_TEST_SUITE_P(Durability, PostingFaults, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Durable" : "Plain"; });

}  // namespace
}  // namespace brivane
