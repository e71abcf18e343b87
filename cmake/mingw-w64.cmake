# Cross-compiling for Windows with Debian's MinGW-w64 compilers. The target architecture is
# MINGW_ARCH (i686 or x86_64), taken from the environment or from the file that includes this
# one; cmake/mingw-i686.cmake and cmake/mingw-x86_64.cmake set it.
if(NOT MINGW_ARCH)
  set(MINGW_ARCH "$ENV{MINGW_ARCH}")
endif()
if(NOT MINGW_ARCH)
  set(MINGW_ARCH i686)
endif()
set(MINGW_TRIPLE ${MINGW_ARCH}-w64-mingw32)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${MINGW_ARCH})
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)
set(CMAKE_AR ${MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# Libraries and headers come from the MinGW sysroot and from the cross-built dependencies
# (CMAKE_PREFIX_PATH); programs always from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
