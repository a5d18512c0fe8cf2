// Test helper: a creation racing a writer that holds the lock.
//
// race_against_lock() forks a child that runs `contend` (a creation of
// some record; its result is the child's exit code) as soon as this
// process holds the lock `take_lock` gives. While holding it, this process
// waits a moment, notes whether the child is still waiting, writes the
// same record itself (`write_first`) and only then commits and releases.
// A creation that looks for the record and adds it under that one lock
// waits, then finds the record and adds nothing; one that checks or writes
// outside the lock finishes at once and adds a second record.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "store/write_unit.h"

namespace brivane::testing_support {

// A plain unit begun on the company `code` of `folder`; a unit that cannot
// be begun fails the test.
inline std::unique_ptr<WriteUnit> begun_unit(const std::string& folder, const std::string& code) {
  auto unit = std::make_unique<WriteUnit>();
  const Status begun = unit->begin(folder, code, /*durable=*/false);
  EXPECT_TRUE(begun.ok()) << begun.ToString();
  return unit;
}

struct LockRace {
  bool waited = false;   // the child was still running while the lock was held
  int exit_code = -1;    // the child's exit code (-1: it did not exit normally)
};

inline LockRace race_against_lock(const std::function<std::unique_ptr<WriteUnit>()>& take_lock,
                                  const std::function<void()>& write_first,
                                  const std::function<int()>& contend) {
  int go[2];
  EXPECT_EQ(::pipe(go), 0);
  const pid_t kid = ::fork();
  if (kid == 0) {
    ::close(go[1]);
    char c = 0;
    const bool started = ::read(go[0], &c, 1) == 1;
    ::_exit(started ? contend() : 3);
  }
  ::close(go[0]);
  LockRace race;
  int status = 0;
  bool reaped = false;
  {
    std::unique_ptr<WriteUnit> unit = take_lock();
    EXPECT_EQ(::write(go[1], "x", 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const pid_t done = ::waitpid(kid, &status, WNOHANG);
    race.waited = done == 0;
    reaped = done == kid;
    write_first();
    const Status committed = unit->commit();
    EXPECT_TRUE(committed.ok()) << committed.ToString();
  }
  ::close(go[1]);
  if (!reaped) ::waitpid(kid, &status, 0);
  if (WIFEXITED(status)) race.exit_code = WEXITSTATUS(status);
  return race;
}

}  // namespace brivane::testing_support
