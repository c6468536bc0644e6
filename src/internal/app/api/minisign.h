#pragma once

// Release signatures in minisign's format, checked with libsodium (Ed25519 and
// BLAKE2b-512). Only verification is here; releases are signed with the minisign tool.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "pkg/base/result.h"

namespace api {

struct MinisignKey {
  std::array<uint8_t, 8> id{};
  std::array<uint8_t, 32> publicKey{};
};

// The key id as minisign prints it: upper-case hex, last byte first, no leading zeros.
std::string keyIdText(const std::array<uint8_t, 8>& id);

// The base64 line of a public key file (its second line).
base::Result<MinisignKey> parseMinisignKey(std::string_view base64);

// Checks a .minisig file's text against `file`. Both the prehashed form and the legacy
// form are accepted; the global signature over the trusted comment must hold too. The
// error says why the signature does not stand.
base::Error verifyMinisign(const MinisignKey& key, std::string_view file,
                           std::string_view signatureText);

}  // namespace api
