# What a build meant for users must have, and must not have.
#
# The installer key: without it every forced update ends on the error face,
# so a user on such a build could never update again. Development, CI and the
# demo give their test key through the deployment file instead.
set(ORVIA_INSTALLER_PUBLIC_KEY "$ENV{ORVIA_INSTALLER_PUBLIC_KEY}" CACHE STRING
    "The installer publisher's minisign public key (the base64 line of its .pub file)")
option(ORVIA_RELEASE "A build for users: no test hooks, and the installer key is required" OFF)

if(ORVIA_INSTALLER_PUBLIC_KEY AND NOT ORVIA_INSTALLER_PUBLIC_KEY MATCHES "^RW[A-Za-z0-9+/]+$")
  message(FATAL_ERROR "ORVIA_INSTALLER_PUBLIC_KEY is not a minisign public key (the base64 line that starts with RW)")
endif()
string(LENGTH "${ORVIA_INSTALLER_PUBLIC_KEY}" _orvia_key_length)
if(ORVIA_INSTALLER_PUBLIC_KEY AND NOT _orvia_key_length EQUAL 56)
  message(FATAL_ERROR "ORVIA_INSTALLER_PUBLIC_KEY must be 56 characters long, not ${_orvia_key_length}")
endif()
if(ORVIA_RELEASE AND NOT ORVIA_INSTALLER_PUBLIC_KEY)
  message(FATAL_ERROR "A release build needs the installer publisher's public key: "
                      "set ORVIA_INSTALLER_PUBLIC_KEY (environment or -D) to the second line of its .pub file "
                      "(see README, Update path)")
endif()

# Scripted answers for the save, share and print dialogs, read from the
# environment by GUI tests; a build for users never reads them.
if(ORVIA_RELEASE)
  set(ORVIA_TEST_HOOKS 0)
else()
  set(ORVIA_TEST_HOOKS 1)
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/orvia_release.h.in" "${CMAKE_BINARY_DIR}/generated/orvia_release.h" @ONLY)
