// The guard over PAPPL's job threads, and the printers' turns.
#include "job_start_guard.h"

#include <dlfcn.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

namespace inkband::papp {
namespace {

using ProcessFn = void *(*)(pappl_job_t *);

ProcessFn PapplProcess() {
  static const ProcessFn fn = reinterpret_cast<ProcessFn>(dlsym(RTLD_NEXT, "_papplJobProcess"));
  return fn;
}

// Never destroyed: PAPPL's detached job threads may outlive main().
std::mutex &g_mutex = *new std::mutex;
std::set<pappl_job_t *> &g_printing = *new std::set<pappl_job_t *>; // jobs a thread prints now

std::shared_ptr<std::mutex> TurnOf(pappl_printer_t *printer) {
  // A deleted printer's entry stays: a few bytes, and harmless should a new
  // printer get its address.
  static auto *turnsMutex = new std::mutex;
  static auto *turns = new std::map<pappl_printer_t *, std::shared_ptr<std::mutex>>;
  std::lock_guard lock(*turnsMutex);
  std::shared_ptr<std::mutex> &turn = (*turns)[printer];
  if (!turn)
    turn = std::make_shared<std::mutex>();
  return turn;
}

} // namespace

PrinterTurn PrinterTurn::Try(pappl_printer_t *printer) {
  PrinterTurn turn;
  turn.mutex_ = TurnOf(printer);
  turn.lock_ = std::unique_lock(*turn.mutex_, std::try_to_lock);
  return turn;
}

bool JobStartGuardActive() {
  void *started = dlsym(RTLD_DEFAULT, "_papplJobProcess");
  void *pappl = reinterpret_cast<void *>(PapplProcess());
  return started && pappl && started != pappl;
}

} // namespace inkband::papp

extern "C" [[gnu::visibility("default")]] void *_papplJobProcess(pappl_job_t *job) {
  namespace papp = inkband::papp;
  const papp::ProcessFn pappl = papp::PapplProcess();
  if (!pappl || !job)
    return nullptr;
  try {
    {
      std::lock_guard lock(papp::g_mutex);
      if (papp::g_printing.count(job) || papplJobGetState(job) != IPP_JSTATE_PENDING ||
          !papplJobGetFilename(job)) {
        papplLogJob(job, PAPPL_LOGLEVEL_DEBUG,
                    "A second thread for this job ends without printing it.");
        return nullptr;
      }
      papp::g_printing.insert(job);
    }
    void *result = nullptr;
    {
      // The job may be cancelled (or held) while it waits: it is looked at
      // again every 50 ms, well before PAPPL could free it.
      papp::PrinterTurn turn = papp::PrinterTurn::Try(papplJobGetPrinter(job));
      while (!turn.Held() && papplJobGetState(job) == IPP_JSTATE_PENDING) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        turn = papp::PrinterTurn::Try(papplJobGetPrinter(job));
      }
      if (turn.Held() && papplJobGetState(job) == IPP_JSTATE_PENDING)
        result = pappl(job);
    }
    std::lock_guard lock(papp::g_mutex);
    papp::g_printing.erase(job);
    return result;
  } catch (...) {
    // Out of memory before PAPPL's own began: the job stays pending for
    // the next check.
    return nullptr;
  }
}
