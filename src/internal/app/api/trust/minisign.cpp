// The checks of a signature's own parts and of a text held in memory; the texts are
// parsed in minisign_parse.cpp, a file on disk is checked in minisign_file.cpp.

#include "internal/app/api/trust/minisign.h"

#include <sodium.h>

#include <vector>

#include "internal/app/api/trust/detail/minisign_signature.h"
#include "pkg/base/strings.h"

namespace api {
namespace {

using minisign::Signature;
using minisign::verifyDetached;

// Which of the keys made the signature.
base::Result<const MinisignKey*> signingKey(std::span<const MinisignKey> keys, const Signature& s) {
  // Collects the ids of the keys passed over, for the error text only.
  std::string names;
  for (const MinisignKey& key : keys) {
    // A matching id only selects the key and proves nothing yet; verifyGlobal does that. The
    // pointer refers into the caller's span, which must outlive its use.
    if (key.id == s.keyId) return &key;
    names += (names.empty() ? "" : " or ") + keyIdText(key.id);
  }
  if (names.empty()) names = "no key";
  return base::Error::New("signature made with key " + keyIdText(s.keyId) + ", not " + names);
}

// The global signature covers the file's signature and the trusted comment.
base::Error verifyGlobal(const Signature& s, const MinisignKey& key) {
  // The signed message is the 64 raw signature bytes followed directly by the comment without its
  // "trusted comment: " prefix. Another order or a separator would make every valid signature
  // fail.
  std::vector<uint8_t> global(s.signature.begin(), s.signature.end());
  global.insert(global.end(), s.trustedComment.begin(), s.trustedComment.end());
  if (!verifyDetached(s.globalSignature, global.data(), global.size(), key))
    return base::Error::New("trusted comment does not match its signature");
  return {};
}

}  // namespace

bool minisign::verifyDetached(const std::array<uint8_t, kSignatureBytes>& signature,
                              const uint8_t* message, size_t size, const MinisignKey& key) {
  // libsodium returns 0 for a valid signature and -1 otherwise.
  return crypto_sign_verify_detached(signature.data(), message, size, key.publicKey.data()) == 0;
}

base::Error verifyMinisign(const MinisignKey& key, std::string_view file,
                           std::string_view signatureText) {
  if (!minisign::initSodium()) return base::Error::New("libsodium cannot start");
  auto parsed = minisign::parseSignature(signatureText);
  if (!parsed.ok()) return parsed.err;
  const Signature& s = parsed.value;
  // Compared first so that a wrong key gets its own error instead of a general mismatch.
  if (s.keyId != key.id) {
    return base::Error::New("signature made with key " + keyIdText(s.keyId) + ", not " +
                            keyIdText(key.id));
  }
  const auto* fileBytes = reinterpret_cast<const uint8_t*>(file.data());
  bool valid = false;
  if (s.prehashed) {
    // A prehashed signature covers the 64-byte BLAKE2b digest, not the file. The full length
    // matters: BLAKE2b mixes the output length into its state, so a shorter digest is not a prefix
    // of this one.
    std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
    if (crypto_generichash(digest.data(), digest.size(), fileBytes, file.size(), nullptr, 0) != 0)
      return base::Error::New("cannot hash the file");
    valid = verifyDetached(s.signature, digest.data(), digest.size(), key);
  } else {
    valid = verifyDetached(s.signature, fileBytes, file.size(), key);
  }
  if (!valid) return base::Error::New("signature does not match the file");
  // The file's signature holds here; the trusted comment still needs its own check.
  return verifyGlobal(s, key);
}

std::string releaseComment(std::string_view platform, std::string_view version) {
  // The result is compared byte for byte, so the single spaces and the order are part of the
  // format: "linux-x86_64" and "1.4.2" end it as "linux-x86_64 1.4.2".
  std::string comment = "quorvel-agent ";
  comment += platform;
  comment += ' ';
  comment += version;
  return comment;
}

base::Result<ReleaseSignature> checkReleaseSignature(std::span<const MinisignKey> keys,
                                                     std::string_view signatureText,
                                                     std::string_view comment) {
  if (!minisign::initSodium()) return base::Error::New("libsodium cannot start");
  auto parsed = minisign::parseSignature(signatureText);
  if (!parsed.ok()) return parsed.err;
  const Signature& s = parsed.value;
  // The order matters: the id picks the key, the key proves the comment, and only then is the
  // comment compared.
  auto key = signingKey(keys, s);
  if (!key.ok()) return key.err;
  if (base::Error err = verifyGlobal(s, *key.value)) return err;
  // Only a comment the key holder signed is compared: the global signature holds now.
  if (s.trustedComment != comment) {
    // The comment comes from the fetched text, so control characters are escaped before it reaches
    // an error text.
    return base::Error::New("signed as \"" + base::EscapeControl(s.trustedComment) + "\", not \"" +
                            std::string(comment) + "\"");
  }
  // Key and signature bytes are copied, so the result does not depend on signatureText, into which
  // the parsed comment points. The signature is still unchecked against the file;
  // verifyReleaseFile does that.
  return ReleaseSignature{*key.value, s.prehashed, s.signature};
}

}  // namespace api
