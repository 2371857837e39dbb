// The names of the files a file: device's jobs make.
#pragma once

#include <string>

namespace inkband::papp {

// "<id>-<name>.<ext>": the job name cut to letters, digits, '-', '_' and '.'
// after a letter or digit (anything else becomes '_') and to 64 bytes,
// "job" when nothing is left; attempt > 0 adds "-<attempt+1>" for a name
// already taken. No job name reaches a path.
[[nodiscard]] std::string OutputFileName(int jobId, const char *jobName,
                                         const std::string &extension, int attempt);

} // namespace inkband::papp
