# The shader program, embedded into the add-on as its text.
#
# renderer/shaders/Sunweft.hlsl is the one place the program is edited. At build time this file
# (run as a script, below) turns its bytes into a NUL-terminated char array in a generated .cpp
# of the build tree, which sunweft_addon compiles; the build regenerates it whenever the .hlsl
# changes. Every byte is carried over as it stands (read as hex, written as '\xNN').

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: -DSOURCE=<the .hlsl> -DOUTPUT=<the .cpp>
  file(READ "${SOURCE}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" [['\\x\1',]] bytes "${hex}")
  string(REPEAT "'[^']+'," 16 row)  # CMake's expressions have no {n}
  string(REGEX REPLACE "(${row})" "\\1\n" bytes "${bytes}")
  file(WRITE "${OUTPUT}.tmp"
    "// Generated from renderer/shaders/Sunweft.hlsl by cmake/shaders.cmake: edit the .hlsl.\n"
    "#include \"renderer/renderer_embedded_source.hpp\"\n\n"
    "namespace renderer {\n\n"
    "const char embedded_source[] = {\n${bytes}\n'\\0'};\n\n"
    "}  // namespace renderer\n")
  file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
  return()
endif()

set(SUNWEFT_SHADER_SOURCE ${CMAKE_SOURCE_DIR}/renderer/shaders/Sunweft.hlsl)
set(SUNWEFT_EMBEDDED_SOURCE ${CMAKE_BINARY_DIR}/generated/renderer/renderer_embedded_source.cpp)
add_custom_command(
  OUTPUT ${SUNWEFT_EMBEDDED_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/renderer
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${SUNWEFT_SHADER_SOURCE} -DOUTPUT=${SUNWEFT_EMBEDDED_SOURCE}
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${SUNWEFT_SHADER_SOURCE} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Embedding the shader program"
  VERBATIM)
target_sources(sunweft_addon PRIVATE ${SUNWEFT_EMBEDDED_SOURCE})
