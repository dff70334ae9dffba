# The app's logic, the same on every system: one static library per folder,
# no toolkit. Each links only the layers its folder may include
# (tests/tools/include_layers.py). browser, downloads and update are
# siblings on app/platform; the shell puts them together.
#
# A unit is named without its extension: "foo" compiles foo.cpp when it
# exists and the system's half beside it, foo_posix.cpp or foo_win32.cpp,
# when that exists. Both halves share foo.h; no file chooses by #ifdef.
if(WIN32)
  set(ORVIA_SYSTEM_SUFFIX win32)
else()
  set(ORVIA_SYSTEM_SUFFIX posix)
endif()

# A system's half is found by its name when CMake runs: a folder that gains
# or loses one makes the build run CMake again (other new files, an editor's
# swap file included, do not).
function(orvia_watch_folder_of unit)
  get_filename_component(folder ${PROJECT_SOURCE_DIR}/${unit} DIRECTORY)
  get_property(watched GLOBAL PROPERTY ORVIA_WATCHED_FOLDERS)
  if(NOT folder IN_LIST watched)
    set_property(GLOBAL APPEND PROPERTY ORVIA_WATCHED_FOLDERS ${folder})
    file(GLOB halves CONFIGURE_DEPENDS ${folder}/*_posix.cpp ${folder}/*_win32.cpp ${folder}/*_posix_test.cpp
         ${folder}/*_win32_test.cpp)
  endif()
endfunction()

function(orvia_units out)
  set(files)
  foreach(unit IN LISTS ARGN)
    orvia_watch_folder_of(${unit})
    set(found FALSE)
    foreach(candidate ${unit}.cpp ${unit}_${ORVIA_SYSTEM_SUFFIX}.cpp)
      if(EXISTS ${PROJECT_SOURCE_DIR}/${candidate})
        list(APPEND files ${PROJECT_SOURCE_DIR}/${candidate})
        set(found TRUE)
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "${unit}: neither ${unit}.cpp nor ${unit}_${ORVIA_SYSTEM_SUFFIX}.cpp")
    endif()
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

orvia_units(_orvia_platform_sources
  app/platform/allocator_tuning
  app/platform/deployment
  app/platform/executor
  app/platform/file_io
  app/platform/file_names
  app/platform/file_preferences
  app/platform/http_text
  app/platform/image_header
  app/platform/log
  app/platform/method_channel
  app/platform/method_codec
  app/platform/minisign_verifier
  app/platform/plugin_registration
  app/platform/spelling_language
  app/platform/startup_trace
  app/platform/task
  app/platform/text
  app/platform/url
  app/platform/url_text
  app/platform/user_environment
  app/platform/xdg_folders)
add_library(orvia_platform STATIC ${_orvia_platform_sources})
target_include_directories(orvia_platform PUBLIC ${ORVIA_ROOT_INCLUDE} ${ORVIA_GENERATED_INCLUDE})
target_link_libraries(orvia_platform PUBLIC ${ORVIA_JSON_TARGET} ${ORVIA_SODIUM_TARGET} ${ORVIA_PLATFORM_SYSTEM_LIBS})

orvia_units(_orvia_browser_sources
  app/browser/external_links
  app/browser/navigation_policy
  app/browser/permission_gate
  app/browser/tab_view_setup
  app/browser/url_classifiers)
add_library(orvia_browser STATIC ${_orvia_browser_sources})
target_link_libraries(orvia_browser PUBLIC orvia_platform)

orvia_units(_orvia_downloads_sources
  app/downloads/app_request
  app/downloads/download_detection
  app/downloads/download_files
  app/downloads/downloads
  app/downloads/file_naming
  app/downloads/redirects)
add_library(orvia_downloads STATIC ${_orvia_downloads_sources})
target_link_libraries(orvia_downloads PUBLIC orvia_platform)

orvia_units(_orvia_update_sources
  app/update/installer
  app/update/version_checker
  app/update/version_document)
add_library(orvia_update STATIC ${_orvia_update_sources})
target_link_libraries(orvia_update PUBLIC orvia_platform)

# What page scripts ask of the app (the bridge, file actions, the push
# token): requests from outside that reach into browsing and downloading.
orvia_units(_orvia_page_requests_sources
  app/page_requests/page_file_actions
  app/page_requests/push_token
  app/page_requests/script_bridge)
add_library(orvia_page_requests STATIC ${_orvia_page_requests_sources})
target_link_libraries(orvia_page_requests PUBLIC orvia_browser orvia_downloads orvia_platform)

orvia_units(_orvia_shell_sources
  app/shell/back_home
  app/shell/keyboard_actions
  app/shell/launch_urls
  app/shell/page_find
  app/shell/page_notifications
  app/shell/page_zoom
  app/shell/recovery
  app/shell/screen_state
  app/shell/startup
  app/shell/tab_list
  app/shell/tab_view_wiring)
add_library(orvia_shell_logic STATIC ${_orvia_shell_sources})
target_link_libraries(orvia_shell_logic PUBLIC orvia_page_requests orvia_browser orvia_downloads orvia_update
                      orvia_platform)

# All of the logic, for the UI, the tests and the benchmarks.
add_library(orvia_app_logic INTERFACE)
target_link_libraries(orvia_app_logic INTERFACE orvia_shell_logic)

# The logic's unit tests, beside the code. Each file "foo_test.cpp" brings
# the system's own cases beside it, foo_posix_test.cpp or foo_win32_test.cpp,
# when that exists (a system's half may also stand alone).
set(ORVIA_LOGIC_TEST_FILES
  app/browser/external_links_test
  app/browser/navigation_policy_test
  app/browser/permission_gate_test
  app/browser/url_classifiers_test
  app/downloads/download_detection_test
  app/downloads/download_files_test
  app/downloads/downloads_test
  app/downloads/downloads_transfer_test
  app/downloads/file_naming_test
  app/downloads/redirects_test
  app/page_requests/page_file_actions_test
  app/page_requests/page_file_outcomes_test
  app/page_requests/push_token_test
  app/page_requests/script_bridge_test
  app/platform/allocator_tuning_test
  app/platform/deployment_test
  app/platform/file_preferences_test
  app/platform/http_text_test
  app/platform/image_header_test
  app/platform/log_test
  app/platform/method_codec_test
  app/platform/minisign_verifier_test
  app/platform/plugin_registration_test
  app/platform/spelling_language_test
  app/platform/task_test
  app/platform/url_test
  app/platform/user_environment_test
  app/platform/xdg_folders_test
  app/shell/back_home_test
  app/shell/first_tab_test
  app/shell/keyboard_actions_test
  app/shell/page_find_test
  app/shell/page_notifications_test
  app/shell/recovery_test
  app/shell/screen_state_tabs_test
  app/shell/screen_state_test
  app/shell/tab_load_test
  app/shell/tab_view_test
  app/shell/view_events_test
  app/update/installer_test
  app/update/version_checker_installer_test
  app/update/version_checker_test
  app/update/version_document_test)

function(orvia_logic_test_sources out)
  # What the tests share that differs by system (app/platform/testing).
  orvia_units(files app/platform/testing/run_program app/platform/testing/memory_use)
  foreach(name IN LISTS ARGN)
    orvia_watch_folder_of(${name})
    string(REGEX REPLACE "_test$" "" unit ${name})
    set(found FALSE)
    foreach(candidate ${unit}_test.cpp ${unit}_${ORVIA_SYSTEM_SUFFIX}_test.cpp)
      if(EXISTS ${PROJECT_SOURCE_DIR}/${candidate})
        list(APPEND files ${PROJECT_SOURCE_DIR}/${candidate})
        set(found TRUE)
      endif()
    endforeach()
    if(NOT found AND NOT EXISTS ${PROJECT_SOURCE_DIR}/${unit}_posix_test.cpp
       AND NOT EXISTS ${PROJECT_SOURCE_DIR}/${unit}_win32_test.cpp)
      message(FATAL_ERROR "${name}: no ${name}.cpp nor a system's half")
    endif()
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# A test program's files compiled eight to a translation unit: GoogleTest's,
# the fakes' and the standard library's templates are then instantiated and
# optimised once a batch instead of once a file, which halves the programs'
# compile time. A name at a test file's own scope must therefore differ from
# those of the files it may share a batch with; two alike are a compile error.
# The dev preset keeps a file a unit, so an edited test recompiles alone.
option(ORVIA_BATCH_TESTS "Compile the logic's test files in batches (faster from scratch)" ON)
function(orvia_batch_test_sources target)
  if(ORVIA_BATCH_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    orvia_quiet_batch_warnings(${target})
  endif()
endfunction()

# In a batch GCC takes every source but the batch file for a header, and a
# coroutine frame that holds a type of the source's own anonymous namespace
# then reads as a header's type with a field of no linkage
# (-Wsubobject-linkage). Only a batch can see that; the file-by-file builds
# keep the warning.
function(orvia_quiet_batch_warnings target)
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# GoogleTest and the standard headers most tests include, compiled once per
# test program instead of once per test file: most of a test file's compile
# time. Only outside headers go in, so a test still names what it uses of
# the app.
function(orvia_precompile_test_headers target)
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <algorithm> <chrono> <filesystem> <fstream>
    <functional> <map> <memory> <optional> <string> <utility> <vector>)
  # Compiled against the precompiled headers, GCC 12 at -O2 reports its own
  # false out-of-bounds copy inside std::string for this file's table of long
  # names (-Warray-bounds); on its own it compiles clean.
  set_source_files_properties(${PROJECT_SOURCE_DIR}/app/downloads/file_naming_test.cpp
    TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
