// The guard over PAPPL's job threads.
#include "job_start_guard.h"

#include <dlfcn.h>
#include <pappl/pappl.h>

#include <mutex>
#include <set>

namespace inkband::papp {
namespace {

using ProcessFn = void *(*)(pappl_job_t *);

ProcessFn PapplProcess() {
  static const ProcessFn fn = reinterpret_cast<ProcessFn>(dlsym(RTLD_NEXT, "_papplJobProcess"));
  return fn;
}

// Never destroyed: job threads may still run while the process exits.
std::mutex &g_mutex = *new std::mutex;
std::set<pappl_job_t *> &g_printing = *new std::set<pappl_job_t *>; // jobs a thread prints now

} // namespace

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
  {
    std::lock_guard lock(papp::g_mutex);
    if (papp::g_printing.count(job) || papplJobGetState(job) != IPP_JSTATE_PENDING ||
        !papplJobGetFilename(job)) {
      papplLogJob(job, PAPPL_LOGLEVEL_DEBUG,
                  "A second thread for this job ends without printing it.");
      return nullptr;
    }
    try {
      papp::g_printing.insert(job);
    } catch (...) {
      // Out of memory: print unguarded rather than not at all.
      return pappl(job);
    }
  }
  void *result = pappl(job);
  std::lock_guard lock(papp::g_mutex);
  papp::g_printing.erase(job);
  return result;
}
