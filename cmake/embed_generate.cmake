# Writes a C++ source holding the bytes of INPUT as embedded::SYMBOL(). Run by
# agent_embed at build time: cmake -DINPUT=... -DOUTPUT=... -DSYMBOL=... -P this file.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
# Sixteen bytes to a line.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
  "// Generated from ${INPUT}; do not edit.\n"
  "#include <cstddef>\n#include <span>\n"
  "namespace embedded {\nnamespace {\n"
  "alignas(16) const unsigned char kData[${size} + 1] = {\n${bytes}0};\n"
  "}  // namespace\n"
  "std::span<const unsigned char> ${SYMBOL}() { return {kData, ${size}}; }\n"
  "}  // namespace embedded\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
