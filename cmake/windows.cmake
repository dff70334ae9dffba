# The app's logic for Windows (MinGW-w64): the same libraries as on Linux
# (cmake/logic.cmake) with the _win32 halves, and their unit tests, run under
# Wine in the host's test session (windows_host/tests).
set(ORVIA_ROOT_INCLUDE ${PROJECT_SOURCE_DIR})
set(ORVIA_GENERATED_INCLUDE ${CMAKE_BINARY_DIR}/generated)

# nlohmann/json is headers only: Debian's copy, seen alone, since the cross
# compiler must not see the rest of /usr/include.
set(ORVIA_JSON_HEADERS /usr/include/nlohmann CACHE PATH "nlohmann/json headers (Debian's nlohmann-json3-dev)")
if(NOT EXISTS ${ORVIA_JSON_HEADERS}/json.hpp)
  message(FATAL_ERROR "nlohmann/json.hpp is not in ${ORVIA_JSON_HEADERS}; install nlohmann-json3-dev")
endif()
file(COPY ${ORVIA_JSON_HEADERS} DESTINATION ${CMAKE_BINARY_DIR}/third_party/include)
add_library(orvia_json INTERFACE)
target_include_directories(orvia_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/third_party/include)

# libsodium, cross-built from Debian's source package by scripts/windows-deps.
set(ORVIA_SODIUM_ROOT "" CACHE PATH "libsodium built for MinGW (scripts/windows-deps prints it)")
if(NOT EXISTS ${ORVIA_SODIUM_ROOT}/lib/libsodium.a)
  message(FATAL_ERROR "No libsodium for Windows in '${ORVIA_SODIUM_ROOT}': run scripts/windows-deps "
                      "and give its folder as -DORVIA_SODIUM_ROOT (scripts/test-windows does both)")
endif()
add_library(orvia_sodium STATIC IMPORTED)
set_target_properties(orvia_sodium PROPERTIES
  IMPORTED_LOCATION ${ORVIA_SODIUM_ROOT}/lib/libsodium.a
  INTERFACE_INCLUDE_DIRECTORIES ${ORVIA_SODIUM_ROOT}/include
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC
  INTERFACE_LINK_LIBRARIES advapi32)

set(ORVIA_JSON_TARGET orvia_json)
set(ORVIA_SODIUM_TARGET orvia_sodium)
set(ORVIA_PLATFORM_SYSTEM_LIBS shell32 ole32 advapi32)
include(cmake/logic.cmake)
foreach(layer orvia_platform orvia_browser orvia_downloads orvia_update orvia_page_requests orvia_shell_logic)
  target_compile_definitions(${layer} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
  # The shared sources in batches: the Linux builds compile each of them on
  # its own, so a missing include still shows there. This system's own
  # halves are compiled nowhere else and stay a unit each.
  set_target_properties(${layer} PROPERTIES UNITY_BUILD ON)
  orvia_quiet_batch_warnings(${layer})
  get_target_property(_orvia_layer_sources ${layer} SOURCES)
  list(FILTER _orvia_layer_sources INCLUDE REGEX "_win32\\.cpp$")
  if(_orvia_layer_sources)
    set_source_files_properties(${_orvia_layer_sources} TARGET_DIRECTORY ${layer}
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endforeach()

if(BUILD_TESTING)
  # Every unit test of the logic; what only POSIX can do sits in the
  # *_posix_test.cpp halves, which do not come here. One test program per
  # layer, so each layer's tests build and run on their own.
  include(GoogleTest)
  # LLVM's linker for these programs: GNU ld takes 14 to 80 s for each of
  # them, ld.lld well under a second. The programs that ship (and the host's
  # tests of them) keep GNU ld.
  find_program(ORVIA_LD_LLD ld.lld)
  foreach(layer platform browser downloads update page_requests shell)
    set(_orvia_layer_tests ${ORVIA_LOGIC_TEST_FILES})
    list(FILTER _orvia_layer_tests INCLUDE REGEX "^app/${layer}/")
    orvia_logic_test_sources(_orvia_logic_test_files ${_orvia_layer_tests})
    set(program orvia_${layer}_logic_tests)
    add_executable(${program} ${_orvia_logic_test_files})
    target_compile_definitions(${program} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                               ORVIA_TEST_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
    target_link_libraries(${program} PRIVATE orvia_app_logic gtest_main shell32 ole32 advapi32)
    orvia_precompile_test_headers(${program})
    orvia_batch_test_sources(${program})
    if(ORVIA_LD_LLD)
      set_target_properties(${program} PROPERTIES
        CXX_LINKER_LAUNCHER "${PROJECT_SOURCE_DIR}/cmake/toolchains/mingw-lld-link;${ORVIA_LD_LLD}")
    endif()
    # Run by Wine in the host tests' session (its prefix and server); they
    # open no window, so unlike those they may run side by side.
    set_target_properties(${program} PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine/wine-run)
    gtest_discover_tests(${program} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
      PROPERTIES TIMEOUT 60 LABELS logic FIXTURES_REQUIRED wine_96 ENVIRONMENT ORVIA_WINE_DPI=96)
    list(APPEND _orvia_all_layer_tests ${_orvia_layer_tests})
  endforeach()
  # A test file outside the layers' folders would be built nowhere.
  set(_orvia_unplaced ${ORVIA_LOGIC_TEST_FILES})
  list(REMOVE_ITEM _orvia_unplaced ${_orvia_all_layer_tests})
  if(_orvia_unplaced)
    message(FATAL_ERROR "logic tests in no layer's test program: ${_orvia_unplaced}")
  endif()
endif()
