// The server's state file and its job ids, safe against a kill at any
// moment.
//
// PAPPL 1.3.1's papplSystemSaveState (system-loadsave.c) writes the state
// file in place and reports no write error: a crash during a save left it
// cut short, and after the restart printers and settings were gone and job
// ids were handed out a second time. Here the state is written to a
// temporary file, checked to be whole, flushed to the disk and renamed over
// the old one (the folder flushed too), so the file is always the last
// whole state. A change is saved within a moment of being made, not at
// PAPPL's next idle turn. A job that was printing when the server was
// killed prints again after the restart.
//
// Job ids only grow, across crashes too: a ledger next to the state
// (<state>.jobids) holds, per printer id, the highest id that may have been
// handed out; it is raised (and flushed to the disk) before a job's id
// reaches a client, a block of ids at a time. At start every printer's next
// id is set above the ledger, the state and any job file in the spool
// folder.
#pragma once

#include <pappl/pappl.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace inkband::papp {

// Writes content to path through a temporary file in the same folder,
// flushed and renamed; false with *error set. Nothing that exists is
// changed on failure.
[[nodiscard]] bool WriteFileAtomically(const std::string &path, const std::string &content,
                                       std::string *error);

class StateStore {
public:
  StateStore(std::string statePath, std::string spoolDirectory);
  ~StateStore();
  StateStore(const StateStore &) = delete;
  StateStore &operator=(const StateStore &) = delete;

  // Before papplSystemRun: loads the state file, raises the job ids, and
  // installs the save and event callbacks and the saving thread.
  void Attach(pappl_system_t *system);
  // After papplSystemRun: the last save, the ledger's exact values.
  void Detach();

  // A new printer's next job id above everything its id ever had (a printer
  // id is used again after a crash lost the printer that had it).
  void RaiseNextJobId(pappl_printer_t *printer);

  // Saves now (pappl_save_cb_t with this as its data).
  static bool SaveCallback(pappl_system_t *system, void *store);

private:
  static void EventCallback(pappl_system_t *system, pappl_printer_t *printer, pappl_job_t *job,
                            pappl_event_t event, void *store);
  // Whether a save may wait: PAPPL's locks (see state_store.cpp).
  enum class When { WhenNoJobRuns, Now };
  bool Save(When when);
  // Asks the saving thread for a save.
  void RequestSave();
  void ReserveJobId(int printerId, int jobId);
  bool WriteLedgerLocked(std::string *error);
  void ReadLedger();
  void ScanSpool();
  void SaverLoop();

  const std::string statePath_;
  const std::string ledgerPath_;
  const std::string spoolDirectory_;
  pappl_system_t *system_ = nullptr;

  std::mutex saveMutex_; // one save at a time

  std::mutex ledgerMutex_;
  std::map<int, int> reserved_; // printer id -> highest id that may be out
  std::map<int, int> spoolMax_; // printer id -> highest job id of a spool file

  std::mutex saverMutex_;
  std::condition_variable saverWake_;
  bool saveWanted_ = false;
  bool stopping_ = false;
  std::thread saver_;
};

} // namespace inkband::papp
