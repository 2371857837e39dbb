// Defaults the filter and its generated PPD share.
#pragma once

namespace inkband::filter {

// The quality of a job that names none, by its name in the configuration
// contract; the PPD's default choice is its code.
inline constexpr const char *kDefaultQualityName = "normal";

} // namespace inkband::filter
