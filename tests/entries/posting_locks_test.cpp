// Waiting for a record lock while a posting holds its journal index change.
//
// A process that cancels a journal line locks the record and then waits
// for the journal index to take its keys out. A posting that holds the
// journal index (its lines join one held change) and then needs that same
// record's lock must finish its held change before it waits, or the two
// would wait for each other for ever.
//
// A posting's period totals are moved under the record lock of each total's
// field, which the package's other programs take for their own changes of
// that field.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "entries/posting_fixture.h"
#include "link/store_failures.h"
#include "support/stored_fields.h"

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
    raise_if_failed(BloquearRegistro(TableNo{tabla::kApuntes}, RecordNo{1}));
    if (::write(locked[1], "l", 1) != 1 || ::read(go[0], &b, 1) != 1) ::_exit(3);
    raise_if_failed(AnularRegistro(TableNo{tabla::kApuntes}, RecordNo{1}));
    raise_if_failed(DesbloquearRegistro(TableNo{tabla::kApuntes}, RecordNo{1}));
    cerrar();
    ::_exit(0);
  }
  char b = 0;
  ASSERT_EQ(::read(locked[0], &b, 1), 1);
  abrir();
  IndexEngine& engine = process_index_engine();
  engine.hold_changes();
  TableEntry& t = *value_or_raise(Tabla(TableNo{tabla::kApuntes}));
  prepare_slots(t.def, t.slots);
  *value_or_raise(Campo(TableNo{tabla::kApuntes}, FieldNo{t.def.position_of(2)})) = "5720001";
  ASSERT_EQ(value_or_raise(AltaRegistro(TableNo{tabla::kApuntes})), 3);  // the journal index change is held
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  ::usleep(100000);  // the child is now waiting for the journal index
  ::alarm(30);       // a deadlock ends the test instead of hanging it
  ASSERT_TRUE(BloquearRegistro(TableNo{tabla::kApuntes}, RecordNo{1}).ok());
  ::alarm(0);
  ASSERT_TRUE(DesbloquearRegistro(TableNo{tabla::kApuntes}, RecordNo{1}).ok());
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

// The account's period total is a read-modify-write of one 8-byte field of
// its chart record, made under that field's record lock. Another program
// that holds the same lock for its own read-modify-write of the field is
// waited for: both amounts end up in the total, neither write is lost.
//
// The other program is a child with a descriptor of its own on the chart's
// record file. It locks the field's byte range, reads the total and waits
// until the parent either has to wait for a lock (the retry rule's hook,
// run before the first sleep) or has finished its posting without waiting;
// then it writes its total plus kOther and unlocks.
TEST_F(PostingLocks, PeriodTotalWaitsForAnotherProgramsFieldLock) {
  apunte("4300001", 1, 100);
  apunte("7000001", 2, 100);
  ASSERT_FALSE(grabar());
  abrir();
  const std::int32_t r = buscar(tabla::kPlan, "4300001");
  ASSERT_GT(r, 0);
  const int q = value_or_raise(Tabla(TableNo{tabla::kPlan}))->def.position_of(12) + 3;  // debit, March
  const RangoBloqueo range = value_or_raise(RangoRegistro(TableNo{tabla::kPlan}, RecordNo{r}, FieldNo{q}, FieldNo{q}));
  ASSERT_EQ(range.longitud, 8u);
  ASSERT_EQ(testing_support::stored_number(TableNo{tabla::kPlan}, RecordNo{r}, FieldNo{q}), 100.0);
  const std::string chart = s().company_place().data_file("PLANC");
  cerrar();

  constexpr double kOther = 7, kPosted = 25;
  int locked[2], told[2];
  ASSERT_EQ(::pipe(locked), 0);
  ASSERT_EQ(::pipe(told), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(30);
    const int fd = ::open(chart.c_str(), O_RDWR);
    if (fd < 0) ::_exit(3);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(range.inicio);
    fl.l_len = static_cast<off_t>(range.longitud);
    if (::fcntl(fd, F_OFD_SETLKW, &fl) != 0) ::_exit(4);
    double total = 0;
    if (::pread(fd, &total, 8, fl.l_start) != 8) ::_exit(5);
    char parent = 0;
    if (::write(locked[1], "l", 1) != 1 || ::read(told[0], &parent, 1) != 1) ::_exit(6);
    ::usleep(50000);  // a parent that did not wait would write meanwhile
    total += kOther;
    if (::pwrite(fd, &total, 8, fl.l_start) != 8) ::_exit(7);
    fl.l_type = F_UNLCK;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) ::_exit(8);
    ::_exit(parent == 'w' ? 0 : 2);
  }

  // Tells the child once: 'w' when this process first has to wait.
  struct KeptPolicy {
    NumberedFiles& files = server_state().numbered_files;
    const RetryPolicy kept = files.retry_policy();
    ~KeptPolicy() { files.set_retry_policy(kept); }
  } restore;
  bool told_child = false;
  RetryPolicy policy = restore.kept;
  policy.before_wait = [&] {
    if (restore.kept.before_wait) restore.kept.before_wait();
    if (!told_child && ::write(told[1], "w", 1) == 1) told_child = true;
  };
  restore.files.set_retry_policy(policy);
  char b = 0;
  ASSERT_EQ(::read(locked[0], &b, 1), 1);
  apunte("4300001", 1, kPosted);
  apunte("7000001", 2, kPosted);
  ::alarm(30);  // a lock never released ends the test instead of hanging it
  const auto error = grabar();
  ::alarm(0);
  if (!told_child) {
    ASSERT_EQ(::write(told[1], "d", 1), 1);
  }
  int wstatus = 0;
  ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
  for (int fd : {locked[0], locked[1], told[0], told[1]}) ::close(fd);
  ASSERT_FALSE(error);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "2: the posting never waited for the field's lock";

  abrir();
  EXPECT_EQ(testing_support::stored_number(TableNo{tabla::kPlan}, RecordNo{r}, FieldNo{q}), 100 + kOther + kPosted);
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
    const std::string path = s().carpeta_empresa + name;
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
  }
}

}  // namespace
}  // namespace brivane
