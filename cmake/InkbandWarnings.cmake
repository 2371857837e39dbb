# Warnings are set per target, never for the whole build, so a project that
# adds inkband as a subdirectory keeps its own. INKBAND_WERROR (off by
# default, on in the presets and CI) makes them errors.
function(inkband_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
    $<$<BOOL:${INKBAND_WERROR}>:-Werror>)
endfunction()

# The module's targets also reject shadowed names and implicit narrowing:
# its arithmetic on sizes and pixel codes must say where it narrows. Clang's
# -Wconversion also turns on -Wsign-conversion, which gcc's does not; it is
# left off there so that both compilers hold the module to the same rules.
function(inkband_strict_warnings target)
  inkband_warnings(${target})
  target_compile_options(${target} PRIVATE -Wshadow -Wconversion
    $<$<CXX_COMPILER_ID:Clang,AppleClang>:-Wno-sign-conversion>)
endfunction()
