// Files a user names, written so that a failure never costs what was there.
//
// A regular file (or a name that does not exist yet) is written to a
// temporary file in the target's folder and renamed over the target only by
// Commit; a symbolic link is followed, so the link stays and its target is
// replaced (or, for a link to a name that does not exist yet, created).
// Anything else (a device, a FIFO, a socket, standard output as
// "-") cannot be replaced by a rename: it is written in place, never
// truncated beforehand and never unlinked. An OutputFile destroyed without a
// successful Commit removes only its own temporary file.
//
// Every error names the file the user gave and the system's reason.
//
// The temporary files, and the folders a command made for its outputs, are
// also removed when a signal ends the process (RemoveTemporariesOnSignals).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace inkband::host {

class OutputFile {
public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  // "-" is standard output.
  [[nodiscard]] bool Open(const std::string &path, std::string *error);

  // The stream to write to; valid between Open and Commit.
  [[nodiscard]] std::FILE *Stream() const { return stream_; }
  // Writes all of bytes; false with *error set (and the file abandoned).
  [[nodiscard]] bool Write(std::span<const uint8_t> bytes, std::string *error);
  // Flushes and closes, keeping the temporary file for Commit, so that
  // several outputs can be finished first and put in place together.
  [[nodiscard]] bool Close(std::string *error);
  // Close (when still open), then renames the temporary file over the target.
  [[nodiscard]] bool Commit(std::string *error);
  // Drops what was written: the temporary file goes, a target written in
  // place is left as it is.
  void Abandon();

  [[nodiscard]] const std::string &Path() const { return path_; }
  [[nodiscard]] bool InPlace() const { return temp_.empty(); }

private:
  [[nodiscard]] bool Failed(const char *what, int err, std::string *error);

  std::string path_;           // as the user gave it
  std::string target_;         // what the rename replaces (the link's target for a link)
  std::string temp_;           // empty when written in place
  void *registered_ = nullptr; // the temporary's entry for the signal handler
  std::FILE *stream_ = nullptr;
  bool ownsStream_ = false; // false for standard output
  bool closed_ = false;     // Close succeeded, Commit not yet done
};

// A folder a command makes for what it writes (--planes DIR, demo -o DIR):
// made by Make when it does not exist yet, and removed again, when still
// empty, unless Keep was called (the command succeeded) -- also when a
// signal ends the process. A folder that existed is used as it is and never
// removed.
class NewFolder {
public:
  NewFolder() = default;
  ~NewFolder();
  NewFolder(const NewFolder &) = delete;
  NewFolder &operator=(const NewFolder &) = delete;

  // False with *error set when path exists and is not a folder, or cannot
  // be made.
  [[nodiscard]] bool Make(const std::string &path, std::string *error);
  void Keep();

private:
  std::string path_;
  void *registered_ = nullptr; // set while the folder is ours to remove
};

// A file for reading and writing that has no name in any folder
// (O_TMPFILE, or a temporary file unlinked at once), for data that has to be
// read more than once, such as standard input. The descriptor, or -1 with
// *error naming the folder and the system's reason.
[[nodiscard]] int OpenUnnamedFile(const std::string &folder, std::string *error);

// Installs handlers for the signals that end a process (SIGHUP, SIGINT,
// SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ, SIGABRT; one the process ignores stays
// ignored): each removes every temporary file of an OutputFile not yet
// committed and every NewFolder not yet kept that is empty by then, and ends
// the process by the same signal. The handler only calls unlink and rmdir
// on names registered beforehand, which is safe in a signal handler.
void RemoveTemporariesOnSignals();

// Writes bytes to path through an OutputFile.
[[nodiscard]] bool WriteWholeFile(const std::string &path, std::span<const uint8_t> bytes,
                                  std::string *error);

// Checks standard output after a command has printed to it: flushes it and
// reports a failed write ("standard output: No space left on device").
[[nodiscard]] bool FlushStandardOutput(std::string *error);

} // namespace inkband::host
