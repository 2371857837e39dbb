// Both public headers in C++, built with -Wold-style-cast -Werror: every
// macro a C++ host may use compiles without a C-style cast, and the status
// values keep their type and value.
#include <type_traits>

#include "inkband/inkband.h"
#include "inkband/inkband_config.h"

static_assert(std::is_same_v<decltype(INKBAND_STATUS_OK), StatusCode>);
static_assert(INKBAND_STATUS_OK == 0);
static_assert(INKBAND_STATUS_FAILED == -128);
static_assert(INKBAND_STATUS_OPEN_OK == 0x0106);
static_assert(INKBAND_STATUS_OPEN_FAILED == static_cast<StatusCode>(0x8106 - 0x10000));
static_assert(INKBAND_STATUS_OPEN_FAILED < 0, "the sign bit marks failure");
static_assert(INKBAND_STATUS_REFUSED == -256);
static_assert(INKBAND_STATUS_NO_MEMORY == -108);
static_assert(INKBAND_MODE_FIRST == 239 && INKBAND_MODE_SECOND == 240);
static_assert(INKBAND_MAX_PLANES == INKBAND_CONFIG_MAX_PLANES);

int main() {
  const StatusCode codes[] = {INKBAND_STATUS_OK,      INKBAND_STATUS_FAILED,
                              INKBAND_STATUS_OPEN_OK, INKBAND_STATUS_OPEN_FAILED,
                              INKBAND_STATUS_REFUSED, INKBAND_STATUS_NO_MEMORY};
  int failures = 0;
  for (StatusCode code : codes)
    failures += code < 0;
  return failures == 4 ? 0 : 1;
}
