# The message-result check against small trees: the framework and comments
# pass, each way of writing the result elsewhere fails it on its own.
# Run as: cmake -DCHECK=.../CheckMsgResult.cmake -DWORK=<scratch folder> -P CheckMsgResultTest.cmake

# Writes a tree of the files given as "path=line" pairs and runs the check on it.
function(check_tree name expect_ok)
  set(tree "${WORK}/${name}")
  file(REMOVE_RECURSE "${tree}")
  file(WRITE "${tree}/ui/WindowBase.cpp" "SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, result);\n")
  foreach(entry ${ARGN})
    string(REGEX MATCH "^[^=]+" path "${entry}")
    string(REGEX REPLACE "^[^=]+=" "" line "${entry}")
    file(WRITE "${tree}/${path}" "int x;\n${line}\n")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE output)
  if(expect_ok AND NOT result EQUAL 0)
    message(SEND_ERROR "${name}: a tree that leaves the result to the framework failed the check:\n${output}")
  elseif(NOT expect_ok AND result EQUAL 0)
    message(SEND_ERROR "${name}: the check let it pass")
  else()
    message(STATUS "${name}: as it should")
  endif()
endfunction()

check_tree(framework_only TRUE
  "ui/WindowBase.h=// every other message through DWLP_MSGRESULT"
  "ui/SyncDlg.cpp=return AskToRemoveSites(hWnd, count); // not through DWLP_MSGRESULT"
  "ui/Other.cpp=int MY_DWLP_MSGRESULTS = 0;")
check_tree(handler_writes_it FALSE "ui/SyncDlg.cpp=SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, answer);")
check_tree(old_name FALSE "ui/Dlg.cpp=SetWindowLong(hDlg, DWL_MSGRESULT, answer);")
check_tree(cracker FALSE "ui/Dlg.cpp=SetDlgMsgResult(hDlg, WM_NOTIFY, TRUE);")
check_tree(subfolder FALSE "ui/sub/Deep.h=#define ANSWER(h, v) SetWindowLongPtrW(h, DWLP_MSGRESULT, v)")
check_tree(other_layer FALSE "platform/Shell.cpp=SetWindowLongPtrW(h,DWLP_MSGRESULT,1);")
check_tree(tests_folder FALSE "tests/dlg_test.cpp=SetWindowLongPtrW(h, DWLP_MSGRESULT, 1);")
check_tree(comment_after_code FALSE "ui/Dlg.cpp=SetWindowLongPtrW(h, DWLP_MSGRESULT, 1); // answered")
