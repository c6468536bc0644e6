#pragma once

// Helpers the tests share: reading a file whole and writing bytes as hex.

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

}  // namespace testsupport
