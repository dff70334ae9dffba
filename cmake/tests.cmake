# Unit tests sit beside the code; GUI and process tests live under tests/.
find_package(GTest REQUIRED)
include(GoogleTest)

set(ORVIA_TEST_TIMEOUT 60)

# GUI tests take a display from CTest's pool "displays", through
# tests/display/slot. The pool written here has one slot, the display and
# session bus that ctest itself runs under (xvfb-run), so by default they take
# turns as windows on one display must; tests/display/pool starts one Xvfb per slot
# and hands ctest a larger pool, and each test then
# runs on a display and a session bus of its own.
set(ORVIA_DISPLAY_SLOT ${PROJECT_SOURCE_DIR}/tests/display/slot)
set(ORVIA_GUI_TEST LABELS gui RESOURCE_GROUPS displays:1)
file(WRITE ${CMAKE_BINARY_DIR}/displays.json
  "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"displays\": [{\"id\": \"env\", \"slots\": 1}]}]}\n")
# A GoogleTest program whose cases need a display: each case a test that
# takes a slot, its listing run on ctest's own display.
function(orvia_discover_gui_tests target)
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${ORVIA_DISPLAY_SLOT})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST ${ARGN})
endfunction()
# Listing a sanitizer build's tests on a busy 2-core machine can take longer
# than CMake's 5 seconds; a listing that is cut short fails the build.

