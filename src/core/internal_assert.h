// Internal assertions: facts the code relies on, checked in debug and test
// builds. A failed one traps at once (no I/O, no imported abort).
#pragma once

#if defined(INKBAND_INTERNAL_ASSERTS)
#define INKBAND_ASSERT(condition) ((condition) ? static_cast<void>(0) : __builtin_trap())
#else
#define INKBAND_ASSERT(condition) static_cast<void>(sizeof(condition))
#endif
