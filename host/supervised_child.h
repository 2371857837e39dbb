// A helper program run as a supervised child: its standard output is read
// with a time budget and a cancel check, its memory is limited, and it is
// always stopped and reaped. Hosts run Ghostscript this way for PDF and
// PostScript input, so that a document that makes it compute for hours,
// allocate without end or hang cannot take the host's job (or the machine)
// with it.
//
// The child gets standard input from /dev/null, its own process group (so
// the helpers it starts are stopped with it), default signal dispositions
// and an empty signal mask, no file descriptor of the host but its three
// standard ones, and dies with the thread that started it (a host that
// exits or crashes leaves no child running). Linux only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace inkband::host {

struct ChildLimits {
  // The child's address space and data segment (RLIMIT_AS, RLIMIT_DATA),
  // set in the child just before it execs: its allocations past this fail.
  // 0: no limit.
  uint64_t memoryBytes = 0;
};

// How the child ended.
struct ChildExit {
  bool exited = false; // true: exit status in code; false: ended by signal
  int code = -1;
  int signal = 0;
  bool stopped = false; // ended by Stop() (cancel, time limit) rather than on its own

  [[nodiscard]] bool Succeeded() const { return exited && code == 0; }
  // "exit status 1", "signal 11 (Segmentation fault)".
  [[nodiscard]] std::string Describe() const;
};

enum class ReadStatus {
  Data,      // bytes were read
  End,       // the child closed its output
  TimedOut,  // the time budget ran out first
  Cancelled, // the cancel check said so
  Failed,    // reading failed (the reason is in Error())
};

// While waiting, the cancel check runs at least this often.
inline constexpr std::chrono::milliseconds kCancelCheckInterval{100};
// Stop() gives the child this long after SIGTERM before SIGKILL.
inline constexpr std::chrono::milliseconds kStopGrace{300};
// The last bytes of the child's standard error that are kept.
inline constexpr size_t kErrorTailBytes = 8192;

class SupervisedChild {
public:
  // Starts argv[0] (searched in PATH when it holds no '/') with argv and the
  // host's environment. Null with *error set when it cannot run (not found,
  // not executable, no processes left).
  [[nodiscard]] static std::unique_ptr<SupervisedChild>
  Start(const std::vector<std::string> &argv, const ChildLimits &limits, std::string *error);

  // Stops the child if it still runs, and reaps it.
  ~SupervisedChild();
  SupervisedChild(const SupervisedChild &) = delete;
  SupervisedChild &operator=(const SupervisedChild &) = delete;

  // Reads up to `size` bytes of the child's standard output into buffer;
  // *got holds how many for Data. Waits at most *budget (null: no limit)
  // and takes the time spent waiting off it; `cancelled` (may be empty) is
  // asked every kCancelCheckInterval. Its standard error is collected
  // meanwhile, so it never blocks on that.
  [[nodiscard]] ReadStatus Read(void *buffer, size_t size, size_t *got,
                                std::chrono::nanoseconds *budget,
                                const std::function<bool()> &cancelled);

  // After its output ended: waits up to `timeout` for the child to exit on
  // its own (collecting its standard error), then stops it.
  ChildExit Wait(std::chrono::milliseconds timeout);

  // Ends the child now: SIGTERM to its process group, SIGKILL after
  // `grace`; always reaped. Calling it again returns the same result.
  ChildExit Stop(std::chrono::milliseconds grace = kStopGrace);

  [[nodiscard]] pid_t Pid() const { return pid_; }
  [[nodiscard]] bool Running() const { return !reaped_; }
  // The last kErrorTailBytes the child wrote on standard error.
  [[nodiscard]] const std::string &ErrorOutput() const { return errorTail_; }
  // The largest address space seen while reading (from /proc), 0 when
  // never seen.
  [[nodiscard]] uint64_t PeakAddressSpace() const { return peakAddressSpace_; }
  // Why the last Read failed.
  [[nodiscard]] const std::string &Error() const { return error_; }

private:
  SupervisedChild() = default;
  void CollectErrorOutput();
  void SampleAddressSpace();
  bool Reap(bool block);
  void CloseOutput();

  pid_t pid_ = -1;
  int out_ = -1; // its standard output
  int err_ = -1; // its standard error
  bool reaped_ = false;
  ChildExit exit_;
  std::string errorTail_;
  std::string error_;
  uint64_t peakAddressSpace_ = 0;
  std::chrono::steady_clock::time_point lastSample_{};
};

} // namespace inkband::host
