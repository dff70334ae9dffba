# The release's version and build number, read from version.txt ("5.1.19+51").
# Both host programs and the app module's package information take them from
# here, so the Windows version resource and what the app reports never differ.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../version.txt" _orvia_version_line LIMIT_COUNT 1)
string(STRIP "${_orvia_version_line}" _orvia_version_line)
if(NOT _orvia_version_line MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\+([0-9]+)$")
  message(FATAL_ERROR "version.txt must read MAJOR.MINOR.PATCH+BUILD, not '${_orvia_version_line}'")
endif()
set(ORVIA_VERSION_MAJOR ${CMAKE_MATCH_1})
set(ORVIA_VERSION_MINOR ${CMAKE_MATCH_2})
set(ORVIA_VERSION_PATCH ${CMAKE_MATCH_3})
set(ORVIA_BUILD_NUMBER ${CMAKE_MATCH_4})
set(ORVIA_VERSION "${ORVIA_VERSION_MAJOR}.${ORVIA_VERSION_MINOR}.${ORVIA_VERSION_PATCH}")
set(ORVIA_VERSION_FULL "${ORVIA_VERSION}+${ORVIA_BUILD_NUMBER}")
set(ORVIA_PRODUCT_NAME "ORVIA Aula Virtual")
set(ORVIA_INTERNAL_NAME "ORVIA")
configure_file("${CMAKE_CURRENT_LIST_DIR}/orvia_version.h.in"
               "${CMAKE_BINARY_DIR}/generated/orvia_version.h" @ONLY)
