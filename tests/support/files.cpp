#include "support/files.h"

#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace testsupport {

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string hexOf(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // The high half comes first: 0xaf gives 10 and 15, hence "af", and 0x05 keeps its leading
    // zero.
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::string hexOf(std::string_view bytes) {
  return hexOf(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::filesystem::path ownTempPath(const std::string& stem) {
#ifdef _WIN32
  const long pid = _getpid();
#else
  const long pid = getpid();
#endif
  return std::filesystem::temp_directory_path() / (stem + "." + std::to_string(pid));
}

}  // namespace testsupport
