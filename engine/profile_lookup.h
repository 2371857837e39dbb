// Profiles named by whoever submits a job (a CUPS job option, an IPP
// attribute) are looked up in fixed folders only: the name cannot lead to
// any other file.
#pragma once

#include <string>
#include <vector>

namespace inkband::engine {

// *path gets the real path of the file name (a relative path without "."
// or ".." parts, e.g. "ghostscript/default_cmyk.icc") in the first of the
// folders that holds it and in which it stays once links are followed.
// False with *error = "<name>: <why>" otherwise.
[[nodiscard]] bool FindProfileInFolders(const std::string &name,
                                        const std::vector<std::string> &folders, std::string *path,
                                        std::string *error);

} // namespace inkband::engine
