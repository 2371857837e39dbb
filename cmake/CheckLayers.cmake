# Fails when an include in src/ points up or sideways across layers. Each
# folder of src/ is one layer; a file may include its own layer and those
# below it, in this order:
#
#   core -> tables -> kernels -> output -> commands -> job -> api
#
# config/ (the companion library for hosts) may include tables/ and core/,
# and nothing of the module includes it. Hosts outside src/ (tools/, filter/,
# printer-app/) reach the module through include/ only.
#
#   cmake -DINKBAND_SOURCE_DIR=<repository> -P cmake/CheckLayers.cmake
cmake_minimum_required(VERSION 3.25)

set(layers core tables kernels output commands job api)
set(allowed_config core tables config)

file(GLOB_RECURSE sources RELATIVE ${INKBAND_SOURCE_DIR}/src
  ${INKBAND_SOURCE_DIR}/src/*.h ${INKBAND_SOURCE_DIR}/src/*.cpp ${INKBAND_SOURCE_DIR}/src/*.c)
set(faults "")
foreach(source ${sources})
  string(REGEX MATCH "^[^/]+" layer "${source}")
  if(NOT source MATCHES "/")
    continue()
  endif()
  if(layer STREQUAL "config")
    set(allowed ${allowed_config})
  else()
    list(FIND layers "${layer}" rank)
    if(rank LESS 0)
      string(APPEND faults "\n  src/${source}: folder '${layer}' is no layer")
      continue()
    endif()
    list(SUBLIST layers 0 ${rank} allowed)
    list(APPEND allowed ${layer})
  endif()
  file(STRINGS ${INKBAND_SOURCE_DIR}/src/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" target "${line}")
    if(target MATCHES "^inkband/")
      continue() # the public headers
    endif()
    string(REGEX MATCH "^[^/]+" target_layer "${target}")
    if(NOT target MATCHES "/" OR NOT target_layer IN_LIST allowed)
      string(APPEND faults "\n  src/${source}: includes \"${target}\"")
    endif()
  endforeach()
endforeach()

# The hosts include no header of the module's internals.
file(GLOB_RECURSE host_sources
  ${INKBAND_SOURCE_DIR}/tools/*.h ${INKBAND_SOURCE_DIR}/tools/*.cpp
  ${INKBAND_SOURCE_DIR}/filter/*.h ${INKBAND_SOURCE_DIR}/filter/*.cpp
  ${INKBAND_SOURCE_DIR}/printer-app/*.h ${INKBAND_SOURCE_DIR}/printer-app/*.cpp
  ${INKBAND_SOURCE_DIR}/printer-app/*.c)
foreach(source ${host_sources})
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" target "${line}")
    string(REGEX MATCH "^[^/]+" target_layer "${target}")
    if(target MATCHES "/" AND (target_layer IN_LIST layers OR target_layer STREQUAL "config"))
      file(RELATIVE_PATH shown ${INKBAND_SOURCE_DIR} ${source})
      string(APPEND faults "\n  ${shown}: includes the module's \"${target}\"")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes that cross the layers:${faults}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files of src/ include only their own layer and those below")
