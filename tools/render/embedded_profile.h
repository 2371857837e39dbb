// The ICC profile an image file embeds: a PNG's iCCP chunk or a TIFF's ICC
// profile tag (of its first image). PNM files hold none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace inkband::render {

// *profile gets the embedded profile's bytes, or stays empty when the file
// has none. False with *error = "<path>: <why>" when the file cannot be read.
// The bytes are as the file holds them: check them before use.
[[nodiscard]] bool ReadEmbeddedProfile(const std::string &path, std::vector<uint8_t> *profile,
                                       std::string *error);

} // namespace inkband::render
