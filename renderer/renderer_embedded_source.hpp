// The shader program as the add-on carries it: the bytes of renderer/shaders/Sunweft.hlsl,
// embedded at build time (cmake/shaders.cmake) and ended by a NUL. Its length is counted up to
// that NUL.
#pragma once

namespace renderer {

extern const char embedded_source[];

}  // namespace renderer
