// The application's name: its log, state and socket files are named after it.
#pragma once

namespace inkband::papp {

inline constexpr const char *kAppName = "inkband-printer-app";

} // namespace inkband::papp
