// A signature file from the network, with its trusted comment: whatever its bytes, the
// parser reads only inside them (ASan) and nothing unsigned by the key is accepted.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "internal/app/api/trust/minisign.h"

namespace {

// The public key the seed corpus was signed with; its secret key was thrown away.
constexpr const char* kKey = "RWSBFYz0kwhIaZcuO9m0NHDs/m2+m48f0omkXD22+DGxV4XGnBszi0wh";
constexpr const char* kPayload = "release payload\n";

const std::filesystem::path& payloadFile() {
  // Never destroyed: the exit handler that removes the file may run after the statics'
  // destructors.
  static const std::filesystem::path* const path = [] {
    // The process's own: another suite's fuzzer may rewrite its copy at the same moment.
    auto* p = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                        ("signature_fuzz.payload." + std::to_string(getpid())));
    std::ofstream(*p, std::ios::binary) << kPayload;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove(payloadFile(), ignored);
    });
    return p;
  }();
  return *path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<api::MinisignKey> keys = [] {
    auto parsed = api::parseMinisignKeys(kKey);
    if (!parsed.ok()) std::abort();
    return parsed.value;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The seeds are signatures of the payload; a mutated one that still passes must be
  // one of the seeds again, with its comment intact.
  const base::Error inMemory = api::verifyMinisign(keys[0], kPayload, text);
  const base::Error onDisk = api::verifyMinisignFile(
      keys, payloadFile(), text, api::releaseComment("fuzz-platform", "1.0.0.5"));
  if (!onDisk && inMemory) std::abort();  // the file check is the stricter one
  if (!onDisk &&
      text.find("trusted comment: quorvel-agent fuzz-platform 1.0.0.5") == std::string::npos)
    std::abort();
  // Any key text that parses is one or two keys.
  auto parsedKeys = api::parseMinisignKeys(text);
  if (parsedKeys.ok() && (parsedKeys.value.empty() || parsedKeys.value.size() > 2)) std::abort();
  return 0;
}
