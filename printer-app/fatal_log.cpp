// Fatal lines in the log. What runs in a signal handler uses only
// async-signal-safe calls (open, write, close, clock_gettime) and formats the
// time by arithmetic.
#include "fatal_log.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>

#include "app_name.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define INKBAND_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define INKBAND_SANITIZED 1
#endif
#endif

namespace inkband::papp {
namespace {

// Written once before any thread starts, read by the handlers.
char g_logPath[4096] = "";

// A buffer that formats without allocating.
struct Line {
  char text[1024];
  size_t used = 0;

  void Put(const char *s) {
    while (*s && used + 1 < sizeof text)
      text[used++] = *s++;
  }
  void Number(long value, int width) {
    char digits[24];
    int n = 0;
    unsigned long v = value < 0 ? 0 : static_cast<unsigned long>(value);
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v && n < static_cast<int>(sizeof digits));
    while (n < width && n < static_cast<int>(sizeof digits))
      digits[n++] = '0';
    while (n > 0 && used + 1 < sizeof text)
      text[used++] = digits[--n];
  }
};

// "YYYY-MM-DDTHH:MM:SS.mmmZ" from the real-time clock, by the civil-date
// arithmetic of days since 1970 (gmtime is not async-signal-safe).
void PutTime(Line &line) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const long seconds = static_cast<long>(now.tv_sec);
  long days = seconds / 86400;
  const long inDay = seconds % 86400;
  days += 719468;
  const long era = days / 146097;
  const long doe = days - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long day = doy - (153 * mp + 2) / 5 + 1;
  const long month = mp < 10 ? mp + 3 : mp - 9;
  const long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  line.Number(year, 4);
  line.Put("-");
  line.Number(month, 2);
  line.Put("-");
  line.Number(day, 2);
  line.Put("T");
  line.Number(inDay / 3600, 2);
  line.Put(":");
  line.Number(inDay / 60 % 60, 2);
  line.Put(":");
  line.Number(inDay % 60, 2);
  line.Put(".");
  line.Number(now.tv_nsec / 1000000, 3);
  line.Put("Z");
}

void WriteAll(int fd, const char *data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// The line to the log file (opened for each line: PAPPL may have rotated it)
// and to standard error.
void Emit(const char *message) {
  if (g_logPath[0]) {
    Line line;
    line.Put("F [");
    PutTime(line);
    line.Put("] ");
    line.Put(message);
    line.Put("\n");
    const int fd = open(g_logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      WriteAll(fd, line.text, line.used);
      close(fd);
    }
  }
  Line err;
  err.Put(kAppName);
  err.Put(": ");
  err.Put(message);
  err.Put("\n");
  WriteAll(STDERR_FILENO, err.text, err.used);
}

// Set once std::terminate has written its line: the SIGABRT of its abort()
// adds nothing.
volatile sig_atomic_t g_terminating = 0;

[[noreturn]] void OnTerminate() {
  g_terminating = 1;
  Line line;
  line.Put("Stopped by an error nothing caught");
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception &e) {
      line.Put(": ");
      line.Put(e.what());
    } catch (...) {
      line.Put(" (not a std::exception)");
    }
  }
  line.Put(".");
  line.text[line.used] = '\0';
  Emit(line.text);
  std::abort();
}

#ifndef INKBAND_SANITIZED
void OnFatalSignal(int sig) {
  if (!(sig == SIGABRT && g_terminating)) {
    Line line;
    line.Put("Stopped by signal ");
    line.Number(sig, 1);
    line.Put(" (");
    line.Put(sig == SIGSEGV   ? "SIGSEGV, an invalid memory access"
             : sig == SIGBUS  ? "SIGBUS"
             : sig == SIGFPE  ? "SIGFPE"
             : sig == SIGILL  ? "SIGILL"
             : sig == SIGABRT ? "SIGABRT, an assertion or abort"
                              : "fatal");
    line.Put(").");
    line.text[line.used] = '\0';
    Emit(line.text);
  }
  // The default action (a core dump, the status a supervisor sees).
  signal(sig, SIG_DFL);
  raise(sig);
}
#endif

} // namespace

void SetFatalLogFile(const std::string &path) {
  if (path.empty() || path == "-" || path.size() >= sizeof g_logPath) {
    g_logPath[0] = '\0';
    return;
  }
  std::memcpy(g_logPath, path.c_str(), path.size() + 1);
}

void LogFatal(const std::string &message) { Emit(message.c_str()); }

void InstallFatalHandlers() {
  std::set_terminate(OnTerminate);
#ifndef INKBAND_SANITIZED
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
    sigaction(sig, &action, nullptr);
#endif
}

} // namespace inkband::papp
