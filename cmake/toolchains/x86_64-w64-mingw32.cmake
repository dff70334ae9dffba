# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix thread model:
# the win32 one cannot compile std::thread with GCC 12).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_orvia_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_orvia_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_orvia_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_orvia_mingw}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${_orvia_mingw})

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine reports a missing runtime DLL only through an exit code, so nothing of
# the compiler's runtime is left to be found at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
