// The tables a posting keeps open for the next one.
//
// A posting leaves its record files open (outside the table set and the
// numbered files) and the next posting takes them back after a look at
// the files under their names. What another program did meanwhile must be
// seen as a fresh opening sees it: a record file replaced under its name
// (a reorganisation writes a new file and renames it over the old one) is
// the new file, and one that grew is read and written at its size now.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "entries/books_check.h"
#include "entries/posting_fixture.h"
#include "link/store_failures.h"
#include "store/record_file.h"

namespace brivane {
namespace {

using testing_support::PostingFixture;
constexpr int kE = tabla::kApuntes, kP = tabla::kPlan;

class PostingKeptTables : public PostingFixture {
 protected:
  void post_sale(double amount) {
    apunte("4300001", 1, amount);
    apunte("7000001", 2, amount);
    ASSERT_EQ(numero(grabar()), 0u);
  }
  std::string file(const char* name) { return s().carpeta_empresa + name; }
};

// Between two postings another program replaces a record file with a copy
// of itself (another inode under the same name). The second posting writes
// into the file under the name: the kept one is the old, unlinked file.
TEST_F(PostingKeptTables, ARecordFileReplacedBetweenPostingsIsTheOneWritten) {
  for (const char* name : {"PLANC01.BVD", "EXTRA01.BVD"}) {
    SCOPED_TRACE(name);
    post_sale(100);
    // Kept, not open: whatever runs between operations finds the set closed.
    EXPECT_FALSE(TablaAbierta(TableNo{kP}));
    EXPECT_FALSE(TablaAbierta(TableNo{kE}));
    const std::string path = file(name);
    const std::string copy = path + ".new";
    std::filesystem::copy_file(path, copy);
    ASSERT_EQ(::rename(copy.c_str(), path.c_str()), 0);

    post_sale(100);
    abrir();
    const auto lines = registros(kE).size();
    const double debit = periodo(kP, buscar(kP, "4300001"), 12, 3);
    EXPECT_EQ(lines, name[0] == 'P' ? 4u : 8u);
    EXPECT_EQ(debit, name[0] == 'P' ? 200.0 : 400.0);
    EXPECT_TRUE(comprobar_libros(s().archivo_empresa).empty());
    cerrar();
  }
}

// A record file grown by another process between postings (a new account
// in the chart): the next posting takes the kept file at its size now, so
// it finds that record and moves its totals.
TEST_F(PostingKeptTables, ARecordFileGrownByAnotherProcessIsTakenAtItsSizeNow) {
  post_sale(100);
  struct stat before {};
  ASSERT_EQ(::stat(file("PLANC01.BVD").c_str(), &before), 0);
  // Another process posts a line on a new account: the chart grows.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    apunte("4300002", 1, 50);
    apunte("7000001", 2, 50);
    ::_exit(grabar() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  struct stat grown {};
  ASSERT_EQ(::stat(file("PLANC01.BVD").c_str(), &grown), 0);
  ASSERT_GT(grown.st_size, before.st_size);

  apunte("4300002", 1, 25);
  apunte("7000001", 2, 25);
  ASSERT_EQ(numero(grabar()), 0u);
  abrir();
  EXPECT_EQ(periodo(kP, buscar(kP, "4300002"), 12, 3), 75.0);
  EXPECT_EQ(periodo(kP, buscar(kP, "7000001"), 13, 3), -175.0);  // credits are stored negative
  EXPECT_TRUE(comprobar_libros(s().archivo_empresa).empty());
  cerrar();
}

}  // namespace
}  // namespace brivane
