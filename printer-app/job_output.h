// Where a job's printer stream goes: its own output, opened when the job
// starts and closed when it ends, for the printer's device URI (see
// device_uri.h).
//
// PAPPL 1.3.1's finish_job() (job-process.c) clears the printer's
// processing job and unlocks it before it closes and frees the printer's
// device for file: URIs; a job started in between (by a client's
// _papplPrinterCheckJobs) is handed that device and writes through freed
// memory. So a job never writes through the device PAPPL hands it for
// file: and socket: URIs: the application's own schemes (device_schemes.h)
// give PAPPL a device that does no I/O, and the job writes to an output of
// its own here -- a file of its own in the folder, its own open of the
// character device, its own connection. Only usb: goes through PAPPL's
// device; the printer's turn (job_start_guard.h) starts a job only after
// the previous one's finish_job() has run, so that device is never one
// PAPPL is closing.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace inkband::papp {

class JobInkRecorder;

// Nothing here throws: a failure, out of memory included, is a false
// result with a reason.
class JobOutput {
public:
  virtual ~JobOutput() = default;
  // False when the printer refused the bytes (Error() says why); every later
  // write fails too.
  [[nodiscard]] bool Write(std::span<const uint8_t> bytes) noexcept;
  // Ends the output: a folder's file appears whole under its name now (or
  // not at all when nothing was written or a write failed); false when the
  // printer refused the end of the stream.
  [[nodiscard]] bool Finish() noexcept;
  // The printer-state-reasons a refusal stands for.
  [[nodiscard]] virtual pappl_preason_t Reasons() const { return PAPPL_PREASON_OTHER; }
  [[nodiscard]] const std::string &Error() const { return error_; }
  // Shown every piece the device took, in order (the job's ink count,
  // job_ink.h); null: none.
  void SetTap(JobInkRecorder *tap) { tap_ = tap; }

protected:
  virtual bool DoWrite(std::span<const uint8_t> bytes) = 0;
  virtual bool DoFinish() = 0;

  std::string error_;
  bool outOfMemory_ = false;

private:
  JobInkRecorder *tap_ = nullptr;
};

// The job's output on its printer's device (device: what PAPPL handed the
// raster callbacks, used for usb: only). Waits while the printer cannot be
// reached (a socket that refuses, a character device that is absent),
// until it can, the job is cancelled or the server stops. Null with *error
// set (a sentence for the job's state message).
[[nodiscard]] std::unique_ptr<JobOutput> OpenJobOutput(pappl_job_t *job, pappl_device_t *device,
                                                       std::string *error) noexcept;

} // namespace inkband::papp
