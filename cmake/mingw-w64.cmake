# Cross-compiling for 64-bit Windows with Debian's mingw-w64. The "posix"
# flavour of the compilers carries the whole C++ thread library.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TELLAVO_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TELLAVO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TELLAVO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TELLAVO_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${TELLAVO_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${TELLAVO_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Appended, so that a root given on the command line (a prefix of built
# libraries) is searched too.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TELLAVO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
