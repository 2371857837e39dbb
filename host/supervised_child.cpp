// fork and exec (the exec reported through a pipe), poll-driven reading,
// and stopping by process group.
#include "host/supervised_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char **environ;

namespace inkband::host {
namespace {

using Clock = std::chrono::steady_clock;

// How often the child's address space is looked at while reading.
constexpr std::chrono::milliseconds kSampleInterval{100};
// The descriptors a child may have inherited, when close_range is missing.
constexpr int kMostDescriptors = 65536;

std::string SystemError(const char *what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// The program's path: argv[0] itself when it names a folder, else the
// first executable file of that name in PATH.
bool FindProgram(const std::string &name, std::string *path) {
  if (name.find('/') != std::string::npos) {
    *path = name;
    return true;
  }
  const char *search = std::getenv("PATH");
  std::string_view folders = search && *search ? search : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = folders.find(':');
    std::string folder(folders.substr(0, colon));
    const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      *path = candidate;
      return true;
    }
    if (colon == std::string_view::npos)
      return false;
    folders.remove_prefix(colon + 1);
  }
}

// A descriptor of at least 3, so that the child's dup2 onto 0, 1 and 2
// never lands on one it still needs (a host may run with them closed).
bool AboveStandard(int *fd) {
  if (*fd >= 3)
    return true;
  const int moved = fcntl(*fd, F_DUPFD_CLOEXEC, 3);
  close(*fd);
  *fd = moved;
  return moved >= 0;
}

bool MakePipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0)
    return false;
  if (!AboveStandard(&fds[0]) || !AboveStandard(&fds[1])) {
    if (fds[0] >= 0)
      close(fds[0]);
    if (fds[1] >= 0)
      close(fds[1]);
    return false;
  }
  return true;
}

void CloseFd(int *fd) {
  if (*fd >= 0)
    close(*fd);
  *fd = -1;
}

// Everything the child needs, made before fork: between fork and exec a
// child of a threaded process may only make system calls (the
// async-signal-safe ones of POSIX, and prctl, close_range and setrlimit,
// which are bare system calls too); it must not allocate or take a lock.
struct ChildPlan {
  const char *path = nullptr;
  char *const *argv = nullptr;
  int nullFd = -1;
  int outFd = -1;
  int errFd = -1;
  int statusFd = -1; // write: errno of a failed exec
  int mostFd = kMostDescriptors;
  bool limitMemory = false;
  rlimit memory{};
  sigset_t emptyMask{};
  struct sigaction defaultAction {};
};

[[noreturn]] void RunChild(const ChildPlan &plan) {
  setpgid(0, 0);
  sigprocmask(SIG_SETMASK, &plan.emptyMask, nullptr);
  // Ignored signals stay ignored across exec: a host that ignores SIGPIPE
  // or SIGTERM must not hand that on.
  for (int s = 1; s < NSIG; ++s)
    if (s != SIGKILL && s != SIGSTOP)
      sigaction(s, &plan.defaultAction, nullptr);
  // Dies with the thread that started it: a host that exits mid-job
  // leaves no child computing on.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (dup2(plan.nullFd, STDIN_FILENO) < 0 || dup2(plan.outFd, STDOUT_FILENO) < 0 ||
      dup2(plan.errFd, STDERR_FILENO) < 0)
    _exit(127);
  // No descriptor of the host (listening sockets, other jobs' pipes) goes
  // past exec; the status pipe closes there too, which tells the parent.
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
    for (int fd = 3; fd < plan.mostFd; ++fd)
      fcntl(fd, F_SETFD, FD_CLOEXEC);
  // Last before exec: the limit is lower than what this copy of the host
  // may already use, so nothing may allocate after it (a sanitizer's
  // interceptors would); the program runs under it from its first line.
  if (plan.limitMemory &&
      (setrlimit(RLIMIT_AS, &plan.memory) != 0 || setrlimit(RLIMIT_DATA, &plan.memory) != 0))
    _exit(127);
  execve(plan.path, plan.argv, environ);
  const int error = errno;
  (void)!write(plan.statusFd, &error, sizeof error);
  _exit(127);
}

} // namespace

