# The Windows build, cross-compiled with MinGW-w64 (cmake/mingw-<arch>.cmake; the presets
# windows-i686 and windows-x86_64; tools/windows-build.sh does all of it): cartograph.exe over
# the real Win32 API and our engine library as "Vantor Core.dll" over SDL2 for Windows. No
# tests, benchmarks or fuzz targets here: the Windows program is tested as a user runs it
# (tests/e2e/ under Wine, from the Linux build).
set(CARTOGRAPH_WINDOWS_DEPS "" CACHE PATH
    "The cross-built SDL2, SDL2_image and libdeflate (tools/windows-build.sh makes them)")
if(CARTOGRAPH_WINDOWS_DEPS)
  list(APPEND CMAKE_PREFIX_PATH ${CARTOGRAPH_WINDOWS_DEPS})
  list(APPEND CMAKE_FIND_ROOT_PATH ${CARTOGRAPH_WINDOWS_DEPS})
endif()
find_package(SDL2 REQUIRED CONFIG)
# SDL_image 2.6's package file asks for libjpeg and libpng even when its own decoders are built
# in (as here), so its target is made from the files it installs.
find_library(SDL2_IMAGE_IMPORT_LIBRARY NAMES libSDL2_image.dll.a REQUIRED)
find_file(SDL2_IMAGE_DLL NAMES SDL2_image.dll PATH_SUFFIXES bin REQUIRED)
find_path(SDL2_IMAGE_INCLUDE_DIR SDL_image.h PATH_SUFFIXES SDL2 REQUIRED)
add_library(SDL2_image::SDL2_image SHARED IMPORTED)
set_target_properties(SDL2_image::SDL2_image PROPERTIES
  IMPORTED_IMPLIB ${SDL2_IMAGE_IMPORT_LIBRARY} IMPORTED_LOCATION ${SDL2_IMAGE_DLL}
  INTERFACE_INCLUDE_DIRECTORIES ${SDL2_IMAGE_INCLUDE_DIR} INTERFACE_LINK_LIBRARIES SDL2::SDL2)
find_library(LIBDEFLATE_ARCHIVE NAMES libdeflate.a REQUIRED)
find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
# zlib is Debian's own build for MinGW (libz-mingw-w64-dev), linked in statically.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# SSE2 arithmetic on 32-bit x86 too (every processor Windows still runs on has it): the engine's
# row loops take their SSE2 form, and floating point rounds as on x86_64, so both draw the same
# pixels as the Linux build.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  add_compile_options(-msse2 -mfpmath=sse)
endif()
# M_PI and its kin, as glibc gives them; MinGW's own C99 printf family (%zu and the like), not
# the system's old one.
add_compile_definitions(_USE_MATH_DEFINES __USE_MINGW_ANSI_STDIO=1)
# The compiler's own runtime is linked in: nothing of MinGW's to ship beside the program.
add_link_options(-static-libgcc -static-libstdc++ $<$<CONFIG:Release>:-s>)

add_subdirectory(foundation)
add_subdirectory(platform/windows platform)
foreach(dir engine framework graphics world gui editor)
  add_subdirectory(${dir})
endforeach()

# The program: a GUI-subsystem executable with its icon, version information and manifest.
set_target_properties(cartograph PROPERTIES WIN32_EXECUTABLE ON)
target_sources(cartograph PRIVATE ${CMAKE_BINARY_DIR}/platform/cartograph.rc)
set_source_files_properties(${CMAKE_BINARY_DIR}/platform/cartograph.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_BINARY_DIR}/platform/cartograph.ico;${CMAKE_BINARY_DIR}/platform/cartograph.manifest")
add_dependencies(cartograph cartograph_icon)

include(platform/windows/package.cmake)

# Checked under Wine by the e2e tests (tests/e2e/wine_run.py); not part of the folder.
add_executable(resources_check platform/windows/resources_check.cpp)
