# The engine library on Windows: "Vantor Core.dll" (exactly that name: the program looks its logo
# up in the module of that name), every source of engine/, the Windows bridge, and the logo as a
# real resource from vantor.rc. The Vt functions have C linkage; the DLL exports its functions
# (MinGW's default when none is marked) and the program links its import library.
file(GLOB engineSources ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
set(LOGO_FILE ${CMAKE_CURRENT_SOURCE_DIR}/resources/logo.vnt)
set(CARTOGRAPH_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
set(engineRc ${CMAKE_CURRENT_BINARY_DIR}/vantor.rc)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/vantor.rc.in ${engineRc} @ONLY)
set_source_files_properties(${engineRc} PROPERTIES OBJECT_DEPENDS ${LOGO_FILE})

add_library(engine SHARED ${engineSources} ${engineRc})
set_target_properties(engine PROPERTIES OUTPUT_NAME "Vantor Core" PREFIX "" IMPORT_PREFIX "lib")
target_link_libraries(engine PRIVATE platform_bridge SDL2::SDL2 SDL2_image::SDL2_image ZLIB::ZLIB)
target_compile_definitions(engine PRIVATE VANTOR_HAS_PLATFORM=1)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/compose.cpp PROPERTIES COMPILE_OPTIONS "-O3")
target_compile_options(engine PRIVATE -include ${CMAKE_CURRENT_SOURCE_DIR}/windows/prelude.h)
# Only the library's own functions are exported, none of the archives linked in (the bridge,
# libdeflate, zlib, the compiler's runtime; "ALL" would take the library's own objects too, which CMake
# links as an archive).
target_link_options(engine PRIVATE -Wl,--exclude-libs,libplatform_bridge.a:libdeflate.a:libz.a:libgcc_eh.a:libgcc.a)
