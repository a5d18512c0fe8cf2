/*
 * Creates the session and throttle tables in an anonymous shared mapping and guards them with a
 * process-shared, robust mutex, which TablesLock holds for a scope. Zeroing the mapping leaves
 * every session key all zero and every address empty, the free state that the table users test
 * for.
 */
#include "service/shared_tables.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

namespace brivane::service {

SharedTables* make_shared_tables() {
  // Anonymous memory shared with the forked workers: no file is involved,
  // so this is not a call of the disk door.
  void* p = mmap(nullptr, sizeof(SharedTables), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    throw std::runtime_error(std::string("cannot map the shared session tables: ") + std::strerror(errno));
  }
  std::memset(p, 0, sizeof(SharedTables));
  auto* t = static_cast<SharedTables*>(p);
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  const int rc = pthread_mutex_init(&t->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("cannot make the shared tables' mutex");
  return t;
}

TablesLock::TablesLock(SharedTables& t) : t_(t) {
  const int rc = pthread_mutex_lock(&t_.mutex);
  // EOWNERDEAD still grants the lock; marking the mutex consistent keeps later lockers able to
  // take it.
  if (rc == EOWNERDEAD) pthread_mutex_consistent(&t_.mutex);
  else if (rc != 0) throw std::runtime_error("cannot lock the shared tables");
}

TablesLock::~TablesLock() { pthread_mutex_unlock(&t_.mutex); }

}  // namespace brivane::service
