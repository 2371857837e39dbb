// A fixed set of threads that run the parts of one piece of work at a time:
// Run(tasks, fn) calls fn(task, worker) for every task 0..tasks-1, spread
// over the workers (the calling thread is worker 0), and returns when all
// are done. Which worker runs which task varies; callers make each task's
// result depend on the task alone. Run calls from several threads take turns.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace inkband::engine {

class WorkerPool {
public:
  explicit WorkerPool(int threads); // at least 1
  ~WorkerPool();
  WorkerPool(const WorkerPool &) = delete;
  WorkerPool &operator=(const WorkerPool &) = delete;

  [[nodiscard]] int Size() const { return static_cast<int>(threads_.size()) + 1; }
  void Run(int tasks, const std::function<void(int task, int worker)> &fn);

private:
  void Work(int worker);
  void Take(int worker);

  std::vector<std::thread> threads_;
  std::mutex runMutex_; // one Run at a time
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(int, int)> *fn_ = nullptr;
  int tasks_ = 0;
  int next_ = 0;
  int unfinished_ = 0;
  uint64_t generation_ = 0;
  bool stop_ = false;
};

// The threads a setting asks for: 0 follows the machine (the CPUs this
// process may run on), anything else is taken as it is, within 1..256.
[[nodiscard]] int ThreadCountFor(int setting);

} // namespace inkband::engine
