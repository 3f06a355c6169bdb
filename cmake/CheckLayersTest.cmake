# The layer check against small trees: one that keeps to the layers passes,
# and each way of reaching across them fails it on its own.
# Run as: cmake -DCHECK=.../CheckLayers.cmake -DWORK=<scratch folder> -P CheckLayersTest.cmake

# Writes a tree of the files given as "path=line" pairs (one include each),
# beside headers every layer has, and runs the check on it.
function(check_tree name expect_ok)
  set(tree "${WORK}/${name}")
  file(REMOVE_RECURSE "${tree}")
  foreach(layer base platform model feeds ui res)
    file(WRITE "${tree}/${layer}/Own.h" "#pragma once\n")
  endforeach()
  file(WRITE "${tree}/res/resource.h" "#define X 1\n")
  file(WRITE "${tree}/tests/support/Helper.h" "#pragma once\n")
  foreach(entry ${ARGN})
    string(REGEX MATCH "^[^=]+" path "${entry}")
    string(REGEX REPLACE "^[^=]+=" "" line "${entry}")
    string(REPLACE "'" "\"" line "${line}")
    file(WRITE "${tree}/${path}" "${line}\nint x;\n")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE output)
  if(expect_ok AND NOT result EQUAL 0)
    message(SEND_ERROR "${name}: a tree within its layers failed the check:\n${output}")
  elseif(NOT expect_ok AND result EQUAL 0)
    message(SEND_ERROR "${name}: the check let it pass")
  else()
    message(STATUS "${name}: as it should")
  endif()
endfunction()

check_tree(within_layers TRUE
  "feeds/Fetch.cpp=#include 'model/Own.h'"
  "feeds/Beside.cpp=#include 'Own.h'"
  "feeds/Up.cpp=#include '../model/Own.h'"
  "feeds/System.cpp=#include <windows.h>"
  "feeds/Angle.cpp=#include <base/Own.h>"
  "model/sub/Deep.cpp=#include '../Own.h'"
  "platform/View.cpp=#  include   'base/Own.h'"
  "ui/Window.cpp=#include 'feeds/Own.h'"
  "ui/Res.cpp=#include 'res/resource.h'")
check_tree(dot_dot FALSE "feeds/Fetch.cpp=#include '../ui/Own.h'")
check_tree(dot_dot_inside FALSE "feeds/Fetch.cpp=#include 'sub/../../ui/Own.h'")
check_tree(angle_brackets FALSE "model/Thing.h=#include <ui/Own.h>")
check_tree(subfolder FALSE "feeds/sub/Deep.cpp=#include 'ui/Own.h'")
check_tree(other_extension FALSE "model/Thing.inl=#include 'feeds/Own.h'")
check_tree(no_extension FALSE "platform/Thing=#include 'model/Own.h'")
check_tree(base_reaches_up FALSE "base/Owner.h=#include 'platform/Own.h'")
check_tree(resources FALSE "feeds/Texts.cpp=#include 'resource.h'")
check_tree(tests_folder FALSE "model/Test.cpp=#include 'tests/support/Helper.h'")
check_tree(missing_header FALSE "model/Gen.cpp=#include 'ui/Generated.h'")
