# Fails when a file other than the window framework (ui/WindowBase.cpp) writes
# a dialog's message result itself: WindowBaseProc stores a handler's result in
# DWLP_MSGRESULT after the handler returns, so a handler that stores its own
# answer there and returns TRUE has it overwritten with that TRUE. A handler
# returns its answer instead.
# Every file under the source folders counts, in subfolders too; text after
# "//" on a line is a comment and does not.
# Run as: cmake -DSOURCE_DIR=... -DSTAMP=... -P CheckMsgResult.cmake
get_filename_component(root "${SOURCE_DIR}" ABSOLUTE)
set(errors "")
foreach(folder base platform model feeds sync ui tests bench)
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${root}/${folder}/*")
  foreach(f ${files})
    file(RELATIVE_PATH rel "${root}" "${f}")
    if(rel STREQUAL "ui/WindowBase.cpp")
      continue()
    endif()
    file(STRINGS "${f}" lines REGEX "MSGRESULT|SetDlgMsgResult")
    foreach(line ${lines})
      string(REGEX REPLACE "//.*" "" code "${line}")
      if(code MATCHES "(^|[^A-Za-z0-9_])(DWLP?_MSGRESULT|SetDlgMsgResult)([^A-Za-z0-9_]|$)")
        string(STRIP "${line}" shown)
        string(APPEND errors "  ${rel}: ${shown}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(errors)
  message(FATAL_ERROR "A dialog's result is written outside ui/WindowBase.cpp; return it from HandleMessage:\n${errors}")
endif()
if(STAMP)
  file(WRITE ${STAMP} "ok\n")
endif()
