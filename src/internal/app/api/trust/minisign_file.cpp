// A release signature checked against the downloaded file on disk.

#include <sodium.h>

#include <fstream>
#include <vector>

#include "internal/app/api/trust/detail/minisign_signature.h"
#include "internal/app/api/trust/minisign.h"

namespace api {
namespace {

// BLAKE2b-512 of the file, read in pieces.
base::Result<std::array<uint8_t, crypto_generichash_BYTES_MAX>> hashFile(
    const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return base::Error::New("cannot open " + file.filename().string());
  crypto_generichash_state state;
  // The digest length is fixed here and must equal the one given to the final call.
  if (crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX) != 0)
    return base::Error::New("cannot hash the file");
  std::vector<char> buffer(64 * 1024);
  while (in) {
    in.read(buffer.data(), std::streamsize(buffer.size()));
    // The last piece is usually short: read then sets the end and fail bits, yet gcount still
    // tells what arrived. A file of 100 KiB gives 65536 and then 36864 bytes, and the loop ends
    // after the second piece is hashed.
    const auto got = in.gcount();
    if (got > 0) {
      crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>(buffer.data()),
                                size_t(got));
    }
  }
  // The fail bit is also set at a normal end of file, so only the bad bit tells a read error.
  if (in.bad()) return base::Error::New("cannot read " + file.filename().string());
  std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
  if (crypto_generichash_final(&state, digest.data(), digest.size()) != 0)
    return base::Error::New("cannot hash the file");
  return digest;
}

base::Result<std::string> readSmallFile(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return base::Error::New("cannot read " + file.filename().string() + ": " + ec.message());
  // Checked before the buffer is allocated. A file of exactly 16777216 bytes still passes.
  if (size > kMaxLegacySignedBytes) {
    return base::Error::New("a legacy signature of a file of " + std::to_string(size) +
                            " bytes: sign releases prehashed (minisign's default)");
  }
  std::ifstream in(file, std::ios::binary);
  std::string bytes(size, '\0');
  // Fails when fewer than `size` bytes can be read, for instance because the file shrank after its
  // size was taken.
  if (!in.read(bytes.data(), std::streamsize(size)))
    return base::Error::New("cannot read " + file.filename().string());
  return bytes;
}

}  // namespace

// Relies on checkReleaseSignature for the key and the trusted comment: only the file's bytes are
// checked here. The file stays in place on failure; install removes it.
base::Error verifyReleaseFile(const ReleaseSignature& signature,
                              const std::filesystem::path& file) {
  bool valid = false;
  if (signature.prehashed) {
    auto digest = hashFile(file);
    if (!digest.ok()) return digest.err;
    // The digest is the signed message here, so memory use does not grow with the file.
    valid = minisign::verifyDetached(signature.signature, digest.value.data(), digest.value.size(),
                                     signature.key);
  } else {
    auto bytes = readSmallFile(file);
    if (!bytes.ok()) return bytes.err;
    valid = minisign::verifyDetached(signature.signature,
                                     reinterpret_cast<const uint8_t*>(bytes.value.data()),
                                     bytes.value.size(), signature.key);
  }
  if (!valid) return base::Error::New("signature does not match the file");
  return {};
}

base::Error verifyMinisignFile(std::span<const MinisignKey> keys, const std::filesystem::path& file,
                               std::string_view signatureText, std::string_view comment) {
  // Runs before the file is opened, so a wrong key or comment costs no reading.
  auto signature = checkReleaseSignature(keys, signatureText, comment);
  if (!signature.ok()) return signature.err;
  return verifyReleaseFile(signature.value, file);
}

}  // namespace api
