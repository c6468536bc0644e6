#pragma once

// A .minisig file's parts as the parser hands them to the checks, and the steps the
// checks of a text and of a file share.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/app/api/trust/minisign.h"
#include "pkg/base/result.h"

namespace api::minisign {

// Ed25519's signature size (libsodium's crypto_sign_BYTES, asserted where it is known).
inline constexpr size_t kSignatureBytes = 64;

struct Signature {
  bool prehashed = false;
  std::array<uint8_t, 8> keyId{};
  std::array<uint8_t, kSignatureBytes> signature{};
  std::string_view trustedComment;  // within the text that was parsed
  std::array<uint8_t, kSignatureBytes> globalSignature{};
};

// libsodium started; false when it cannot be.
bool initSodium();

// The four lines of a .minisig file, or why they are no signature.
base::Result<Signature> parseSignature(std::string_view text);

// Whether `key` made `signature` over the `size` bytes at `message`.
bool verifyDetached(const std::array<uint8_t, kSignatureBytes>& signature, const uint8_t* message,
                    size_t size, const MinisignKey& key);

}  // namespace api::minisign
