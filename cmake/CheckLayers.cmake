# Fails when an object of a layer's library was compiled with a header of a
# layer it may not use (cmake/Layers.cmake has the table).
# It reads the headers from the dependency files the compiler wrote beside the
# objects (-MD), not from #include lines: whatever the compiler found, through
# "..." or <...>, a macro, ../ or any -I path, is what counts. A header counts
# by the folder it lies in once symbolic links are resolved (nlohmann's folder
# is reached through a link in the build folder); headers outside the tree are
# no layer's, and one in a folder of the tree that is no layer is the ui's
# alone. The file named in a failure is the object's source: a dependency
# file lists every header it reached, not which header included which.
# Run as: cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DOBJECTS=<file> [-DSTAMP=...] -P CheckLayers.cmake
# where OBJECTS sets LAYER_OBJECTS_<layer> to the objects of each layer's library.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)
if(NOT SOURCE_DIR OR NOT BINARY_DIR OR NOT OBJECTS)
  message(FATAL_ERROR "Run as: cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DOBJECTS=... -P CheckLayers.cmake")
endif()
include(${OBJECTS})
get_filename_component(root "${SOURCE_DIR}" REALPATH)
get_filename_component(build "${BINARY_DIR}" REALPATH)

# The layer of a real path: "" outside the tree, "other" for a file of the
# tree in no layer's folder.
function(layer_of path out)
  string(FIND "${path}" "${root}/" in_root)
  if(NOT in_root EQUAL 0)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  string(LENGTH "${root}/" length)
  string(SUBSTRING "${path}" ${length} -1 rel)
  string(REGEX MATCH "^[^/]+/" top "${rel}")
  string(REGEX REPLACE "/$" "" top "${top}")
  if(top IN_LIST LAYERS)
    set(${out} ${top} PARENT_SCOPE)
  else()
    set(${out} other PARENT_SCOPE)
  endif()
endfunction()

# The files a dependency file names, in order (the object's source first), as
# real paths. Make's syntax: "target: prerequisites", lines joined by "\",
# spaces in names written "\ ", "$" written "$$".
function(read_depfile depfile out)
  file(READ "${depfile}" text)
  string(REGEX REPLACE "\\\\\r?\n" " " text "${text}")
  string(REPLACE "\\ " "<space>" text "${text}")
  string(REPLACE "$$" "$" text "${text}")
  string(REGEX MATCHALL "[^ \t\r\n]+" tokens "${text}")
  set(paths "")
  foreach(token ${tokens})
    if(token MATCHES ":$")
      continue()
    endif()
    string(REPLACE "<space>" " " token "${token}")
    # The compiler ran in the build folder: a relative name is taken from there.
    get_filename_component(real "${token}" REALPATH BASE_DIR "${build}")
    list(APPEND paths "${real}")
  endforeach()
  set(${out} "${paths}" PARENT_SCOPE)
endfunction()

set(errors "")
foreach(layer ${LAYERS})
  if(LAYER_USES_${layer} STREQUAL "*")
    continue()
  endif()
  foreach(object ${LAYER_OBJECTS_${layer}})
    if(NOT EXISTS "${object}.d")
      string(APPEND errors "  ${object} (layer ${layer}) has no dependency file ${object}.d: its includes cannot be seen\n")
      continue()
    endif()
    read_depfile("${object}.d" paths)
    if(NOT paths)
      string(APPEND errors "  ${object}.d (layer ${layer}) names no files\n")
      continue()
    endif()
    list(GET paths 0 source)
    file(RELATIVE_PATH source_name "${root}" "${source}")
    foreach(path ${paths})
      layer_of("${path}" used)
      if(used STREQUAL "" OR used IN_LIST LAYER_USES_${layer})
        continue()
      endif()
      file(RELATIVE_PATH name "${root}" "${path}")
      if(used STREQUAL "other")
        set(refused "and no folder outside the layers")
      else()
        set(refused "not ${used}")
      endif()
      string(REPLACE ";" " " rule "${LAYER_USES_${layer}}")
      string(APPEND errors "  ${source_name} includes ${name}, itself or through a header: layer ${layer} may use ${rule}, ${refused}\n")
    endforeach()
  endforeach()
endforeach()
if(errors)
  message(FATAL_ERROR "Includes across layers that are not allowed (cmake/Layers.cmake):\n${errors}")
endif()
if(STAMP)
  file(WRITE ${STAMP} "ok\n")
endif()
