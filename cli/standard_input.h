// Standard input as an image file: the readers open files by name and libtiff
// seeks, so what arrives on standard input is first spooled to a private
// temporary file, which the readers then open as /proc/self/fd/N.
#pragma once

#include <cstdint>
#include <string>

namespace inkband::cli {

// The most standard input may bring: 4 GiB, more than the largest page a job
// takes (8100 x 65535 pixels of 16-bit CMYK) in an uncompressed file.
inline constexpr uint64_t kMaxSpooledInput = uint64_t{4} << 30;

class SpooledInput {
public:
  SpooledInput() = default;
  ~SpooledInput();
  SpooledInput(const SpooledInput &) = delete;
  SpooledInput &operator=(const SpooledInput &) = delete;

  // Copies everything fd gives, up to its end, into a file without a name in
  // TMPDIR (else /tmp). False with *error set when reading or writing fails
  // or more than limit bytes arrive.
  [[nodiscard]] bool Spool(int fd, uint64_t limit, std::string *error);
  // The name the readers open ("/proc/self/fd/N"); valid after Spool.
  [[nodiscard]] const std::string &Path() const { return path_; }
  // The name another process opens it by ("/proc/PID/fd/N": a child has
  // none of this process's descriptors); valid after Spool.
  [[nodiscard]] std::string ChildPath() const;
  [[nodiscard]] uint64_t Size() const { return size_; }

private:
  int fd_ = -1;
  std::string path_;
  uint64_t size_ = 0;
};

// text with every mention of the spooled file's name replaced by "standard
// input", for messages of the readers.
[[nodiscard]] std::string AsStandardInput(std::string text, const std::string &spooledPath);

} // namespace inkband::cli
