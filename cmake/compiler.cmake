# The platform's shader compiler on Linux: libshaderc linked statically (the shared library leaves
# glslang's symbols undefined), with the SPIR-V tools for disassembly.
if(NOT WIN32)
  find_path(SUNWEFT_SHADERC_INCLUDE shaderc/shaderc.h REQUIRED)
  target_link_libraries(sunweft_addon PUBLIC
    shaderc_combined glslang MachineIndependent OSDependent GenericCodeGen OGLCompiler SPIRV HLSL
    SPIRV-Tools-opt SPIRV-Tools)
endif()
