# `cmake --install`: the program with its libraries and data/ in
# lib/orvia (they find each other beside themselves), a link to it in bin,
# the desktop entry, the logo as hicolor icons and the AppStream metadata.
include(GNUInstallDirs)

set(ORVIA_APP_ID com.orviaaula.aulavirtual)
set(ORVIA_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/orvia)

install(TARGETS orvia_app RUNTIME DESTINATION ${ORVIA_PROGRAM_DIR})
install(TARGETS orvia_engine orvia_in_app_browser orvia_permissions orvia_share orvia_url_launcher
        LIBRARY DESTINATION ${ORVIA_PROGRAM_DIR})
install(TARGETS app LIBRARY DESTINATION ${ORVIA_PROGRAM_DIR}/data)
install(FILES assets/icon/logo.png DESTINATION ${ORVIA_PROGRAM_DIR}/data/vantix_assets/assets/icon)

# Icons in the usual sizes, made from the logo when the program is built.
add_executable(orvia_icon_sizes linux/desktop/icon_sizes.cpp)
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
target_link_libraries(orvia_icon_sizes PRIVATE PkgConfig::GDK_PIXBUF)
set(ORVIA_ICON_SIZES 16 24 32 48 64 128 256 512)
set(ORVIA_ICONS_DIR ${CMAKE_BINARY_DIR}/icons/hicolor)
set(ORVIA_ICON_FILES)
foreach(size ${ORVIA_ICON_SIZES})
  list(APPEND ORVIA_ICON_FILES ${ORVIA_ICONS_DIR}/${size}x${size}/apps/${ORVIA_APP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${ORVIA_ICON_FILES}
  COMMAND orvia_icon_sizes ${PROJECT_SOURCE_DIR}/assets/icon/logo.png ${ORVIA_ICONS_DIR} ${ORVIA_APP_ID}
          ${ORVIA_ICON_SIZES}
  DEPENDS orvia_icon_sizes ${PROJECT_SOURCE_DIR}/assets/icon/logo.png)
add_custom_target(orvia_icons ALL DEPENDS ${ORVIA_ICON_FILES})
install(DIRECTORY ${ORVIA_ICONS_DIR} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The splash shows the logo 80 pixels wide. Decoding the 512-pixel original
# (16 bits a channel) took 7 ms of every start on the thread that shows the
# first page; the 256-pixel icon (8 bits, sharp up to a scale of 3) takes
# under 1. The module comes with it, so a build of the module alone (the
# benchmarks') shows what users see.
set(ORVIA_SPLASH_LOGO ${ORVIA_ASSETS_DIR}/assets/icon/logo-256.png)
add_custom_command(OUTPUT ${ORVIA_SPLASH_LOGO}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ORVIA_ICONS_DIR}/256x256/apps/${ORVIA_APP_ID}.png
          ${ORVIA_SPLASH_LOGO}
  DEPENDS ${ORVIA_ICONS_DIR}/256x256/apps/${ORVIA_APP_ID}.png)
add_custom_target(orvia_splash_logo ALL DEPENDS ${ORVIA_SPLASH_LOGO})
add_dependencies(app orvia_assets orvia_splash_logo)
install(FILES ${ORVIA_SPLASH_LOGO} DESTINATION ${ORVIA_PROGRAM_DIR}/data/vantix_assets/assets/icon)

install(FILES linux/desktop/${ORVIA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The link and the desktop entry name the program where it is installed,
# which `cmake --install --prefix` decides only now.
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  file(RELATIVE_PATH to_program \"\${prefix}/${CMAKE_INSTALL_BINDIR}\" \"\${prefix}/${ORVIA_PROGRAM_DIR}/orvia_app\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${prefix}/${CMAKE_INSTALL_BINDIR}\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${prefix}/${CMAKE_INSTALL_BINDIR}/orvia_app -> \${to_program}\")
  file(CREATE_LINK \"\${to_program}\" \"\$ENV{DESTDIR}\${prefix}/${CMAKE_INSTALL_BINDIR}/orvia_app\" SYMBOLIC)
  set(ORVIA_INSTALLED_PROGRAM \"\${prefix}/${CMAKE_INSTALL_BINDIR}/orvia_app\")
  configure_file(\"${PROJECT_SOURCE_DIR}/linux/desktop/${ORVIA_APP_ID}.desktop.in\"
                 \"${CMAKE_BINARY_DIR}/install/${ORVIA_APP_ID}.desktop\" @ONLY)
  file(INSTALL \"${CMAKE_BINARY_DIR}/install/${ORVIA_APP_ID}.desktop\"
       DESTINATION \"\${prefix}/${CMAKE_INSTALL_DATADIR}/applications\")
")
