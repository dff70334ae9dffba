# The Linux build: layers as static libraries whose include paths cannot
# reach the layer above, the engine and plug-ins as shared libraries, the
# app module under data/ and the host program beside it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gio-2.0)
pkg_check_modules(GTK4 REQUIRED IMPORTED_TARGET gtk4)
pkg_check_modules(GTK4_X11 REQUIRED IMPORTED_TARGET gtk4-x11 x11)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkitgtk-6.0)
pkg_check_modules(SOUP REQUIRED IMPORTED_TARGET libsoup-3.0)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(POPPLER REQUIRED IMPORTED_TARGET poppler-glib)
find_package(nlohmann_json 3.10 REQUIRED)

set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# Programs and libraries find each other beside themselves.
set(CMAKE_BUILD_RPATH "$ORIGIN;$ORIGIN/..")
set(CMAKE_INSTALL_RPATH "$ORIGIN;$ORIGIN/..")
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

set(ORVIA_ROOT_INCLUDE ${PROJECT_SOURCE_DIR})
set(ORVIA_GENERATED_INCLUDE ${CMAKE_BINARY_DIR}/generated)

# --- The app's logic (cmake/logic.cmake), no toolkit. ----------------------
set(ORVIA_JSON_TARGET nlohmann_json::nlohmann_json)
set(ORVIA_SODIUM_TARGET PkgConfig::SODIUM)
include(cmake/logic.cmake)