orvia_logic_test_sources(_orvia_logic_test_files ${ORVIA_LOGIC_TEST_FILES})
add_executable(orvia_logic_tests ${_orvia_logic_test_files})
target_link_libraries(orvia_logic_tests PRIVATE orvia_app_logic GTest::gtest_main)
target_compile_definitions(orvia_logic_tests PRIVATE ORVIA_TEST_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
orvia_precompile_test_headers(orvia_logic_tests)
orvia_batch_test_sources(orvia_logic_tests)
gtest_discover_tests(orvia_logic_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT ${ORVIA_TEST_TIMEOUT} LABELS logic)

add_executable(orvia_glib_tests
  app/platform/glib/callback_guard_test.cpp
  app/platform/glib/gio_awaitable_test.cpp
  app/platform/glib/glib_executor_test.cpp
  app/platform/glib/glib_folders_test.cpp
  app/platform/glib/process_launcher_glib_test.cpp
  app/platform/glib/soup_http_client_test.cpp
  plugins/in_app_browser/frame_classifier_test.cpp
  tests/loopback/downloads_end_to_end_test.cpp
  tests/loopback/downloads_load_test.cpp
  tests/loopback/update_end_to_end_test.cpp)
target_link_libraries(orvia_glib_tests PRIVATE orvia_webkit_adapter orvia_platform_gio orvia_app_logic
  GTest::gtest_main)
target_compile_definitions(orvia_glib_tests PRIVATE ORVIA_TEST_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
orvia_precompile_test_headers(orvia_glib_tests)
orvia_batch_test_sources(orvia_glib_tests)
gtest_discover_tests(orvia_glib_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT ${ORVIA_TEST_TIMEOUT} LABELS logic)

# Needs a display: the test command runs ctest under Xvfb.
add_executable(orvia_host_tests linux/host_window_test.cpp)
target_link_libraries(orvia_host_tests PRIVATE orvia_host_linux GTest::gtest)
target_compile_definitions(orvia_host_tests PRIVATE
  ORVIA_APP_BINARY="$<TARGET_FILE:orvia_app>"
  ORVIA_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(orvia_host_tests orvia_app)
# Windows on one display would cover each other: GUI tests take turns.
orvia_discover_gui_tests(orvia_host_tests
  PROPERTIES TIMEOUT ${ORVIA_TEST_TIMEOUT} ${ORVIA_GUI_TEST})

find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME gui.client_window_on_demo_platform
  COMMAND ${ORVIA_DISPLAY_SLOT} ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/gui/client_window_test.py
          --app $<TARGET_FILE:orvia_app> --out ${CMAKE_BINARY_DIR}/screenshots)
set_tests_properties(gui.client_window_on_demo_platform PROPERTIES TIMEOUT 120 ${ORVIA_GUI_TEST})
# Xvfb only has software GL, where the host picks GTK's CPU renderer; the GL
# renderer that machines with a GPU use is exercised here by choosing it. The
# sanitizer pass turns GDK's GL off for its test programs (README); this one
# turns it back on, and with it the GL driver's own leaks: here alone the
# sanitizers look for memory errors but not for leaks.
add_test(NAME gui.client_window_gl_renderer
  COMMAND ${ORVIA_DISPLAY_SLOT} ${CMAKE_COMMAND} -E env --unset=GDK_DEBUG GSK_RENDERER=gl
          ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:intercept_tls_get_addr=0
          ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/gui/client_window_test.py
          --app $<TARGET_FILE:orvia_app> --out ${CMAKE_BINARY_DIR}/screenshots/gl)
set_tests_properties(gui.client_window_gl_renderer PROPERTIES TIMEOUT 120 ${ORVIA_GUI_TEST})

# Keys, find in page, zoom and a second start, pressed for real (xdotool).
foreach(case keys find-zoom second-start)
  add_test(NAME gui.desktop_${case}
    COMMAND ${ORVIA_DISPLAY_SLOT} ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/gui/desktop_habits_test.py --case ${case}
            --app $<TARGET_FILE:orvia_app> --out ${CMAKE_BINARY_DIR}/screenshots)
  set_tests_properties(gui.desktop_${case} PROPERTIES TIMEOUT 180 ${ORVIA_GUI_TEST})
endforeach()

# The release preset: no build for users without the installer key.
add_test(NAME install.release_needs_installer_key
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/install/release_configure_test.py --cmake ${CMAKE_COMMAND})
set_tests_properties(install.release_needs_installer_key PROPERTIES TIMEOUT 300 LABELS logic)

# The client as a screen reader reads it (AT-SPI on the test's session bus):
# the strip and the keyboard's walk through it, what is said as it shows,
# the update dialog, and the strip's contrast on a screenshot.
foreach(pair strip:strip_accessible_names announcements:accessible_announcements
        update-dialog:accessible_update_dialog contrast:strip_contrast)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 case)
  list(GET pair 1 name)
  add_test(NAME gui.${name}
    COMMAND ${ORVIA_DISPLAY_SLOT} ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/gui/accessibility_test.py --case ${case}
            --app $<TARGET_FILE:orvia_app> --out ${CMAKE_BINARY_DIR}/screenshots)
  set_tests_properties(gui.${name} PROPERTIES TIMEOUT 120 ${ORVIA_GUI_TEST})
endforeach()

# A page's notifications on the desktop, with a notification service
# stand-in on the test's session bus.
add_test(NAME gui.desktop_notifications
  COMMAND ${ORVIA_DISPLAY_SLOT} ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/gui/notifications_test.py
          --app $<TARGET_FILE:orvia_app> --out ${CMAKE_BINARY_DIR}/screenshots)
set_tests_properties(gui.desktop_notifications PROPERTIES TIMEOUT 150 ${ORVIA_GUI_TEST})

# A whole run with secrets in cookies, URLs, arguments and the device id:
# the log keeps none of them.
add_test(NAME gui.log_keeps_no_secret
  COMMAND ${ORVIA_DISPLAY_SLOT} ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/gui/log_secrets_test.py --app $<TARGET_FILE:orvia_app>)
set_tests_properties(gui.log_keeps_no_secret PROPERTIES TIMEOUT 120 ${ORVIA_GUI_TEST})

# `cmake --install` into a temporary prefix, validated, and run from there.
add_test(NAME install.desktop_app
  COMMAND ${ORVIA_DISPLAY_SLOT} ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/install/install_test.py
          --build ${CMAKE_BINARY_DIR} --cmake ${CMAKE_COMMAND})
set_tests_properties(install.desktop_app PROPERTIES TIMEOUT 180 ${ORVIA_GUI_TEST})

# The Debian package, linted, installed with apt, run and purged again. A
# package is made from a release build: the sanitizer build's program is
# already run installed by install.desktop_app. It installs into the
# machine's own /usr, so no two runs of it may overlap.
if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  add_test(NAME install.debian_package
    COMMAND ${ORVIA_DISPLAY_SLOT} ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/install/debian_package_test.py
            --build ${CMAKE_BINARY_DIR} --cpack ${CMAKE_CPACK_COMMAND})
  set_tests_properties(install.debian_package PROPERTIES TIMEOUT 170 ${ORVIA_GUI_TEST} SKIP_RETURN_CODE 77 COST 1000
    RESOURCE_LOCK system_packages)
endif()

# What the tests on real WebKitGTK views share, their main() included.
add_library(orvia_webkit_test_support STATIC tests/webkit/webkit_test_support.cpp)
target_link_libraries(orvia_webkit_test_support PUBLIC orvia_webkit_adapter orvia_app_logic PkgConfig::GTK4
  PkgConfig::SOUP GTest::gtest)
target_compile_definitions(orvia_webkit_test_support PRIVATE ORVIA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  ORVIA_PYTHON="${Python3_EXECUTABLE}")

# The browser-view contract on real WebKitGTK views (needs a display).
add_executable(orvia_webkit_contract_tests tests/webkit/browser_view_contract_test.cpp)
target_link_libraries(orvia_webkit_contract_tests PRIVATE orvia_webkit_test_support)
orvia_discover_gui_tests(orvia_webkit_contract_tests
  PROPERTIES TIMEOUT 120 ${ORVIA_GUI_TEST})

# Spell checking in real WebKitGTK views (needs a display and hunspell-es).
# The locale names no language, so the dictionary must be Spanish whatever
# the machine's own locale.
add_executable(orvia_spelling_webkit_tests tests/webkit/spelling_webkit_test.cpp)
target_link_libraries(orvia_spelling_webkit_tests PRIVATE orvia_webkit_test_support)
orvia_discover_gui_tests(orvia_spelling_webkit_tests
  PROPERTIES TIMEOUT 120 ${ORVIA_GUI_TEST} ENVIRONMENT "LC_ALL=C.UTF-8")

# Makes the test key pair and signs fixtures (tests/fixtures/update).
add_executable(orvia_test_signer tests/tools/test_signer.cpp)
target_link_libraries(orvia_test_signer PRIVATE orvia_app_logic)

# The start-up path of the real client: forced update, bad signature, slow
# version endpoint, identity and last page across a restart.
foreach(case forced bad-signature slow restart)
  add_test(NAME gui.update_${case}
    COMMAND ${ORVIA_DISPLAY_SLOT} ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/gui/update_test.py --case ${case}
            --app $<TARGET_FILE:orvia_app> --out ${CMAKE_BINARY_DIR}/screenshots)
  set_tests_properties(gui.update_${case} PROPERTIES TIMEOUT 120 ${ORVIA_GUI_TEST})
endforeach()

# Faults of the real client on the demo platform: an outage of the platform
# with three tabs open, and an installer cut mid-way (each case under 30 s).
foreach(case outage installer-cut)
  add_test(NAME gui.fault_${case}
    COMMAND ${ORVIA_DISPLAY_SLOT} ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/gui/faults_test.py --case ${case}
            --app $<TARGET_FILE:orvia_app> --out ${CMAKE_BINARY_DIR}/screenshots)
  set_tests_properties(gui.fault_${case} PROPERTIES TIMEOUT 120 ${ORVIA_GUI_TEST})
endforeach()

# The GTK engine with a test app module (needs a display).
add_library(orvia_test_app_module MODULE tests/engine/test_app_module.cpp)
target_link_libraries(orvia_test_app_module PRIVATE orvia_engine PkgConfig::GTK4)
set_target_properties(orvia_test_app_module PROPERTIES PREFIX "" SUFFIX ".so")
add_executable(orvia_engine_tests tests/engine/engine_test.cpp)
target_link_libraries(orvia_engine_tests PRIVATE orvia_engine PkgConfig::GTK4 GTest::gtest)
target_compile_definitions(orvia_engine_tests PRIVATE
  ORVIA_TEST_APP_MODULE="$<TARGET_FILE:orvia_test_app_module>"
  ORVIA_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(orvia_engine_tests orvia_test_app_module)
orvia_discover_gui_tests(orvia_engine_tests
  PROPERTIES TIMEOUT ${ORVIA_TEST_TIMEOUT} ${ORVIA_GUI_TEST})

# The navigation policy in real WebKitGTK views (needs a display).
add_executable(orvia_policy_webkit_tests tests/webkit/navigation_policy_webkit_test.cpp)
target_link_libraries(orvia_policy_webkit_tests PRIVATE orvia_webkit_test_support)
orvia_discover_gui_tests(orvia_policy_webkit_tests
  PROPERTIES TIMEOUT 120 ${ORVIA_GUI_TEST})

# The app's URL reader against WebKit's own, on tricky URLs (needs a display).
add_executable(orvia_url_webkit_tests tests/webkit/url_differential_test.cpp)
target_link_libraries(orvia_url_webkit_tests PRIVATE orvia_webkit_test_support)
orvia_discover_gui_tests(orvia_url_webkit_tests
  PROPERTIES TIMEOUT 120 ${ORVIA_GUI_TEST})

# The page's requests to the app in real WebKitGTK views, against the demo
# platform (needs a display).
add_executable(orvia_bridge_webkit_tests tests/webkit/script_bridge_webkit_test.cpp)
target_link_libraries(orvia_bridge_webkit_tests PRIVATE orvia_webkit_test_support orvia_platform_gio)
orvia_discover_gui_tests(orvia_bridge_webkit_tests
  PROPERTIES TIMEOUT 120 ${ORVIA_GUI_TEST})

# GTK's own choosers (the file chooser, the "open with" chooser) leak
# through GIO's content-type cache and GLib arrays, which no suppression could
# name without hiding the app's own leaks; a bare GTK program that opens and
# destroys a file chooser leaks the same bytes. The suites that open one
# (*ChooserGtkTest) run without the leak check; every other test keeps it.
function(orvia_discover_gtk_tests target)
  orvia_discover_gui_tests(${target} TEST_FILTER "-*ChooserGtkTest.*"
    PROPERTIES TIMEOUT ${ORVIA_TEST_TIMEOUT} ${ORVIA_GUI_TEST})
  orvia_discover_gui_tests(${target} TEST_FILTER "*ChooserGtkTest.*"
    PROPERTIES TIMEOUT ${ORVIA_TEST_TIMEOUT} ${ORVIA_GUI_TEST}
               ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:intercept_tls_get_addr=0")
endfunction()

# The GTK faces of downloads: save dialog, snacks, progress (needs a display).
add_executable(orvia_download_feedback_tests tests/gtk/download_feedback_test.cpp)
target_link_libraries(orvia_download_feedback_tests PRIVATE orvia_app_ui GTest::gtest)
orvia_discover_gtk_tests(orvia_download_feedback_tests)

# The GTK faces of the page's file actions: print dialog and share chooser.
add_executable(orvia_file_actions_gtk_tests tests/gtk/file_actions_gtk_test.cpp)
# Poppler linked here reads back the PDFs the printer wrote.
target_link_libraries(orvia_file_actions_gtk_tests PRIVATE orvia_app_ui PkgConfig::POPPLER GTest::gtest)
orvia_discover_gtk_tests(orvia_file_actions_gtk_tests)

# Enter and Escape in the app's own dialogs, pressed with xdotool.
add_executable(orvia_dialog_keys_gtk_tests tests/gtk/dialog_keys_gtk_test.cpp)
target_link_libraries(orvia_dialog_keys_gtk_tests PRIVATE orvia_app_ui GTest::gtest)
orvia_discover_gtk_tests(orvia_dialog_keys_gtk_tests)

# Includes point down only (app/platform < browser, downloads, update <
# shell; engine, plug-ins and hosts beside them), and the checker itself on
# made-up trees.
add_test(NAME tools.include_layers
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/tools/include_layers.py --root ${PROJECT_SOURCE_DIR})
add_test(NAME tools.include_layers_rules
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/tools/include_layers_test.py)
set_tests_properties(tools.include_layers tools.include_layers_rules PROPERTIES TIMEOUT 60 LABELS logic)

# Every GUI test takes a display of its own from the pool.
add_test(NAME tools.gui_tests_take_a_display
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/tools/gui_tests_check.py --build ${CMAKE_BINARY_DIR}
          --ctest ${CMAKE_CTEST_COMMAND})
set_tests_properties(tools.gui_tests_take_a_display PROPERTIES TIMEOUT 120 LABELS logic)

# The layout of every C++ file is .clang-format's.
add_test(NAME tools.format
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/tools/format_check.py --root ${PROJECT_SOURCE_DIR})
set_tests_properties(tools.format PROPERTIES TIMEOUT 300 LABELS logic)

# clang-tidy over the logic (.clang-tidy); one build runs it, the ci preset's.
option(ORVIA_TIDY "Run clang-tidy over the logic as a test" OFF)
if(ORVIA_TIDY)
  add_test(NAME tools.tidy COMMAND ${PROJECT_SOURCE_DIR}/scripts/tidy ${CMAKE_BINARY_DIR})
  # The longest test of the build: it starts first (COST) and takes a quarter
  # of the machine, so the rest of the suite runs beside it.
  # The processors this configure may use (a CI runner's affinity mask or
  # cgroup), not all the host has: on a 2-processor runner of a large host
  # the test would otherwise ask for more than ctest -j gives and run alone.
  execute_process(COMMAND nproc OUTPUT_VARIABLE _orvia_cores OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _orvia_nproc_status)
  if(NOT _orvia_nproc_status EQUAL 0 OR NOT _orvia_cores MATCHES "^[0-9]+$")
    cmake_host_system_information(RESULT _orvia_cores QUERY NUMBER_OF_LOGICAL_CORES)
  endif()
  math(EXPR _orvia_tidy_jobs "${_orvia_cores} / 4")
  if(_orvia_tidy_jobs LESS 1)
    set(_orvia_tidy_jobs 1)
  endif()
  set_tests_properties(tools.tidy PROPERTIES TIMEOUT 900 LABELS logic COST 10000 PROCESSORS ${_orvia_tidy_jobs}
    ENVIRONMENT ORVIA_BUILD_JOBS=${_orvia_tidy_jobs})
endif()

# The demo platform's files and generators, as the download tests use them.
add_test(NAME demo_platform.files
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/demo_platform/files_test.py)
set_tests_properties(demo_platform.files PROPERTIES TIMEOUT 60 LABELS logic)

# File downloads from real WebKitGTK views (needs a display).
add_executable(orvia_downloads_webkit_tests tests/webkit/downloads_webkit_test.cpp)
target_link_libraries(orvia_downloads_webkit_tests PRIVATE orvia_webkit_test_support orvia_platform_gio)
orvia_discover_gui_tests(orvia_downloads_webkit_tests
  PROPERTIES TIMEOUT 120 ${ORVIA_GUI_TEST})

# Faults of downloads and of the page's save requests in real WebKitGTK
# views against the demo platform (needs a display; one test waits out the
# probe's 15 s limit).
add_executable(orvia_faults_webkit_tests tests/webkit/faults_webkit_test.cpp)
target_link_libraries(orvia_faults_webkit_tests PRIVATE orvia_webkit_test_support orvia_platform_gio)
orvia_discover_gui_tests(orvia_faults_webkit_tests
  PROPERTIES TIMEOUT 120 ${ORVIA_GUI_TEST})

# Thirty tabs opened and closed, and page after page through the policy, on
# real WebKitGTK views: every closed view finalised, the UI process's memory
# steady (needs a display).
add_executable(orvia_tab_load_webkit_tests tests/webkit/tab_load_webkit_test.cpp
  app/platform/testing/memory_use.cpp app/platform/testing/memory_use_posix.cpp)
target_link_libraries(orvia_tab_load_webkit_tests PRIVATE orvia_webkit_test_support)
# Each case runs 40 to 70 s: they start early and have room on a slow machine.
orvia_discover_gui_tests(orvia_tab_load_webkit_tests
  PROPERTIES TIMEOUT 240 COST 500 ${ORVIA_GUI_TEST})

# Back, home and recovery in real WebKitGTK views against the demo platform,
# which is also the views' proxy (needs a display).
add_executable(orvia_back_home_webkit_tests tests/webkit/back_home_webkit_test.cpp)
target_link_libraries(orvia_back_home_webkit_tests PRIVATE orvia_webkit_test_support)
orvia_discover_gui_tests(orvia_back_home_webkit_tests
  PROPERTIES TIMEOUT 120 ${ORVIA_GUI_TEST})

# Fuzz targets of the parsers that read outside input. Built with clang and
# ORVIA_FUZZ=ON (the `fuzz` preset, scripts/fuzz) they are libFuzzer
# programs; otherwise each replays its committed corpus as a test, so an
# input a fuzzer once broke stays proven.
option(ORVIA_FUZZ "Build the fuzz targets as libFuzzer programs (clang)" OFF)
foreach(name url naming version codec prefs command_line bridge)
  add_executable(orvia_fuzz_${name} tests/fuzz/${name}_fuzz.cpp)
  target_link_libraries(orvia_fuzz_${name} PRIVATE orvia_app_logic)
  if(ORVIA_FUZZ)
    target_link_options(orvia_fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(orvia_fuzz_${name} PRIVATE tests/fuzz/replay_main.cpp)
    add_test(NAME fuzz.${name}_corpus COMMAND orvia_fuzz_${name} ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name})
    set_tests_properties(fuzz.${name}_corpus PROPERTIES TIMEOUT 60 LABELS logic)
  endif()
endforeach()
