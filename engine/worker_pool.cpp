// The worker threads: tasks are handed out one at a time under the lock;
// the work per task (rows of a band, a plane) is large beside that.
#include "engine/worker_pool.h"

#include <sched.h>

#include <algorithm>

namespace inkband::engine {

// Run publishes a function and a task count under mutex_, raises generation_, wakes the threads
// and then takes tasks itself as worker 0. Each thread waits in Work for a new generation_ and
// draws task numbers in Take until none is left. Run returns once unfinished_ is 0.
WorkerPool::WorkerPool(int threads) {
  for (int w = 1; w < std::max(threads, 1); ++w)
    threads_.emplace_back([this, w] { Work(w); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread &t : threads_)
    t.join();
}

void WorkerPool::Take(int worker) {
  std::unique_lock lock(mutex_);
  while (next_ < tasks_) {
    const int task = next_++;
    const auto *fn = fn_;
    lock.unlock();
    (*fn)(task, worker);
    lock.lock();
    if (--unfinished_ == 0)
      done_.notify_all();
  }
}

void WorkerPool::Work(int worker) {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // Comparing generations means a notify sent before this wait is not lost.
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_)
        return;
      seen = generation_;
    }
    Take(worker);
  }
}

void WorkerPool::Run(int tasks, const std::function<void(int task, int worker)> &fn) {
  if (tasks <= 0)
    return;
  if (threads_.empty() || tasks == 1) {
    for (int t = 0; t < tasks; ++t)
      fn(t, 0);
    return;
  }
  // Held until the work is done, so fn must not call Run with several tasks on this pool.
  std::lock_guard run(runMutex_);
  {
    std::lock_guard lock(mutex_);
    fn_ = &fn;
    tasks_ = tasks;
    next_ = 0;
    unfinished_ = tasks;
    ++generation_;
  }
  wake_.notify_all();
  Take(0);
  std::unique_lock lock(mutex_);
  // Other workers may still be inside fn, which belongs to the caller.
  done_.wait(lock, [&] { return unfinished_ == 0; });
  fn_ = nullptr;
  tasks_ = 0;
}

int ThreadCountFor(int setting) {
  if (setting > 0)
    return std::min(setting, 256);
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0)
    return std::clamp(CPU_COUNT(&cpus), 1, 256);
  // hardware_concurrency may return 0, which becomes 1.
  return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 256);
}

} // namespace inkband::engine