# A program that has every layer links a call that runs back up by luck of
# the link order. Here each layer, all of it, goes alone into a throw-away
# shared library that may leave no symbol undefined: such a call fails the
# build instead. Sanitized builds skip it: clang leaves the sanitizer
# runtime to the program, so instrumented shared code is undefined there by
# design; the plain builds keep the rule.
if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  file(CONFIGURE OUTPUT ${ORVIA_GENERATED_INCLUDE}/layer_link_check.cpp CONTENT "")
  foreach(layer orvia_platform orvia_browser orvia_downloads orvia_update orvia_page_requests orvia_shell_logic)
    add_library(${layer}_link_check SHARED ${ORVIA_GENERATED_INCLUDE}/layer_link_check.cpp)
    target_link_libraries(${layer}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${layer}>")
    target_link_options(${layer}_link_check PRIVATE "LINKER:--no-undefined")
    set_target_properties(${layer}_link_check PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/link_checks)
  endforeach()
endif()

# --- GLib adapters of platform services ------------------------------------
add_library(orvia_platform_glib STATIC
  app/platform/glib/glib_executor.cpp
  app/platform/glib/gio_desktop_notifier.cpp
  app/platform/glib/glib_folders.cpp
  app/platform/glib/launch_environment.cpp)
target_link_libraries(orvia_platform_glib PUBLIC orvia_platform PkgConfig::GLIB)

# HTTP on libsoup and process start-up (GIO, posix_spawn)
add_library(orvia_platform_gio STATIC
  app/platform/glib/process_launcher_glib.cpp
  app/platform/glib/soup_http_client.cpp)
target_link_libraries(orvia_platform_gio PUBLIC orvia_platform_glib PkgConfig::SOUP)

# --- engine ----------------------------------------------------------------
add_library(orvia_engine SHARED engine/engine_gtk.cpp)
target_include_directories(orvia_engine PUBLIC engine/include)
target_compile_definitions(orvia_engine PRIVATE ORVIA_ENGINE_IMPLEMENTATION)
target_link_libraries(orvia_engine PRIVATE PkgConfig::GTK4 ${CMAKE_DL_LIBS})

# --- native plug-ins -------------------------------------------------------
function(orvia_plugin name)
  add_library(${name} SHARED ${ARGN})
  target_link_libraries(${name} PRIVATE orvia_engine orvia_platform)
endfunction()
add_library(orvia_webkit_adapter STATIC
  plugins/in_app_browser/page_made_files.cpp
  plugins/in_app_browser/frame_classifier.cpp
  plugins/in_app_browser/navigation_decisions.cpp
  plugins/in_app_browser/page_find.cpp
  plugins/in_app_browser/page_messages.cpp
  plugins/in_app_browser/page_scripts.cpp
  plugins/in_app_browser/popups.cpp
  plugins/in_app_browser/spell_checking.cpp
  plugins/in_app_browser/view_core.cpp
  plugins/in_app_browser/webkit_controller.cpp
  plugins/in_app_browser/webkit_profile.cpp
  plugins/in_app_browser/webkit_settings.cpp
  plugins/in_app_browser/webkit_values.cpp)
target_link_libraries(orvia_webkit_adapter PUBLIC orvia_platform_glib PkgConfig::WEBKIT)
orvia_plugin(orvia_in_app_browser plugins/in_app_browser/in_app_browser_plugin.cpp)
target_link_libraries(orvia_in_app_browser PRIVATE orvia_webkit_adapter)
orvia_plugin(orvia_permissions plugins/permissions/permissions_plugin.cpp)
orvia_plugin(orvia_share plugins/share/share_plugin.cpp)
orvia_plugin(orvia_url_launcher plugins/url_launcher/url_launcher_gio.cpp)
target_link_libraries(orvia_url_launcher PRIVATE orvia_platform_glib)

# GTK services behind the app's interfaces (printer, share chooser, save
# dialog, progress and permission dialogs, snack bar) and the widget kit
# they share with the screens.
add_library(orvia_platform_gtk STATIC
  app/platform/gtk/accessible_gtk.cpp
  app/platform/gtk/file_printer_gtk.cpp
  app/platform/gtk/permission_prompt_gtk.cpp
  app/platform/gtk/progress_dialogs_gtk.cpp
  app/platform/gtk/save_file_dialog_gtk.cpp
  app/platform/gtk/share_sheet_gtk.cpp
  app/platform/gtk/snack_bar_gtk.cpp
  app/platform/gtk/widgets_gtk.cpp)
target_link_libraries(orvia_platform_gtk PUBLIC orvia_platform_glib PkgConfig::GTK4 ${CMAKE_DL_LIBS})
# Poppler is loaded when a PDF is first printed, not linked (see
# file_printer_gtk.cpp): its headers here, and the name the loader knows it by.
target_include_directories(orvia_platform_gtk PRIVATE ${POPPLER_INCLUDE_DIRS})
set(_orvia_poppler_glib ${POPPLER_LINK_LIBRARIES})
list(FILTER _orvia_poppler_glib INCLUDE REGEX "/libpoppler-glib\\.so$")
execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${_orvia_poppler_glib} OUTPUT_VARIABLE _orvia_poppler_headers)
string(REGEX MATCH "SONAME +([^\n]+)" _orvia_poppler_soname "${_orvia_poppler_headers}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "no SONAME found in ${_orvia_poppler_glib}")
endif()
set(ORVIA_POPPLER_GLIB_SONAME ${CMAKE_MATCH_1})
set_property(SOURCE app/platform/gtk/file_printer_gtk.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  ORVIA_POPPLER_GLIB_SONAME="${ORVIA_POPPLER_GLIB_SONAME}")

# --- the app module, data/app.so -------------------------------------------
add_library(orvia_app_ui STATIC
  app/shell/gtk/find_bar_gtk.cpp
  app/shell/gtk/keyboard_gtk.cpp
  app/shell/gtk/tab_strip_gtk.cpp
  app/shell/gtk/update_dialog_gtk.cpp
  app/shell/gtk/webview_screen_gtk.cpp
  app/shell/gtk/zoom_badge_gtk.cpp)
target_link_libraries(orvia_app_ui PUBLIC orvia_app_logic orvia_platform_gtk orvia_platform_gio PkgConfig::GTK4)

add_library(app MODULE app/shell/gtk/app_main_gtk.cpp)
target_link_libraries(app PRIVATE orvia_app_ui orvia_engine)
set_target_properties(app PROPERTIES PREFIX "" SUFFIX ".so"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/data)

set(ORVIA_ASSETS_DIR ${CMAKE_BINARY_DIR}/data/vantix_assets)
add_custom_command(OUTPUT ${ORVIA_ASSETS_DIR}/assets/icon/logo.png
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/assets/icon/logo.png
          ${ORVIA_ASSETS_DIR}/assets/icon/logo.png
  DEPENDS ${PROJECT_SOURCE_DIR}/assets/icon/logo.png)
add_custom_target(orvia_assets ALL DEPENDS ${ORVIA_ASSETS_DIR}/assets/icon/logo.png)

# --- the Linux host program ------------------------------------------------
add_library(orvia_host_linux STATIC
  linux/allocator.cpp
  linux/host_window.cpp
  linux/renderer_choice.cpp
  linux/single_instance.cpp
  linux/window_position_x11.cpp)
target_include_directories(orvia_host_linux PUBLIC ${ORVIA_ROOT_INCLUDE})
target_link_libraries(orvia_host_linux PUBLIC orvia_engine orvia_platform PkgConfig::GTK4 PkgConfig::GTK4_X11 PkgConfig::EPOXY)

add_executable(orvia_app linux/main.cpp linux/plugin_registrant.cpp)
target_link_libraries(orvia_app PRIVATE orvia_host_linux
  orvia_in_app_browser orvia_permissions orvia_share orvia_url_launcher)
set_target_properties(orvia_app PROPERTIES ENABLE_EXPORTS ON)
# Load-time imports even where the program calls nothing but the entry.
target_link_options(orvia_app PRIVATE "LINKER:--no-as-needed")
# The dynamic loader looks every symbol up through the program's libraries
# in the order the program names them, and WebKit's two libraries bind most
# of the start's symbols, many to themselves. Named first (as a program that
# links WebKit alone names them) rather than after the plug-ins and GTK, they
# take about 10 ms of processor off the way to main.
set(ORVIA_WEBKIT_FIRST ${WEBKIT_LINK_LIBRARIES})
list(FILTER ORVIA_WEBKIT_FIRST INCLUDE REGEX "/lib(webkitgtk|javascriptcoregtk)-[^/]*$")
target_link_options(orvia_app PRIVATE ${ORVIA_WEBKIT_FIRST})
add_dependencies(orvia_app app orvia_assets)

include(cmake/install.cmake)
include(cmake/package.cmake)

add_subdirectory(bench)

if(BUILD_TESTING)
  include(cmake/tests.cmake)
endif()

# Benchmarks: built, never run by the tests (see README).
add_executable(orvia_bench_installer_download EXCLUDE_FROM_ALL bench/installer_download_bench.cpp)
target_link_libraries(orvia_bench_installer_download PRIVATE orvia_app_logic orvia_platform_gio)
target_compile_definitions(orvia_bench_installer_download PRIVATE ORVIA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_executable(orvia_bench_file_download EXCLUDE_FROM_ALL bench/file_download_bench.cpp)
target_link_libraries(orvia_bench_file_download PRIVATE orvia_app_logic orvia_platform_gio)
target_compile_definitions(orvia_bench_file_download PRIVATE ORVIA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_executable(orvia_bench_navigation_policy EXCLUDE_FROM_ALL bench/navigation_policy_bench.cpp)
target_link_libraries(orvia_bench_navigation_policy PRIVATE orvia_webkit_adapter orvia_app_logic PkgConfig::GTK4
  PkgConfig::SOUP)