std::string ChildExit::Describe() const {
  if (exited)
    return "exit status " + std::to_string(code);
  const char *name = strsignal(signal);
  return "signal " + std::to_string(signal) + (name ? std::string(" (") + name + ")" : "");
}

std::unique_ptr<SupervisedChild> SupervisedChild::Start(const std::vector<std::string> &argv,
                                                        const ChildLimits &limits,
                                                        std::string *error) {
  if (argv.empty() || argv[0].empty()) {
    *error = "no program to run";
    return nullptr;
  }
  std::string path;
  if (!FindProgram(argv[0], &path)) {
    *error = argv[0] + " is not installed (not found in PATH)";
    return nullptr;
  }
  std::vector<std::string> args = argv;
  std::vector<char *> argPointers;
  for (std::string &a : args)
    argPointers.push_back(a.data());
  argPointers.push_back(nullptr);

  int out[2] = {-1, -1}, err[2] = {-1, -1}, status[2] = {-1, -1};
  int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const auto closeAll = [&] {
    for (int *fd : {&out[0], &out[1], &err[0], &err[1], &status[0], &status[1], &nullFd})
      CloseFd(fd);
  };
  if (nullFd < 0 || !AboveStandard(&nullFd) || !MakePipe(out) || !MakePipe(err) ||
      !MakePipe(status)) {
    *error = SystemError("cannot make its pipes");
    closeAll();
    return nullptr;
  }

  ChildPlan plan;
  plan.path = path.c_str();
  plan.argv = argPointers.data();
  plan.nullFd = nullFd;
  plan.outFd = out[1];
  plan.errFd = err[1];
  plan.statusFd = status[1];
  plan.limitMemory = limits.memoryBytes > 0;
  plan.memory = {limits.memoryBytes, limits.memoryBytes};
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
    plan.mostFd = static_cast<int>(std::min<rlim_t>(files.rlim_cur, kMostDescriptors));
  sigemptyset(&plan.emptyMask);
  plan.defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&plan.defaultAction.sa_mask);

  const pid_t pid = fork();
  if (pid < 0) {
    *error = SystemError("cannot start a process");
    closeAll();
    return nullptr;
  }
  if (pid == 0)
    RunChild(plan);

  std::unique_ptr<SupervisedChild> child(new SupervisedChild());
  child->pid_ = pid;
  setpgid(pid, pid); // also here: whichever runs first, the group exists
  CloseFd(&out[1]);
  CloseFd(&err[1]);
  CloseFd(&status[1]);
  CloseFd(&nullFd);
  child->out_ = out[0];
  child->err_ = err[0];
  out[0] = err[0] = -1;
  fcntl(child->out_, F_SETFL, fcntl(child->out_, F_GETFL) | O_NONBLOCK);
  fcntl(child->err_, F_SETFL, fcntl(child->err_, F_GETFL) | O_NONBLOCK);

  // The status pipe closes at exec, or brings the reason it failed.
  int execError = 0;
  ssize_t n;
  while ((n = read(status[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  CloseFd(&status[0]);
  if (n == static_cast<ssize_t>(sizeof execError)) {
    child->Stop(std::chrono::milliseconds(0));
    *error = "cannot run " + path + ": " + std::strerror(execError);
    return nullptr;
  }
  return child;
}

SupervisedChild::~SupervisedChild() {
  Stop();
  CloseOutput();
}

void SupervisedChild::CloseOutput() {
  CloseFd(&out_);
  CloseFd(&err_);
}

void SupervisedChild::CollectErrorOutput() {
  char chunk[4096];
  while (err_ >= 0) {
    const ssize_t n = read(err_, chunk, sizeof chunk);
    if (n > 0) {
      errorTail_.append(chunk, static_cast<size_t>(n));
      if (errorTail_.size() > kErrorTailBytes)
        errorTail_.erase(0, errorTail_.size() - kErrorTailBytes);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      CloseFd(&err_);
    } else if (errno == EAGAIN) {
      break;
    }
  }
}

void SupervisedChild::SampleAddressSpace() {
  const Clock::time_point now = Clock::now();
  if (reaped_ || now - lastSample_ < kSampleInterval)
    return;
  lastSample_ = now;
  const std::string file = "/proc/" + std::to_string(pid_) + "/status";
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return;
  char text[4096];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0)
    return;
  text[n] = '\0';
  // VmPeak: the largest address space so far, in kB.
  if (const char *peak = std::strstr(text, "VmPeak:"))
    peakAddressSpace_ =
        std::max<uint64_t>(peakAddressSpace_, std::strtoull(peak + 7, nullptr, 10) * 1024);
}

bool SupervisedChild::Reap(bool block) {
  if (reaped_)
    return true;
  siginfo_t info{};
  int flags = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
  while (waitid(P_PID, static_cast<id_t>(pid_), &info, flags) != 0) {
    if (errno != EINTR)
      return false;
  }
  if (info.si_pid != pid_)
    return false; // still running
  // The group's other members go with it. The child is a zombie until
  // waitpid below, so its number (the group's) cannot have been reused.
  kill(-pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  exit_.exited = WIFEXITED(status);
  exit_.code = exit_.exited ? WEXITSTATUS(status) : -1;
  exit_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return true;
}

ReadStatus SupervisedChild::Read(void *buffer, size_t size, size_t *got,
                                 std::chrono::nanoseconds *budget,
                                 const std::function<bool()> &cancelled) {
  *got = 0;
  if (out_ < 0) {
    error_ = "its output is closed";
    return ReadStatus::Failed;
  }
  for (;;) {
    if (cancelled && cancelled())
      return ReadStatus::Cancelled;
    std::chrono::nanoseconds wait = kCancelCheckInterval;
    if (budget) {
      if (budget->count() <= 0)
        return ReadStatus::TimedOut;
      wait = std::min(wait, *budget);
    }
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    const int timeout = static_cast<int>(
        std::max<int64_t>(1, std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
    const Clock::time_point before = Clock::now();
    const int ready = poll(fds, err_ >= 0 ? 2 : 1, timeout);
    if (budget)
      *budget -= std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - before);
    SampleAddressSpace();
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      error_ = SystemError("cannot wait for its output");
      return ReadStatus::Failed;
    }
    if (err_ >= 0 && fds[1].revents != 0)
      CollectErrorOutput();
    if (fds[0].revents == 0)
      continue;
    const ssize_t n = read(out_, buffer, size);
    if (n > 0) {
      *got = static_cast<size_t>(n);
      return ReadStatus::Data;
    }
    if (n == 0)
      return ReadStatus::End;
    if (errno != EINTR && errno != EAGAIN) {
      error_ = SystemError("cannot read its output");
      return ReadStatus::Failed;
    }
  }
}

ChildExit SupervisedChild::Wait(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!Reap(false)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
      return Stop();
    if (err_ >= 0) {
      pollfd fd{err_, POLLIN, 0};
      poll(&fd, 1, static_cast<int>(std::min<int64_t>(left.count(), 20)));
      CollectErrorOutput();
    } else {
      const timespec step{0, 5 * 1000 * 1000};
      nanosleep(&step, nullptr);
    }
  }
  CollectErrorOutput(); // what it wrote last
  CloseOutput();
  return exit_;
}

ChildExit SupervisedChild::Stop(std::chrono::milliseconds grace) {
  if (reaped_)
    return exit_;
  CollectErrorOutput();
  // Closing its output first ends a child blocked on writing it.
  CloseFd(&out_);
  if (!Reap(false)) {
    exit_.stopped = true;
    kill(-pid_, SIGTERM);
    const Clock::time_point deadline = Clock::now() + grace;
    while (!Reap(false) && Clock::now() < deadline) {
      const timespec step{0, 5 * 1000 * 1000};
      nanosleep(&step, nullptr);
    }
    if (!reaped_) {
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL); // should its own group never have been made
      Reap(true);
    }
  }
  CollectErrorOutput();
  CloseOutput();
  return exit_;
}

} // namespace inkband::host
