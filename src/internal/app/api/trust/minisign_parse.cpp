// The texts: public keys and .minisig files, and the key id as minisign prints it.

#include <sodium.h>

#include <cstring>
#include <vector>

#include "internal/app/api/trust/detail/minisign_signature.h"
#include "internal/app/api/trust/minisign.h"
#include "pkg/base/strings.h"

namespace api {
static_assert(sizeof(ReleaseSignature::signature) == crypto_sign_BYTES);
static_assert(minisign::kSignatureBytes == crypto_sign_BYTES);

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// Longer lines than minisign itself writes or reads are malformed.
constexpr size_t kMaxCommentBytes = 1024;

base::Error malformed(const std::string& what) {
  return base::Error::New("malformed signature: " + what);
}

// Exactly `size` bytes, or nothing.
base::Result<std::vector<uint8_t>> decodeBase64(std::string_view text, size_t size) {
  std::vector<uint8_t> bytes(size + 1);
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || length != size) {
    return base::Error::New("not base64 of " + std::to_string(size) + " bytes");
  }
  bytes.resize(size);
  return bytes;
}

// The lines of the file: "\n" or "\r\n" ends each; a last line may lack its end.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

namespace minisign {

// libsodium's set-up is process-wide and never undone; the flag is a constant once set.
bool initSodium() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

base::Result<Signature> parseSignature(std::string_view text) {
  const auto lines = splitLines(text);
  if (lines.size() != 4) return malformed("expected 4 lines, got " + std::to_string(lines.size()));
  if (lines[0].substr(0, kUntrusted.size()) != kUntrusted || lines[0].size() > kMaxCommentBytes)
    return malformed("no untrusted comment line");
  if (lines[2].substr(0, kTrusted.size()) != kTrusted || lines[2].size() > kMaxCommentBytes)
    return malformed("no trusted comment line");
  auto main = decodeBase64(lines[1], 2 + 8 + crypto_sign_BYTES);
  if (!main.ok()) return malformed("signature line " + main.err.message());
  auto global = decodeBase64(lines[3], crypto_sign_BYTES);
  if (!global.ok()) return malformed("global signature line " + global.err.message());

  Signature s;
  const std::string_view algorithm(reinterpret_cast<const char*>(main.value.data()), 2);
  if (algorithm == "ED") {
    s.prehashed = true;
  } else if (algorithm != "Ed") {
    return malformed("unknown algorithm");
  }
  std::memcpy(s.keyId.data(), main.value.data() + 2, s.keyId.size());
  std::memcpy(s.signature.data(), main.value.data() + 10, s.signature.size());
  std::memcpy(s.globalSignature.data(), global.value.data(), s.globalSignature.size());
  s.trustedComment = lines[2].substr(kTrusted.size());
  return s;
}

}  // namespace minisign

std::string keyIdText(const std::array<uint8_t, 8>& id) {
  std::string text;
  for (auto b = id.rbegin(); b != id.rend(); ++b)
    base::AppendHex(text, *b, 2, base::HexCase::kUpper);
  // minisign prints the id as a number, without leading zeros; a log line should name
  // the key exactly as the administrator's public key file does.
  const size_t first = text.find_first_not_of('0');
  return first == std::string::npos ? "0" : text.substr(first);
}

base::Result<MinisignKey> parseMinisignKey(std::string_view base64) {
  if (!minisign::initSodium()) return base::Error::New("public key: libsodium cannot start");
  auto bytes = decodeBase64(base64, 2 + 8 + crypto_sign_PUBLICKEYBYTES);
  if (!bytes.ok()) return base::Error::Wrap("public key", bytes.err);
  if (bytes.value[0] != 'E' || bytes.value[1] != 'd')
    return base::Error::New("public key: not an Ed25519 key");
  MinisignKey key;
  std::memcpy(key.id.data(), bytes.value.data() + 2, key.id.size());
  std::memcpy(key.publicKey.data(), bytes.value.data() + 10, key.publicKey.size());
  return key;
}

base::Result<std::vector<MinisignKey>> parseMinisignKeys(std::string_view text) {
  std::vector<MinisignKey> keys;
  for (;;) {
    const size_t comma = text.find(',');
    auto key = parseMinisignKey(text.substr(0, comma));
    if (!key.ok()) return key.err;
    keys.push_back(key.value);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (keys.size() > 2)
    return base::Error::New("public keys: one or two, not " + std::to_string(keys.size()));
  return keys;
}

}  // namespace api
