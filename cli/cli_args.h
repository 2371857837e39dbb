// A small command-line parser: options with and without values ("--name
// value", "--name=value", "-o value"), and positional arguments.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace inkband::cli {

struct OptionSpec {
  std::string name; // "--mode", or "-o"
  bool takesValue = false;
  std::string alias; // another spelling, e.g. "--output" for "-o"
};

struct ParsedArgs {
  std::map<std::string, std::string> values; // by OptionSpec::name; "" for flags
  std::vector<std::string> positional;

  [[nodiscard]] bool Has(const std::string &name) const { return values.count(name) != 0; }
  [[nodiscard]] std::optional<std::string> Get(const std::string &name) const;
};

// Parses args (without the program and command names). False with *error
// set for an unknown option or a missing value. "--" ends the options.
[[nodiscard]] bool ParseArgs(const std::vector<std::string> &args,
                             const std::vector<OptionSpec> &specs, ParsedArgs *out,
                             std::string *error);

} // namespace inkband::cli
