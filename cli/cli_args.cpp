// Command-line parsing.
#include "cli/cli_args.h"

namespace inkband::cli {

// Sorts arguments into option values and positionals in one pass and looks the values up
// afterwards. ParseArgs stores a value under the option's main name, so Get finds it whichever
// spelling was typed. A flag that was given yields an empty string, an absent option nullopt.
// Parsing stops at the first error and leaves in *out what it had stored until then.
std::optional<std::string> ParsedArgs::Get(const std::string &name) const {
  auto it = values.find(name);
  if (it == values.end())
    return std::nullopt;
  return it->second;
}

bool ParseArgs(const std::vector<std::string> &args, const std::vector<OptionSpec> &specs,
               ParsedArgs *out, std::string *error) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    // A lone "-" is too short to be an option and stays positional, so it can stand for standard
    // input.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      out->positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg, value;
    bool inlineValue = false;
    if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    const OptionSpec *option = nullptr;
    for (const OptionSpec &s : specs)
      if (s.name == name || (!s.alias.empty() && s.alias == name))
        option = &s;
    if (!option) {
      *error = "unknown option " + name;
      return false;
    }
    if (option->takesValue && !inlineValue) {
      if (i + 1 >= args.size()) {
        *error = "option " + name + " needs a value";
        return false;
      }
      // The next argument is taken as it is, even when it starts with a dash.
      value = args[++i];
    } else if (!option->takesValue && inlineValue) {
      *error = "option " + name + " takes no value";
      return false;
    }
    // Only options with values are refused twice; a repeated flag does no harm.
    if (option->takesValue && out->values.count(option->name) != 0) {
      *error = "option " + name + " given twice";
      return false;
    }
    out->values[option->name] = value;
  }
  return true;
}

} // namespace inkband::cli
