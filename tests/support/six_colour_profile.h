// A six-colour printer profile ('6CLR': C, M, Y, K, light cyan, light
// magenta) made with Little CMS from a CMYK printer profile, for tests. Its
// colour-to-device tables split the CMYK profile's cyan and magenta: light ink
// alone up to half of the dark ink, then handing over to dark; its
// device-to-colour table lays each light ink on its dark one at half strength.
// The split differs from the built-in separation's, so a page printed through
// it shows whether the light inks come from the profile.
#pragma once

#include <string>

namespace inkband::testing {

// Writes the profile (ICC version 4, Lab connection space, perceptual tables
// only, which every intent then uses) to path. False when Little CMS cannot
// open cmykProfile or make or save the profile.
[[nodiscard]] bool WriteSixColourProfile(const std::string &cmykProfile, const std::string &path);

} // namespace inkband::testing
