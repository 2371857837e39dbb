// The filter's output: the printer stream to a file descriptor (standard
// output), buffered, with an optional recording of the current page so that
// its copies can be sent again without rendering it anew.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace inkband::filter {

// Writes wait for the descriptor in steps of at most 200 ms. Once *cancelled
// is set they go on while the reader takes the bytes, and give up (Error()
// "cancelled") after three steps without progress in all, so a job cancelled
// while its reader has stopped reading still ends within a second.
class StreamOutput {
public:
  explicit StreamOutput(int fd, const std::atomic<bool> *cancelled = nullptr);
  ~StreamOutput();
  StreamOutput(const StreamOutput &) = delete;
  StreamOutput &operator=(const StreamOutput &) = delete;

  // False with Error() set when the descriptor refuses the bytes.
  [[nodiscard]] bool Write(std::span<const uint8_t> bytes);
  [[nodiscard]] bool Flush();

  // From now on every byte written is also kept in a temporary file (in
  // TMPDIR), until StopRecording.
  [[nodiscard]] bool StartRecording();
  // Sends the bytes kept since StartRecording once more.
  [[nodiscard]] bool Replay();
  void StopRecording();

  [[nodiscard]] const std::string &Error() const { return error_; }

private:
  bool Send(const uint8_t *bytes, size_t len);
  bool Fail(const char *what);

  bool WriteAll(int fd, const uint8_t *bytes, size_t len);

  int fd_;
  const std::atomic<bool> *cancelled_;
  static constexpr int kCancelledStalls = 3;
  int cancelledStalls_ = 0; // waits without progress since the cancel
  int recording_ = -1;      // descriptor of the page's temporary file, or -1
  std::vector<uint8_t> buffer_;
  std::string error_;
};

} // namespace inkband::filter
