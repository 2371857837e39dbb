// Whether this test binary runs under a sanitizer: such builds run the same
// cases on smaller pages.
#pragma once

namespace inkband::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

} // namespace inkband::test
