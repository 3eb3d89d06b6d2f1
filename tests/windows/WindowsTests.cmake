# The Windows build's tests, run under wine: the portable unit tests, the Windows platform layer's
# own tests, and the command-line contract against the reference service (started natively on
# 127.0.0.1 by the script, as it is a PHP program of the host).

# GoogleTest from the source Debian ships with its package, built with the Windows compilers.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_library(tandrel_test_support STATIC support/TestSupport.cpp support/TestHttpServer.cpp
                                        support/ReferenceService.cpp)
target_include_directories(tandrel_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(tandrel_test_support PUBLIC TANDREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(tandrel_test_support PUBLIC tandrel_app gtest)
target_compile_options(tandrel_test_support PUBLIC -Wno-missing-field-initializers)

add_executable(unit_tests ${PORTABLE_UNIT_TESTS} windows/PlatformTest.cpp windows/ResourcesTest.cpp
                          windows/FileHoldsTest.cpp)
target_link_libraries(unit_tests PRIVATE tandrel_test_support tandrel_pack gtest_main version)
# The programs whose resources are read back.
target_compile_definitions(unit_tests PRIVATE
  TANDREL_CLI_EXE=L"$<TARGET_FILE:tandrel-cli>" TANDREL_PACK_EXE=L"$<TARGET_FILE:tandrel-pack>"
  TANDREL_VERSION="${PROJECT_VERSION}" TANDREL_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  TANDREL_VERSION_MINOR=${PROJECT_VERSION_MINOR} TANDREL_VERSION_PATCH=${PROJECT_VERSION_PATCH})
add_dependencies(unit_tests tandrel-cli tandrel-pack)

# The service tests against scripted servers and the reference service on 127.0.0.1; a small
# Windows program stands in for games and for a new launcher.
add_executable(test_game windows/TestGame.cpp)
target_link_options(test_game PRIVATE -municode)
add_executable(service_tests ${PORTABLE_SERVICE_TESTS})
target_link_libraries(service_tests PRIVATE tandrel_test_support tandrel_pack gtest_main)
target_compile_definitions(service_tests PRIVATE TANDREL_CLI="$<TARGET_FILE:tandrel-cli>"
                                                 TEST_GAME="$<TARGET_FILE:test_game>")
add_dependencies(service_tests tandrel-cli test_game)

# Stands in for a game: writes its arguments, one per line, to the file named by the first.
add_executable(print_args windows/PrintArgs.cpp)
target_link_options(print_args PRIVATE -municode)
# Stands in for Microsoft's WebView2 bootstrapper, packed into the installer by its test.
add_executable(standin_bootstrapper windows/StandInBootstrapper.cpp)
target_link_options(standin_bootstrapper PRIVATE -municode)
# Stands in for a program holding a file without sharing it.
add_executable(hold_file windows/HoldFile.cpp)
target_link_options(hold_file PRIVATE -municode)
target_compile_definitions(unit_tests PRIVATE PRINT_ARGS="$<TARGET_FILE:print_args>"
                                              HOLD_FILE="$<TARGET_FILE:hold_file>")
add_dependencies(unit_tests print_args hold_file)

# One wine prefix for every test of a run, made once (its first start takes seconds).
set(TANDREL_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
add_test(NAME wine_prefix COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_prefix.sh ${TANDREL_WINEPREFIX})
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
add_test(NAME wine_stop COMMAND sh -c "WINEPREFIX='${TANDREL_WINEPREFIX}' wineserver -k; kill $(cat '${TANDREL_WINEPREFIX}/xvfb.pid' 2>/dev/null) 2>/dev/null; rm -f '${TANDREL_WINEPREFIX}/xvfb.pid'; true")
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)
set(wine_env WINEPREFIX=${TANDREL_WINEPREFIX} WINEDEBUG=-all DISPLAY=:87 WINEDLLOVERRIDES=winemenubuilder.exe=d)

add_test(NAME windows_unit_tests COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:unit_tests>
                                        --gtest_brief=1)
set_tests_properties(windows_unit_tests PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${wine_env}"
                                                  LABELS windows TIMEOUT 600)

# The console's code page, with a console: under a pseudo-terminal wine gives the program one.
add_test(NAME windows_console
         COMMAND script -qec "${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:unit_tests> --gtest_filter=WindowsConsole.*" /dev/null)
set_tests_properties(windows_console PROPERTIES FIXTURES_REQUIRED wine LABELS windows TIMEOUT 120
                     ENVIRONMENT "${wine_env};TANDREL_EXPECT_CONSOLE=1")

# The reference service keeps its data in a host folder (wine shows / as Z:).
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/service-data)
string(REPLACE "/" "\\" service_data "Z:${CMAKE_BINARY_DIR}/service-data")
# One process per group of suites: under wine, a process that has run many of the install,
# launch and update tests stops in a later test's clean-up (the run time's completion port waits
# for work that never ends); each group alone passes. Not seen on Linux; to be looked into on a
# real Windows machine. Suites not named here run together in the last process. A group holding
# a "." is a filter of its own: the install suite, whose every install also updates the list of
# game folders, runs in two halves (in one process, 2 runs of 5 stalled at its tenth test).
set(service_groups "SelfUpdateTest" "UpdateCheck:UpdateService" "LaunchTest" "LaunchWithService"
                   "IntegrityTest" "InstallTest.a_*" "InstallTest.*-InstallTest.a_*"
                   "ResumeTest:ByFileTest:PauseTest" "UninstallTest" "GameStatusTest"
                   "BoundedInputTest")
set(named "")
set(index 0)
foreach(group ${service_groups} rest)
  if(group STREQUAL "rest")
    set(filter "-${named}")
  elseif(group MATCHES "\\.")
    set(filter "${group}")
    string(REGEX REPLACE "-.*" "" positive "${group}")
    set(named "${named}${positive}:")
  else()
    string(REPLACE ":" ".*:" filter "${group}")
    set(filter "${filter}.*")
    set(named "${named}${filter}:")
  endif()
  math(EXPR index "${index} + 1")
  add_test(NAME windows_service_tests_${index}
           COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:service_tests> --gtest_brief=1
                   --gtest_filter=${filter})
  # They and the command-line test use the prefix user's settings folder: one at a time.
  set_tests_properties(windows_service_tests_${index} PROPERTIES FIXTURES_REQUIRED wine
                       LABELS windows TIMEOUT 600 RESOURCE_LOCK wine_settings
                       ENVIRONMENT "${wine_env};TANDREL_SERVICE_DATA=${service_data}")
endforeach()

add_test(NAME windows_cli COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/cli_test.sh ${CMAKE_SOURCE_DIR}
                                  ${CMAKE_BINARY_DIR} ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(windows_cli PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${wine_env}"
                                           LABELS windows TIMEOUT 900 RESOURCE_LOCK wine_settings)

# The window against a stand-in WebView2 runtime, on a private virtual display; then the window
# program without any runtime: its message box, found by its title, and exit status 1.
add_library(standin_webview2 SHARED windows/webview2/StandInRuntime.cpp)
target_include_directories(standin_webview2 PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(standin_webview2 PRIVATE ole32 user32 shlwapi)
set_target_properties(standin_webview2 PROPERTIES PREFIX "" OUTPUT_NAME "StandInWebView2")
target_link_options(standin_webview2 PRIVATE -static-libgcc -static-libstdc++)
add_executable(window_tests windows/WebView2WindowTest.cpp)
target_link_libraries(window_tests PRIVATE tandrel_shell tandrel_test_support gtest_main)
target_compile_definitions(window_tests PRIVATE STANDIN_RUNTIME=L"$<TARGET_FILE:standin_webview2>")
add_dependencies(window_tests standin_webview2)
add_executable(find_message_box windows/FindMessageBox.cpp)
target_link_options(find_message_box PRIVATE -municode)
add_test(NAME windows_window
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/window_test.sh $<TARGET_FILE:window_tests>
                 $<TARGET_FILE:BraskLauncher> $<TARGET_FILE:find_message_box> ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(windows_window PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${wine_env}"
                                               LABELS windows TIMEOUT 300 RESOURCE_LOCK wine_settings)

# The installer and the portable zip, built from this build's programs and tried in a wine prefix
# of the test's own (not the shared one); their signatures are time-stamped by a service of the
# test's own (openssl ts behind PHP's server on 127.0.0.1).
add_test(NAME windows_installer COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/installer_test.sh
                                        ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
set_tests_properties(windows_installer PROPERTIES LABELS windows TIMEOUT 600)
