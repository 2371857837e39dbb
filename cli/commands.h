// The subcommands of the inkband command. Each takes its arguments (without
// the program and command names) and returns the exit status.
#pragma once

#include <string>
#include <vector>

namespace inkband::cli {

int RunPrint(const std::vector<std::string> &args);
int RunConfigs(const std::vector<std::string> &args);
int RunInspect(const std::vector<std::string> &args);
int RunPreview(const std::vector<std::string> &args);
int RunDemo(const std::vector<std::string> &args);

extern const char kPrintHelp[];
extern const char kConfigsHelp[];
extern const char kInspectHelp[];
extern const char kPreviewHelp[];
extern const char kDemoHelp[];

} // namespace inkband::cli
