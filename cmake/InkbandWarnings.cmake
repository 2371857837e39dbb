# Warnings are set per target, never for the whole build, so a project that
# adds inkband as a subdirectory keeps its own. INKBAND_WERROR (off by
# default, on in the presets and CI) makes them errors.
function(inkband_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
    $<$<BOOL:${INKBAND_WERROR}>:-Werror>)
endfunction()
