# The add-on's folders, from the leaf layer up, and the sources in them: the one list that the
# main build and the fuzz targets' sub-build both compile. A folder's ui/ sub-folder is listed
# on its own.
set(SUNWEFT_ADDON_DIRS base tracking frame renderer settings capture diagnostics settings/ui diagnostics/ui core)

# Sets `out` to every .cpp of the add-on's folders under `root`.
function(sunweft_addon_sources out root)
  set(sources "")
  foreach(dir IN LISTS SUNWEFT_ADDON_DIRS)
    file(GLOB dir_sources CONFIGURE_DEPENDS ${root}/${dir}/*.cpp)
    list(APPEND sources ${dir_sources})
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
