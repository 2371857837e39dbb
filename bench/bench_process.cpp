// Child processes for the benchmarks.
#include "bench_process.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace inkband::bench {

// Starts a program by fork and exec with its standard streams redirected, then collects its exit
// status; each pid from Spawn needs one Wait, as Run does, or the child stays a zombie.
void PinToTwo() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  CPU_SET(0, &cpus);
  CPU_SET(1, &cpus);
  sched_setaffinity(0, sizeof cpus, &cpus);
}

pid_t Spawn(const std::vector<std::string> &args, int in, bool pinned) {
  // Built before the fork, so the child allocates nothing; the pointers borrow from args.
  std::vector<char *> argv;
  for (const auto &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0)
    return pid;
  if (pinned)
    PinToTwo();
  const int null = open("/dev/null", O_RDWR);
  dup2(in >= 0 ? in : null, STDIN_FILENO);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  execvp(argv[0], argv.data());
  // Reached only when execvp fails: _exit skips the parent's exit handlers and buffered output,
  // and Wait returns 127.
  _exit(127);
}

int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR)
      return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Run(const std::vector<std::string> &args, bool pinned) {
  const pid_t pid = Spawn(args, -1, pinned);
  return pid < 0 ? -1 : Wait(pid);
}

} // namespace inkband::bench
