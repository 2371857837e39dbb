// Profile names to files inside fixed folders.
#include "engine/profile_lookup.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string_view>

namespace inkband::engine {

// Resolves a submitted profile name to a real file in two stages. The name's text is checked part
// by part before the disk is touched, then folders are tried in order and the first match whose
// resolved path is still inside its resolved folder wins.
bool FindProfileInFolders(const std::string &name, const std::vector<std::string> &folders,
                          std::string *path, std::string *error) {
  bool plain = !name.empty() && name.front() != '/';
  // Running to start == size() gives "a/" an empty last part, which is refused.
  for (size_t start = 0; plain && start <= name.size();) {
    const size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part(name.data() + start, end - start);
    plain = !part.empty() && part != "." && part != "..";
    start = end + 1;
  }
  if (!plain) {
    *error = name + ": not a profile name (a file in the profile folders, without '.' or '..')";
    return false;
  }
  std::string where;
  for (const std::string &folder : folders) {
    where += (where.empty() ? "" : " or ") + folder;
    char realFolder[PATH_MAX], realFile[PATH_MAX];
    const std::string candidate = folder + "/" + name;
    if (!realpath(folder.c_str(), realFolder) || !realpath(candidate.c_str(), realFile))
      continue;
    // The closing slash stops /icc2/x from matching folder /icc.
    const std::string inside = std::string(realFolder) + "/";
    if (std::string_view(realFile).substr(0, inside.size()) == inside) {
      *path = realFile;
      return true;
    }
  }
  *error = name + ": no such profile in " + where;
  return false;
}

} // namespace inkband::engine
