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

function(orvia_units out)
  set(files)
  foreach(unit IN LISTS ARGN)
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
  app/platform/file_names
  app/platform/file_preferences
  app/platform/http_text
  app/platform/log
  app/platform/method_channel
  app/platform/method_codec
  app/platform/minisign_verifier
  app/platform/plugin_registration
  app/platform/task
  app/platform/text
  app/platform/url
  app/platform/user_environment
  app/platform/xdg_folders)
add_library(orvia_platform STATIC ${_orvia_platform_sources})
target_include_directories(orvia_platform PUBLIC ${ORVIA_ROOT_INCLUDE} ${ORVIA_GENERATED_INCLUDE})
target_link_libraries(orvia_platform PUBLIC ${ORVIA_JSON_TARGET} ${ORVIA_SODIUM_TARGET} ${ORVIA_PLATFORM_SYSTEM_LIBS})

orvia_units(_orvia_browser_sources
  app/browser/external_links
  app/browser/navigation_policy
  app/browser/permission_gate
  app/browser/push_token
  app/browser/script_bridge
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
  app/downloads/image_header
  app/downloads/page_file_actions
  app/downloads/redirects)
add_library(orvia_downloads STATIC ${_orvia_downloads_sources})
target_link_libraries(orvia_downloads PUBLIC orvia_platform)

orvia_units(_orvia_update_sources
  app/update/installer
  app/update/version_checker
  app/update/version_document)
add_library(orvia_update STATIC ${_orvia_update_sources})
target_link_libraries(orvia_update PUBLIC orvia_platform)

orvia_units(_orvia_shell_sources
  app/shell/back_home
  app/shell/keyboard_actions
  app/shell/launch_urls
  app/shell/page_find
  app/shell/page_zoom
  app/shell/recovery
  app/shell/screen_state
  app/shell/startup
  app/shell/tab_list
  app/shell/tab_view_wiring)
add_library(orvia_shell_logic STATIC ${_orvia_shell_sources})
target_link_libraries(orvia_shell_logic PUBLIC orvia_browser orvia_downloads orvia_update orvia_platform)

# All of the logic, for the UI, the tests and the benchmarks.
add_library(orvia_app_logic INTERFACE)
target_link_libraries(orvia_app_logic INTERFACE orvia_shell_logic)

# The logic's unit tests, beside the code: "foo_test" compiles foo_test.cpp
# and the system's own cases in foo_posix_test.cpp or foo_win32_test.cpp.
set(ORVIA_LOGIC_TEST_UNITS
  app/browser/external_links
  app/browser/navigation_policy
  app/browser/permission_gate
  app/browser/push_token
  app/browser/script_bridge
  app/browser/url_classifiers
  app/downloads/download_detection
  app/downloads/download_files
  app/downloads/downloads
  app/downloads/file_naming
  app/downloads/image_header
  app/downloads/page_file_actions
  app/downloads/redirects
  app/platform/allocator_tuning
  app/platform/deployment
  app/platform/file_preferences
  app/platform/http_text
  app/platform/log
  app/platform/method_codec
  app/platform/minisign_verifier
  app/platform/plugin_registration
  app/platform/task
  app/platform/url
  app/platform/user_environment
  app/platform/xdg_folders
  app/shell/back_home
  app/shell/recovery
  app/shell/keyboard_actions
  app/shell/page_find
  app/shell/screen_state
  app/shell/tab_view
  app/shell/view_events
  app/update/installer
  app/update/version_checker
  app/update/version_document)

function(orvia_logic_test_sources out)
  # What the tests share that differs by system (app/platform/testing).
  orvia_units(files app/platform/testing/run_program)
  foreach(unit IN LISTS ARGN)
    foreach(candidate ${unit}_test.cpp ${unit}_${ORVIA_SYSTEM_SUFFIX}_test.cpp)
      if(EXISTS ${PROJECT_SOURCE_DIR}/${candidate})
        list(APPEND files ${PROJECT_SOURCE_DIR}/${candidate})
      endif()
    endforeach()
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()
