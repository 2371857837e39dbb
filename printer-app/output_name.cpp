// Output file names.
#include "output_name.h"

#include <cctype>

namespace inkband::papp {
namespace {

constexpr size_t kMaxNameBytes = 64;

} // namespace

std::string OutputFileName(int jobId, const char *jobName, const std::string &extension,
                           int attempt) {
  std::string name;
  for (const char *p = jobName ? jobName : ""; *p && name.size() < kMaxNameBytes; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // A dot only after a letter or digit: no "..", no hidden name.
    const bool kept =
        alnum || c == '-' || c == '_' ||
        (c == '.' && !name.empty() && std::isalnum(static_cast<unsigned char>(name.back())));
    if (kept)
      name.push_back(static_cast<char>(c));
    else if (name.empty() || name.back() != '_')
      name.push_back('_');
  }
  while (!name.empty() && (name.back() == '.' || name.back() == '_'))
    name.pop_back();
  if (name.empty())
    name = "job";
  // Built by appending (gcc 12 misreads the operator+ chain at -O2).
  std::string file = std::to_string(jobId);
  file.push_back('-');
  file.append(name);
  if (attempt > 0) {
    file.push_back('-');
    file.append(std::to_string(attempt + 1));
  }
  file.push_back('.');
  file.append(extension);
  return file;
}

} // namespace inkband::papp
