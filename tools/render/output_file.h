// Files a user names, written so that a failure never costs what was there.
//
// A regular file (or a name that does not exist yet) is written to a
// temporary file in the target's folder and renamed over the target only by
// Commit; a symbolic link is followed, so the link stays and its target is
// replaced. Anything else (a device, a FIFO, a socket, standard output as
// "-") cannot be replaced by a rename: it is written in place, never
// truncated beforehand and never unlinked. An OutputFile destroyed without a
// successful Commit removes only its own temporary file.
//
// Every error names the file the user gave and the system's reason.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace inkband::render {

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

  std::string path_;   // as the user gave it
  std::string target_; // what the rename replaces (the link's target for a link)
  std::string temp_;   // empty when written in place
  std::FILE *stream_ = nullptr;
  bool ownsStream_ = false; // false for standard output
  bool closed_ = false;     // Close succeeded, Commit not yet done
};

// Writes bytes to path through an OutputFile.
[[nodiscard]] bool WriteWholeFile(const std::string &path, std::span<const uint8_t> bytes,
                                  std::string *error);

// Checks standard output after a command has printed to it: flushes it and
// reports a failed write ("standard output: No space left on device").
[[nodiscard]] bool FlushStandardOutput(std::string *error);

} // namespace inkband::render
