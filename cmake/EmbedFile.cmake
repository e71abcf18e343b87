# embed_file(<out-cpp> <symbol> <file>): generates a C++ source that defines
#   extern const unsigned char <symbol>[];  extern const unsigned int <symbol>_size;
# holding the bytes of <file>, regenerated whenever the file changes.
function(embed_file out_cpp symbol file)
  add_custom_command(
    OUTPUT ${out_cpp}
    COMMAND ${CMAKE_COMMAND} -DSYMBOL=${symbol} -DINPUT=${file} -DOUTPUT=${out_cpp}
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFileRun.cmake
    DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/EmbedFileRun.cmake
    COMMENT "Embedding ${file}")
endfunction()
