// Waiting for a record lock while a posting holds its journal index change.
//
// A process that cancels a journal line locks the record and then waits
// for the journal index to take its keys out. A posting that holds the
// journal index (its lines join one held change) and then needs that same
// record's lock must finish its held change before it waits, or the two
// would wait for each other for ever.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "entries/posting_fixture.h"

namespace brivane {
namespace {

using testing_support::PostingFixture;

class PostingLocks : public PostingFixture {};

TEST_F(PostingLocks, RecordLockWaitFinishesTheHeldIndexChangeFirst) {
  apunte("4300001", 1, 100);
  apunte("7000001", 2, 100);
  ASSERT_FALSE(grabar());

  int locked[2], go[2];
  ASSERT_EQ(::pipe(locked), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Locks line 1, then cancels it: the cancel waits for the journal
    // index while it keeps the record locked.
    char b = 0;
    abrir();
    BloquearRegistro(tabla::kApuntes, 1);
    if (::write(locked[1], "l", 1) != 1 || ::read(go[0], &b, 1) != 1) ::_exit(3);
    AnularRegistro(tabla::kApuntes, 1);
    DesbloquearRegistro(tabla::kApuntes, 1);
    cerrar();
    ::_exit(0);
  }
  char b = 0;
  ASSERT_EQ(::read(locked[0], &b, 1), 1);
  abrir();
  IndexEngine& engine = process_index_engine();
  engine.hold_changes();
  TableEntry& t = Tabla(tabla::kApuntes);
  prepare_slots(t.def, t.slots);
  Campo(tabla::kApuntes, t.def.position_of(2)) = "5720001";
  ASSERT_EQ(AltaRegistro(tabla::kApuntes), 3);  // the journal index change is held
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  ::usleep(100000);  // the child is now waiting for the journal index
  ::alarm(30);       // a deadlock ends the test instead of hanging it
  BloquearRegistro(tabla::kApuntes, 1);
  ::alarm(0);
  DesbloquearRegistro(tabla::kApuntes, 1);
  engine.release_changes();
  int wstatus = 0;
  ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  for (int fd : {locked[0], locked[1], go[0], go[1]}) ::close(fd);

  // The cancelled line left the index; the new one is in it.
  cerrar();
  abrir();
  server_state().index_command = "F\\1\\" + std::to_string(tabla::kApuntes);
  std::vector<std::int32_t> in_index;
  for (std::int16_t st = execute_index_command(); st == 0;) {
    in_index.push_back(server_state().index_record);
    server_state().index_command = "N\\" + std::to_string(tabla::kApuntes);
    st = execute_index_command();
  }
  std::sort(in_index.begin(), in_index.end());
  EXPECT_EQ(in_index, (std::vector<std::int32_t>{2, 3}));
}

// A posting ends with no share mode left on the company's files, though
// the account tables stay mapped for the next one: another program can
// open any of them exclusively.
TEST_F(PostingLocks, AfterAPostingTheBooksCanBeOpenedExclusively) {
  for (int i = 0; i < 2; ++i) {  // the second finds the tables filled, and maps them
    apunte("4300001", 1, 121);
    apunte("7000001", 2, 100);
    apunte("4770000", 2, 21);
    ASSERT_FALSE(grabar());
  }
  for (const char* name : {"PLANC01.BVD", "EXTRA01.BVD", "PLANC01.BVC", "EXTRA01.BVC", "Libros.BVT"}) {
    SCOPED_TRACE(name);
    const std::string path = server_state().carpeta_activa + name;
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
  }
}

}  // namespace
}  // namespace brivane
