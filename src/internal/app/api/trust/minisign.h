#pragma once

// Release signatures in minisign's format, checked with libsodium (Ed25519 and
// BLAKE2b-512). Only verification is here; releases are signed with the minisign tool.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// One key, or two separated by a comma: the current key and the next one, so that an
// organisation can move to a new key across two releases.
base::Result<std::vector<MinisignKey>> parseMinisignKeys(std::string_view text);

// The trusted comment a release's signature carries: "quorvel-agent <platform> <version>".
// It binds the signature to this product, platform and version, so that a key that also
// signs other programs cannot be used to install them.
std::string releaseComment(std::string_view platform, std::string_view version);
// This build's platform as release comments name it: "windows-x86_64", or "linux-" and the
// machine as uname reports it.
std::string ReleasePlatform();

// Checks a .minisig file's text against `file`. Both the prehashed form and the legacy
// form are accepted; the global signature over the trusted comment must hold too. The
// error says why the signature does not stand.
base::Error verifyMinisign(const MinisignKey& key, std::string_view file,
                           std::string_view signatureText);

// A release signature whose own parts already hold: it parses, one of the build's keys
// made it, its global signature covers its trusted comment, and that comment is the one
// asked for. What is left is its check against the file, which can wait until the file
// is there: a signature that names something else never costs a download.
struct ReleaseSignature {
  MinisignKey key;
  bool prehashed = false;
  std::array<uint8_t, 64> signature{};
};
base::Result<ReleaseSignature> checkReleaseSignature(std::span<const MinisignKey> keys,
                                                     std::string_view signatureText,
                                                     std::string_view comment);

// A legacy (not prehashed) signature needs the whole file in memory: it is accepted for
// files up to this size only.
inline constexpr std::uintmax_t kMaxLegacySignedBytes = 16u << 20;
// Checks the signature against the file at `file`: a prehashed one reads the file in
// small pieces; a legacy one reads it whole and is refused above kMaxLegacySignedBytes.
base::Error verifyReleaseFile(const ReleaseSignature& signature, const std::filesystem::path& file);

// Both of the above in one.
base::Error verifyMinisignFile(std::span<const MinisignKey> keys, const std::filesystem::path& file,
                               std::string_view signatureText, std::string_view comment);

}  // namespace api
