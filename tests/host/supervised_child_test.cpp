// The supervised child: output, limits and inheritance set in the child, a
// cancel that ends it (and what it started) within a second, the time
// budget, and a child that never outlives the thread that started it.
#include "host/supervised_child.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace inkband::host {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::vector<std::string> Shell(const std::string &script) { return {"sh", "-c", script}; }

// Everything the child writes, until it closes its output.
std::string ReadAll(SupervisedChild &child) {
  std::string text;
  char buffer[256];
  size_t got = 0;
  while (child.Read(buffer, sizeof buffer, &got, nullptr, {}) == ReadStatus::Data)
    text.append(buffer, got);
  return text;
}

// A process that is gone, or a zombie nobody has reaped yet (PID 1 of a
// container need not reap): either way it runs no more.
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line))
    return true;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool EndsWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!Ended(pid)) {
    if (Clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(SupervisedChild, ReadsItsOutputAndHowItEnded) {
  std::string error;
  auto child = SupervisedChild::Start(Shell("printf 'one two'; echo oops >&2; exit 3"), {}, &error);
  ASSERT_TRUE(child) << error;
  EXPECT_EQ(ReadAll(*child), "one two");
  const ChildExit exit = child->Wait(5s);
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.code, 3);
  EXPECT_FALSE(exit.stopped);
  EXPECT_EQ(exit.Describe(), "exit status 3");
  EXPECT_NE(child->ErrorOutput().find("oops"), std::string::npos);
  EXPECT_FALSE(child->Running());
}

TEST(SupervisedChild, AProgramThatIsMissingIsNamed) {
  std::string error;
  EXPECT_FALSE(SupervisedChild::Start({"inkband-no-such-program"}, {}, &error));
  EXPECT_NE(error.find("inkband-no-such-program is not installed"), std::string::npos) << error;
  EXPECT_FALSE(SupervisedChild::Start({"/nonexistent/program"}, {}, &error));
  EXPECT_NE(error.find("cannot run /nonexistent/program"), std::string::npos) << error;
}

// The limit is on the child before its program runs: the shell reports it
// (in KiB), for the address space and the data segment alike.
TEST(SupervisedChild, TheMemoryLimitIsTheChilds) {
  std::string error;
  auto child = SupervisedChild::Start(Shell("ulimit -v; ulimit -d"), {uint64_t{256} << 20}, &error);
  ASSERT_TRUE(child) << error;
  EXPECT_EQ(ReadAll(*child), "262144\n262144\n");
  EXPECT_TRUE(child->Wait(5s).Succeeded());
  // And an allocation past it fails in the child.
  const std::string grow = "x=$(head -c 50000000 /dev/zero | tr '\\0' x); echo ${#x}";
  child = SupervisedChild::Start(Shell(grow), {}, &error);
  ASSERT_TRUE(child) << error;
  EXPECT_EQ(ReadAll(*child), "50000000\n");
  EXPECT_TRUE(child->Wait(30s).Succeeded());
  child = SupervisedChild::Start(Shell(grow), {uint64_t{32} << 20}, &error);
  ASSERT_TRUE(child) << error;
  EXPECT_EQ(ReadAll(*child), "");
  EXPECT_FALSE(child->Wait(30s).Succeeded());
}

// Neither the host's descriptors (a file it opened without close-on-exec)
// nor its ignored or blocked signals reach the child.
TEST(SupervisedChild, InheritsNoDescriptorNorIgnoredOrBlockedSignal) {
  const int fd = open("/dev/null", O_RDONLY); // no O_CLOEXEC
  ASSERT_GE(fd, 0);
  struct sigaction ignore {
  }, oldPipe{}, oldTerm{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &oldPipe);
  sigaction(SIGTERM, &ignore, &oldTerm);
  sigset_t usr1, oldMask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &oldMask);

  std::string error;
  auto child = SupervisedChild::Start(
      Shell("[ -e /proc/$$/fd/" + std::to_string(fd) +
            " ] && echo inherited || echo closed; exec grep -E '^Sig(Ign|Blk)' /proc/self/status"),
      {}, &error);
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGPIPE, &oldPipe, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  close(fd);
  ASSERT_TRUE(child) << error;
  EXPECT_EQ(ReadAll(*child), "closed\nSigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
  EXPECT_TRUE(child->Wait(5s).Succeeded());
}

// A cancel while the child computes: Read sees it at the next check, Stop
// ends the child and the process it started within a second, and reaps it.
TEST(SupervisedChild, ACancelEndsTheChildAndItsGroupWithinASecond) {
  std::string error;
  auto child = SupervisedChild::Start(Shell("sleep 600 & echo $!; wait"), {}, &error);
  ASSERT_TRUE(child) << error;
  char buffer[64];
  size_t got = 0;
  ASSERT_EQ(child->Read(buffer, sizeof buffer, &got, nullptr, {}), ReadStatus::Data);
  const pid_t helper = static_cast<pid_t>(std::stol(std::string(buffer, got)));
  const pid_t pid = child->Pid();

  const auto cancelAt = Clock::now() + 300ms;
  const auto cancelled = [&] { return Clock::now() >= cancelAt; };
  EXPECT_EQ(child->Read(buffer, sizeof buffer, &got, nullptr, cancelled), ReadStatus::Cancelled);
  const auto seen = Clock::now();
  const ChildExit exit = child->Stop();
  EXPECT_LT(Clock::now() - seen, 1s);
  EXPECT_TRUE(exit.stopped);
  EXPECT_FALSE(exit.exited);
  EXPECT_EQ(exit.signal, SIGTERM);
  EXPECT_TRUE(Ended(pid));
  EXPECT_TRUE(EndsWithin(helper, 1s));
  // Stopped once, stopped for good.
  EXPECT_EQ(child->Stop().signal, SIGTERM);
}

// A child that ignores SIGTERM is killed after the grace.
TEST(SupervisedChild, AChildThatIgnoresTheStopIsKilled) {
  std::string error;
  auto child =
      SupervisedChild::Start(Shell("trap '' TERM; echo ready; while :; do :; done"), {}, &error);
  ASSERT_TRUE(child) << error;
  char buffer[16];
  size_t got = 0;
  ASSERT_EQ(child->Read(buffer, sizeof buffer, &got, nullptr, {}), ReadStatus::Data);
  const ChildExit exit = child->Stop(100ms);
  EXPECT_EQ(exit.signal, SIGKILL);
  EXPECT_TRUE(Ended(child->Pid()));
}

// Only the time spent waiting for the child counts against the budget.
TEST(SupervisedChild, TheBudgetRunsOutWhileWaiting) {
  std::string error;
  auto child = SupervisedChild::Start(Shell("echo first; sleep 600"), {}, &error);
  ASSERT_TRUE(child) << error;
  char buffer[16];
  size_t got = 0;
  std::chrono::nanoseconds budget = 400ms;
  ASSERT_EQ(child->Read(buffer, sizeof buffer, &got, &budget, {}), ReadStatus::Data);
  EXPECT_GT(budget, 0ns);
  std::this_thread::sleep_for(500ms); // the host's own work: not the child's time
  EXPECT_EQ(child->Read(buffer, sizeof buffer, &got, &budget, {}), ReadStatus::TimedOut);
  EXPECT_LE(budget, 0ns);
  EXPECT_TRUE(child->Stop().stopped);
}

// The child dies with the thread that started it: a host that ends
// mid-job leaves nothing running.
TEST(SupervisedChild, TheChildDiesWithTheThreadThatStartedIt) {
  std::unique_ptr<SupervisedChild> child;
  std::string error;
  std::thread([&] { child = SupervisedChild::Start(Shell("exec sleep 600"), {}, &error); }).join();
  ASSERT_TRUE(child) << error;
  const ChildExit exit = child->Wait(2s);
  EXPECT_FALSE(exit.stopped);
  EXPECT_EQ(exit.signal, SIGKILL);
}

} // namespace
} // namespace inkband::host
