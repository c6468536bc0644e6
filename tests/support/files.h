#pragma once

// Helpers the tests share: reading a file whole, writing bytes as hex, and a path in the
// temporary folder that is this process's own.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace testsupport {

// The file's bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& file);

// Two lower-case hexadecimal digits per byte.
std::string hexOf(std::span<const uint8_t> bytes);
std::string hexOf(std::string_view bytes);

// <temporary folder>/<stem>.<process id>: the same test of another preset, or of another
// clone's suite, may run at the same moment on the machine, and must not share it.
std::filesystem::path ownTempPath(const std::string& stem);

}  // namespace testsupport
