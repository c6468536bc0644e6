#pragma once

// The shader program's vertex attributes: bound when the program is linked, fed when a
// batch is drawn, switched off when the back-end goes. Not for use outside the back-end.

#include "pkg/exdraw/glfw/gl/functions.h"

namespace exdraw::gl::detail {

inline constexpr GLuint kPositionAttribute = 0;
inline constexpr GLuint kAtlasAttribute = 1;

}  // namespace exdraw::gl::detail
