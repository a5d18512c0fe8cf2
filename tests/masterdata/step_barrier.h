// Test helper: a barrier that two forked processes pass together, so that
// each step of a two-process test starts in both at the same instant (a
// check-then-write race then has both processes inside its window, instead
// of one process running ahead of the other).
#pragma once

#include <pthread.h>
#include <sys/mman.h>

namespace brivane::testing_support {

class StepBarrier {
 public:
  // Made before the fork: the barrier lives in memory the children share.
  explicit StepBarrier(unsigned parties) {
    void* m = mmap(nullptr, sizeof(pthread_barrier_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    barrier_ = static_cast<pthread_barrier_t*>(m);
    pthread_barrierattr_t attr;
    pthread_barrierattr_init(&attr);
    pthread_barrierattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_barrier_init(barrier_, &attr, parties);
    pthread_barrierattr_destroy(&attr);
  }
  ~StepBarrier() {
    pthread_barrier_destroy(barrier_);
    munmap(barrier_, sizeof(pthread_barrier_t));
  }
  StepBarrier(const StepBarrier&) = delete;
  StepBarrier& operator=(const StepBarrier&) = delete;

  void wait() { pthread_barrier_wait(barrier_); }

 private:
  pthread_barrier_t* barrier_;
};

}  // namespace brivane::testing_support
