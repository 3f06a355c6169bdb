# The tests and benchmarks: every tests/*_test.cpp is one GoogleTest program
# run under Wine; bench/*.cpp are programs that print figures.
enable_testing()
file(GLOB SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(test_support STATIC ${SUPPORT_SOURCES})
target_link_libraries(test_support PUBLIC rill_ui GTest::gtest)

file(GLOB TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
foreach(src ${TEST_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src} $<TARGET_OBJECTS:rillcaster_res>)
  target_link_libraries(${name} PRIVATE test_support)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endforeach()

# Every test program has a cache folder and settings key of its own
# (tests/support/test_start.cpp), so ctest -j runs them side by side. Two start
# rillcaster.exe, which has one main window class on the desktop and keeps its
# files in the program's own folder and key: one at a time. The end-to-end test
# also types on the keyboard, into the foreground window of the desktop: it
# runs alone.
set_tests_properties(app_test e2e_test PROPERTIES RESOURCE_LOCK rillcaster_program)
set_tests_properties(e2e_test PROPERTIES RUN_SERIAL TRUE)

# Benchmarks: programs that print figures; never run as tests.
file(GLOB BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
foreach(src ${BENCH_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src} $<TARGET_OBJECTS:rillcaster_res>)
  target_link_libraries(${name} PRIVATE test_support)
endforeach()

# The layer and message-result checks themselves, on small trees of their own
# (run on Linux, no Wine).
add_test(NAME check_layers_test
         COMMAND ${CMAKE_COMMAND} -DCHECK=${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake -DCXX=${CMAKE_CXX_COMPILER}
                 -DWORK=${CMAKE_BINARY_DIR}/check_layers_test -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayersTest.cmake)
add_test(NAME check_msgresult_test
         COMMAND ${CMAKE_COMMAND} -DCHECK=${CMAKE_SOURCE_DIR}/cmake/CheckMsgResult.cmake
                 -DWORK=${CMAKE_BINARY_DIR}/check_msgresult_test -P ${CMAKE_SOURCE_DIR}/cmake/CheckMsgResultTest.cmake)

# Tests of the Linux-side helper scripts (the demo feed server).
find_program(PYTHON3_EXECUTABLE python3)
if(PYTHON3_EXECUTABLE)
  file(GLOB SCRIPT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scripts/*_test.py)
  foreach(src ${SCRIPT_TESTS})
    get_filename_component(name ${src} NAME_WE)
    add_test(NAME ${name} COMMAND ${PYTHON3_EXECUTABLE} ${src})
  endforeach()
  # The exports of opml_folders_test, read by Python's XML parser: a reader
  # that is not the program's own.
  add_test(NAME opml_readback_test COMMAND ${PYTHON3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/opml_readback_test.py
           ${CMAKE_BINARY_DIR}/opml_readback)
  set_tests_properties(opml_folders_test PROPERTIES FIXTURES_SETUP opml_exports)
  set_tests_properties(opml_readback_test PROPERTIES FIXTURES_REQUIRED opml_exports)
  # A symbolic link out of the cache folder, which Wine cannot make itself.
  add_test(NAME symlink_fixture COMMAND ${PYTHON3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/symlink_fixture.py
           model_local_store_test)
  set_tests_properties(symlink_fixture PROPERTIES FIXTURES_SETUP store_symlink)
  set_tests_properties(model_local_store_test PROPERTIES FIXTURES_REQUIRED store_symlink)
endif()

# The sync tests speak to a real Tiny Tiny RSS (scripts/ttrss_server.py): one
# test brings it up before them, one takes it down after them, also when they
# fail. When it cannot be brought up, the sync tests fail with its reason.
if(PYTHON3_EXECUTABLE)
  set(TTRSS_STATE ${CMAKE_BINARY_DIR}/ttrss-server)
  add_test(NAME ttrss_server_start COMMAND ${PYTHON3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/ttrss_server.py
           start-fresh ${TTRSS_STATE})
  add_test(NAME ttrss_server_stop COMMAND ${PYTHON3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/ttrss_server.py
           stop ${TTRSS_STATE})
  set_tests_properties(ttrss_server_start PROPERTIES FIXTURES_SETUP ttrss)
  set_tests_properties(ttrss_server_stop PROPERTIES FIXTURES_CLEANUP ttrss)
  # Those of the admin account take turns on it (ttrss_account); the one that
  # stops the web server in the middle of a sync also takes ttrss_web, which
  # the others with a user of their own hold while they run.
  foreach(test sync_engine_test sync_dlg_test sync_scale_test sync_after_download_test)
    if(TEST ${test})
      set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED ttrss ENVIRONMENT "RILL_TTRSS_STATE=${TTRSS_STATE}")
    endif()
  endforeach()
  set_tests_properties(sync_engine_test PROPERTIES RESOURCE_LOCK "ttrss_account;ttrss_web")
  set_tests_properties(sync_dlg_test PROPERTIES RESOURCE_LOCK ttrss_account)
  set_tests_properties(sync_scale_test sync_after_download_test PROPERTIES RESOURCE_LOCK ttrss_web)
  # Two readers, each in a Wine prefix of its own with the program's own files
  # and settings key, and the server, after a table of changes and syncs.
  add_executable(sync_peer ${CMAKE_SOURCE_DIR}/tests/tools/sync_peer.cpp)
  target_link_libraries(sync_peer PRIVATE rill_sync)
  target_link_options(sync_peer PRIVATE -municode)
  add_test(NAME sync_prefixes_test COMMAND ${PYTHON3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/sync_prefixes_test.py
           $<TARGET_FILE:sync_peer> ${CMAKE_BINARY_DIR}/sync-prefixes)
  # The two runs of the readers' table take turns: each boots two Wine
  # prefixes, and four booting at once beside the other tests was seen to fail.
  set_tests_properties(sync_prefixes_test PROPERTIES FIXTURES_REQUIRED ttrss
    RESOURCE_LOCK "ttrss_account;wine_prefixes" ENVIRONMENT "RILL_TTRSS_STATE=${TTRSS_STATE}")
endif()

# The Google Reader API tests speak to a real FreshRSS (scripts/freshrss_server.py),
# run from its own tree beside the project (../shared/servers/freshrss, or
# RILL_FRESHRSS_SRC). Where that tree is missing the tests skip, saying so;
# when it is there but cannot be brought up, they fail with the reason.
if(PYTHON3_EXECUTABLE)
  set(FRESHRSS_STATE ${CMAKE_BINARY_DIR}/freshrss-server)
  add_test(NAME freshrss_server_start COMMAND ${PYTHON3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/freshrss_server.py
           start-fresh ${FRESHRSS_STATE})
  add_test(NAME freshrss_server_stop COMMAND ${PYTHON3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/freshrss_server.py
           stop ${FRESHRSS_STATE})
  set_tests_properties(freshrss_server_start PROPERTIES FIXTURES_SETUP freshrss)
  set_tests_properties(freshrss_server_stop PROPERTIES FIXTURES_CLEANUP freshrss)
  foreach(test greader_server_test)
    if(TEST ${test})
      set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED freshrss ENVIRONMENT "RILL_FRESHRSS_STATE=${FRESHRSS_STATE}")
    endif()
  endforeach()
  # The two readers' table again, through the Google Reader API, on a user
  # of its own made afresh (no lock shared with the other FreshRSS tests; the
  # prefixes' lock is the Tiny Tiny RSS run's).
  if(TARGET sync_peer)
    add_test(NAME sync_prefixes_freshrss_test COMMAND ${PYTHON3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/sync_prefixes_test.py
             $<TARGET_FILE:sync_peer> ${CMAKE_BINARY_DIR}/sync-prefixes-freshrss freshrss)
    set_tests_properties(sync_prefixes_freshrss_test PROPERTIES FIXTURES_REQUIRED freshrss SKIP_RETURN_CODE 77
      RESOURCE_LOCK wine_prefixes ENVIRONMENT "RILL_FRESHRSS_STATE=${FRESHRSS_STATE}")
  endif()
endif()

# The sync's rules against both kinds of server: users of its own on each, so
# it only keeps out of the way of the test that stops Tiny Tiny RSS's web server.
if(PYTHON3_EXECUTABLE AND TEST sync_trust_test)
  set_tests_properties(sync_trust_test PROPERTIES FIXTURES_REQUIRED "ttrss;freshrss" RESOURCE_LOCK ttrss_web
    ENVIRONMENT "RILL_TTRSS_STATE=${TTRSS_STATE};RILL_FRESHRSS_STATE=${FRESHRSS_STATE}")
endif()
