# The platform's shader compiler.
# - Linux: libshaderc linked statically (the shared library leaves glslang's symbols undefined),
#   with the SPIR-V tools for disassembly. Their symbols stay inside whatever links them
#   (--exclude-libs), so the add-on's module does not export thousands of the compiler's names.
# - Windows: D3DCOMPILER_47.dll is loaded at run time; nothing to link.
if(NOT WIN32)
  find_path(SUNWEFT_SHADERC_INCLUDE shaderc/shaderc.h REQUIRED)
  target_link_libraries(sunweft_addon PUBLIC
    shaderc_combined glslang MachineIndependent OSDependent GenericCodeGen OGLCompiler SPIRV HLSL
    SPIRV-Tools-opt SPIRV-Tools)
  target_link_options(sunweft_addon INTERFACE
    "LINKER:--exclude-libs,libshaderc_combined.a:libglslang.a:libMachineIndependent.a:libOSDependent.a:libGenericCodeGen.a:libOGLCompiler.a:libSPIRV.a:libHLSL.a:libSPIRV-Tools-opt.a:libSPIRV-Tools.a")
endif()
