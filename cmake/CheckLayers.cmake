# Fails when an include in src/ points up or sideways across layers. Each
# folder of src/ is one layer; a file may include its own layer and those
# below it, in this order:
#
#   core -> tables -> kernels -> output -> commands -> job -> api
#
# config/ (the companion library for hosts) may include tables/ and core/,
# and nothing of the module includes it.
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

# Outside src/, every folder with sources is a layer too. The libraries the
# hosts share come first, each on those before it; the hosts (cli/, filter/,
# printer-app/) stand side by side on them and include nothing of each
# other; tools/ holds programs only. Outside tests/, bench/ and fuzz/ (which
# may look inside the module), nothing includes the module's internals:
# hosts reach it through include/inkband/ only. An include without a folder
# names a file beside the one that includes it.
set(outer_layers stream engine host image cli filter printer-app tools)
set(outer_allowed_stream inkband stream)
set(outer_allowed_engine inkband engine)
set(outer_allowed_host inkband stream engine host)
set(outer_allowed_image inkband engine host image)
set(outer_allowed_cli inkband stream engine host image cli)
set(outer_allowed_filter inkband stream engine host image)
set(outer_allowed_printer-app inkband stream engine host image)
set(outer_allowed_tools inkband engine maskgen)
set(outer_free tests bench fuzz) # may include any layer
set(outer_other src include cmake docs scripts build .ci .git)

file(GLOB top_entries RELATIVE ${INKBAND_SOURCE_DIR} ${INKBAND_SOURCE_DIR}/*)
set(outer_count 0)
foreach(folder ${top_entries})
  if(NOT IS_DIRECTORY ${INKBAND_SOURCE_DIR}/${folder} OR folder IN_LIST outer_other
     OR folder MATCHES "^\\.")
    continue()
  endif()
  file(GLOB_RECURSE folder_sources ${INKBAND_SOURCE_DIR}/${folder}/*.h
    ${INKBAND_SOURCE_DIR}/${folder}/*.cpp ${INKBAND_SOURCE_DIR}/${folder}/*.c)
  if(NOT folder_sources)
    continue()
  endif()
  if(folder IN_LIST outer_free)
    continue()
  endif()
  if(NOT folder IN_LIST outer_layers)
    string(APPEND faults "\n  ${folder}/: a folder of sources that is no layer")
    continue()
  endif()
  foreach(source ${folder_sources})
    math(EXPR outer_count "${outer_count} + 1")
    file(RELATIVE_PATH shown ${INKBAND_SOURCE_DIR} ${source})
    get_filename_component(source_dir ${source} DIRECTORY)
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" target "${line}")
      if(NOT target MATCHES "/")
        if(NOT EXISTS ${source_dir}/${target})
          string(APPEND faults "\n  ${shown}: includes \"${target}\", which is not beside it")
        endif()
        continue()
      endif()
      string(REGEX MATCH "^[^/]+" target_layer "${target}")
      if(NOT target_layer IN_LIST outer_allowed_${folder})
        if(target_layer IN_LIST layers OR target_layer STREQUAL "config")
          string(APPEND faults "\n  ${shown}: includes the module's \"${target}\"")
        else()
          string(APPEND faults "\n  ${shown}: includes \"${target}\"")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes that cross the layers:${faults}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files of src/ and ${outer_count} outside it include only their own layer and those below")
