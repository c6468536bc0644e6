#pragma once

namespace exdraw::gl {

// Which back-end draws the canvas; chosen once, from what the context offers.
enum class Pipeline { Shaders, FixedFunction };

}  // namespace exdraw::gl
