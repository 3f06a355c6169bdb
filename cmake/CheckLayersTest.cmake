# The layer check against small trees compiled by the real compiler: one that
# keeps to the layers passes, and each way of reaching across them fails it on
# its own, naming the header.
# Run as: cmake -DCHECK=.../CheckLayers.cmake -DCXX=<compiler> -DWORK=<scratch folder> -P CheckLayersTest.cmake
cmake_minimum_required(VERSION 3.20)

# Writes a tree of the files given as "path=text" (' for "), beside headers
# most layers have, compiles each .cpp into its layer's objects as the build
# does (the root on every include path, res/ on the ui's alone, -MD), and runs
# the check on them. EXPECT is the header a failure must name, "" for a tree
# that passes. FLAGS are more compiler options; DROP_DEPFILE deletes the
# dependency files after the compile.
function(check_tree name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "DROP_DEPFILE" "EXPECT" "FLAGS;FILES")
  set(tree "${WORK}/${name}")
  set(build "${tree}/build")
  file(REMOVE_RECURSE "${tree}" "${tree}-outside")
  # No net/: a layer of the table whose folder is missing.
  foreach(layer base platform model feeds sync ui res)
    file(WRITE "${tree}/${layer}/Own.h" "#pragma once\n")
  endforeach()
  file(WRITE "${tree}/feeds/sub/Deep.h" "#pragma once\n")
  file(WRITE "${tree}/ui/MainWindow.h" "#pragma once\n")
  file(WRITE "${tree}/ui/panes/Pane.h" "#pragma once\n")
  file(WRITE "${tree}/res/resource.h" "#define IDS_X 1\n")
  file(WRITE "${tree}/res/Texts.h" "#define IDS_Y 2\n")
  file(WRITE "${tree}/tests/support/Helper.h" "#pragma once\n")
  # A header outside the tree reached through a link in the build folder, as
  # nlohmann's is.
  file(WRITE "${tree}-outside/json/Json.h" "#pragma once\n")
  file(MAKE_DIRECTORY "${build}/json-include")
  file(CREATE_LINK "${tree}-outside/json" "${build}/json-include/json" SYMBOLIC)
  set(objects "")
  foreach(entry ${arg_FILES})
    string(REGEX MATCH "^[^=]+" path "${entry}")
    string(REGEX REPLACE "^[^=]+=" "" text "${entry}")
    string(REPLACE "'" "\"" text "${text}")
    if(text MATCHES "^LINK:(.*)")
      file(CREATE_LINK "${CMAKE_MATCH_1}" "${tree}/${path}" SYMBOLIC)
      continue()
    endif()
    file(WRITE "${tree}/${path}" "${text}\n")
    if(NOT path MATCHES "\\.cpp$")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" layer "${path}")
    set(includes -I${tree} -I${build}/json-include)
    if(layer STREQUAL "ui")
      list(APPEND includes -I${tree}/res)
    endif()
    set(object "objects/${path}.obj")
    get_filename_component(object_dir "${build}/${object}" DIRECTORY)
    file(MAKE_DIRECTORY "${object_dir}")
    execute_process(COMMAND ${CXX} -std=gnu++17 ${includes} ${arg_FLAGS} -MD -MT ${object} -MF ${object}.d
                            -o ${object} -c ${tree}/${path}
                    WORKING_DIRECTORY "${build}" RESULT_VARIABLE result ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
      message(SEND_ERROR "${name}: ${path} did not compile:\n${output}")
      return()
    endif()
    if(arg_DROP_DEPFILE)
      file(REMOVE "${build}/${object}.d")
    endif()
    list(APPEND objects_${layer} "${build}/${object}")
    list(APPEND layers ${layer})
  endforeach()
  list(REMOVE_DUPLICATES layers)
  foreach(layer ${layers})
    string(APPEND objects "set(LAYER_OBJECTS_${layer} \"${objects_${layer}}\")\n")
  endforeach()
  file(WRITE "${build}/layer_objects.cmake" "${objects}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DBINARY_DIR=${build}
                          -DOBJECTS=${build}/layer_objects.cmake -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE output)
  if("${arg_EXPECT}" STREQUAL "" AND NOT result EQUAL 0)
    message(SEND_ERROR "${name}: a tree within its layers failed the check:\n${output}")
  elseif(NOT "${arg_EXPECT}" STREQUAL "" AND result EQUAL 0)
    message(SEND_ERROR "${name}: the check let it pass")
  elseif(NOT "${arg_EXPECT}" STREQUAL "" AND NOT output MATCHES "${arg_EXPECT}")
    message(SEND_ERROR "${name}: the check failed without naming \"${arg_EXPECT}\":\n${output}")
  else()
    message(STATUS "${name}: as it should")
  endif()
endfunction()

check_tree(within_layers FILES
  "feeds/Fetch.cpp=#include 'model/Own.h'"
  "feeds/Beside.cpp=#include 'Own.h'"
  "feeds/Up.cpp=#include '../model/Own.h'"
  "feeds/System.cpp=#include <windows.h>"
  "feeds/Angle.cpp=#include <base/Own.h>"
  "feeds/Json.cpp=#include <json/Json.h>"
  "model/sub/Deep.cpp=#include '../Own.h'"
  "platform/View.cpp=#  include   'base/Own.h'"
  "ui/Window.cpp=#include 'feeds/Own.h'\n#include 'tests/support/Helper.h'"
  "ui/Texts.cpp=#include 'resource.h'\n#include 'res/Texts.h'")
check_tree(net_when_it_comes FILES
  "net/Own.h=#pragma once"
  "net/Socket.cpp=#include 'base/Own.h'\n#include 'Own.h'"
  "feeds/Fetch.cpp=#include 'net/Own.h'")

# Each form of reaching a header the layer may not use.
set(rule "layer feeds may use base model net feeds, not ui")
check_tree(plain EXPECT "feeds/Fetch.cpp includes ui/Own.h.*${rule}"
  FILES "feeds/Fetch.cpp=#include 'ui/Own.h'")
check_tree(dot_dot EXPECT "feeds/Fetch.cpp includes ui/Own.h.*${rule}"
  FILES "feeds/Fetch.cpp=#include '../ui/Own.h'")
check_tree(dot_dot_inside EXPECT "includes ui/Own.h"
  FILES "feeds/Fetch.cpp=#include 'sub/../../ui/Own.h'")
check_tree(angle_brackets EXPECT "includes ui/Own.h"
  FILES "model/Thing.cpp=#include <ui/Own.h>")
check_tree(macro EXPECT "includes ui/MainWindow.h"
  FILES "feeds/Fetch.cpp=#define HEADER 'ui/MainWindow.h'\n#include HEADER")
check_tree(include_path EXPECT "includes ui/MainWindow.h" FLAGS -I${WORK}/include_path/ui
  FILES "feeds/Fetch.cpp=#include 'MainWindow.h'")
check_tree(linked_folder EXPECT "includes ui/Own.h"
  FILES "base/linked=LINK:../ui" "feeds/Fetch.cpp=#include 'base/linked/Own.h'")
check_tree(subfolder_header EXPECT "includes ui/panes/Pane.h"
  FILES "feeds/Fetch.cpp=#include 'ui/panes/Pane.h'")
check_tree(subfolder_source EXPECT "feeds/sub/Deep.cpp includes ui/Own.h"
  FILES "feeds/sub/Deep.cpp=#include 'ui/Own.h'")
check_tree(through_header EXPECT "model/Thing.cpp includes feeds/Own.h"
  FILES "model/Thing.inl=#include 'feeds/Own.h'" "model/Thing.cpp=#include 'Thing.inl'")
check_tree(base_reaches_up EXPECT "includes platform/Own.h.*layer base may use base, not platform"
  FILES "base/Owner.cpp=#include 'platform/Own.h'")
check_tree(resource_ids EXPECT "includes res/resource.h.*not res"
  FILES "feeds/Texts.cpp=#include 'res/resource.h'")
check_tree(other_resource EXPECT "includes res/Texts.h.*not res"
  FILES "sync/Texts.cpp=#include 'res/Texts.h'")
check_tree(tests_folder EXPECT "includes tests/support/Helper.h.*no folder outside the layers"
  FILES "model/Test.cpp=#include 'tests/support/Helper.h'")
check_tree(net_below_it EXPECT "includes net/Own.h.*layer model may use base model, not net"
  FILES "net/Own.h=#pragma once" "model/Thing.cpp=#include 'net/Own.h'")
check_tree(net_reaches_up EXPECT "includes feeds/Own.h.*layer net may use base net, not feeds"
  FILES "net/Socket.cpp=#include 'feeds/Own.h'")
# Without its dependency file an object's includes are unseen: that fails too.
check_tree(no_depfile EXPECT "feeds/Fetch.cpp.obj .*has no dependency file" DROP_DEPFILE
  FILES "feeds/Fetch.cpp=#include 'model/Own.h'")
