#include "internal/app/api/trust/minisign.h"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "pkg/base/strings.h"

namespace api {
static_assert(sizeof(ReleaseSignature::signature) == crypto_sign_BYTES);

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

bool initSodium() {
  static const bool ready = sodium_init() >= 0;
  return ready;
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

struct Signature {
  bool prehashed = false;
  std::array<uint8_t, 8> keyId{};
  std::array<uint8_t, crypto_sign_BYTES> signature{};
  std::string_view trustedComment;
  std::array<uint8_t, crypto_sign_BYTES> globalSignature{};
};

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

// Which of the keys made the signature.
base::Result<const MinisignKey*> signingKey(std::span<const MinisignKey> keys, const Signature& s) {
  std::string names;
  for (const MinisignKey& key : keys) {
    if (key.id == s.keyId) return &key;
    names += (names.empty() ? "" : " or ") + keyIdText(key.id);
  }
  if (names.empty()) names = "no key";
  return base::Error::New("signature made with key " + keyIdText(s.keyId) + ", not " + names);
}

// BLAKE2b-512 of the file, read in pieces.
base::Result<std::array<uint8_t, crypto_generichash_BYTES_MAX>> hashFile(
    const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return base::Error::New("cannot open " + file.filename().string());
  crypto_generichash_state state;
  if (crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX) != 0)
    return base::Error::New("cannot hash the file");
  std::vector<char> buffer(64 * 1024);
  while (in) {
    in.read(buffer.data(), std::streamsize(buffer.size()));
    const auto got = in.gcount();
    if (got > 0) {
      crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>(buffer.data()),
                                size_t(got));
    }
  }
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
  if (size > kMaxLegacySignedBytes) {
    return base::Error::New("a legacy signature of a file of " + std::to_string(size) +
                            " bytes: sign releases prehashed (minisign's default)");
  }
  std::ifstream in(file, std::ios::binary);
  std::string bytes(size, '\0');
  if (!in.read(bytes.data(), std::streamsize(size)))
    return base::Error::New("cannot read " + file.filename().string());
  return bytes;
}

bool verifyDetached(const std::array<uint8_t, crypto_sign_BYTES>& signature, const uint8_t* message,
                    size_t size, const MinisignKey& key) {
  return crypto_sign_verify_detached(signature.data(), message, size, key.publicKey.data()) == 0;
}

// The global signature covers the file's signature and the trusted comment.
base::Error verifyGlobal(const Signature& s, const MinisignKey& key) {
  std::vector<uint8_t> global(s.signature.begin(), s.signature.end());
  global.insert(global.end(), s.trustedComment.begin(), s.trustedComment.end());
  if (!verifyDetached(s.globalSignature, global.data(), global.size(), key))
    return base::Error::New("trusted comment does not match its signature");
  return {};
}

}  // namespace

std::string keyIdText(const std::array<uint8_t, 8>& id) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (auto b = id.rbegin(); b != id.rend(); ++b) {
    text.push_back(digits[*b >> 4]);
    text.push_back(digits[*b & 15]);
  }
  // minisign prints the id as a number, without leading zeros; a log line should name
  // the key exactly as the administrator's public key file does.
  const size_t first = text.find_first_not_of('0');
  return first == std::string::npos ? "0" : text.substr(first);
}

base::Result<MinisignKey> parseMinisignKey(std::string_view base64) {
  if (!initSodium()) return base::Error::New("public key: libsodium cannot start");
  auto bytes = decodeBase64(base64, 2 + 8 + crypto_sign_PUBLICKEYBYTES);
  if (!bytes.ok()) return base::Error::Wrap("public key", bytes.err);
  if (bytes.value[0] != 'E' || bytes.value[1] != 'd')
    return base::Error::New("public key: not an Ed25519 key");
  MinisignKey key;
  std::memcpy(key.id.data(), bytes.value.data() + 2, key.id.size());
  std::memcpy(key.publicKey.data(), bytes.value.data() + 10, key.publicKey.size());
  return key;
}

base::Error verifyMinisign(const MinisignKey& key, std::string_view file,
                           std::string_view signatureText) {
  if (!initSodium()) return base::Error::New("libsodium cannot start");
  auto parsed = parseSignature(signatureText);
  if (!parsed.ok()) return parsed.err;
  const Signature& s = parsed.value;
  if (s.keyId != key.id) {
    return base::Error::New("signature made with key " + keyIdText(s.keyId) + ", not " +
                            keyIdText(key.id));
  }
  const auto* fileBytes = reinterpret_cast<const uint8_t*>(file.data());
  bool valid = false;
  if (s.prehashed) {
    std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
    if (crypto_generichash(digest.data(), digest.size(), fileBytes, file.size(), nullptr, 0) != 0)
      return base::Error::New("cannot hash the file");
    valid = verifyDetached(s.signature, digest.data(), digest.size(), key);
  } else {
    valid = verifyDetached(s.signature, fileBytes, file.size(), key);
  }
  if (!valid) return base::Error::New("signature does not match the file");
  return verifyGlobal(s, key);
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

std::string releaseComment(std::string_view platform, std::string_view version) {
  std::string comment = "quorvel-agent ";
  comment += platform;
  comment += ' ';
  comment += version;
  return comment;
}

base::Result<ReleaseSignature> checkReleaseSignature(std::span<const MinisignKey> keys,
                                                     std::string_view signatureText,
                                                     std::string_view comment) {
  if (!initSodium()) return base::Error::New("libsodium cannot start");
  auto parsed = parseSignature(signatureText);
  if (!parsed.ok()) return parsed.err;
  const Signature& s = parsed.value;
  auto key = signingKey(keys, s);
  if (!key.ok()) return key.err;
  if (base::Error err = verifyGlobal(s, *key.value)) return err;
  // Only a comment the key holder signed is compared: the global signature holds now.
  if (s.trustedComment != comment) {
    return base::Error::New("signed as \"" + base::EscapeControl(s.trustedComment) + "\", not \"" +
                            std::string(comment) + "\"");
  }
  return ReleaseSignature{*key.value, s.prehashed, s.signature};
}

base::Error verifyReleaseFile(const ReleaseSignature& signature,
                              const std::filesystem::path& file) {
  bool valid = false;
  if (signature.prehashed) {
    auto digest = hashFile(file);
    if (!digest.ok()) return digest.err;
    valid = verifyDetached(signature.signature, digest.value.data(), digest.value.size(),
                           signature.key);
  } else {
    auto bytes = readSmallFile(file);
    if (!bytes.ok()) return bytes.err;
    valid =
        verifyDetached(signature.signature, reinterpret_cast<const uint8_t*>(bytes.value.data()),
                       bytes.value.size(), signature.key);
  }
  if (!valid) return base::Error::New("signature does not match the file");
  return {};
}

base::Error verifyMinisignFile(std::span<const MinisignKey> keys, const std::filesystem::path& file,
                               std::string_view signatureText, std::string_view comment) {
  auto signature = checkReleaseSignature(keys, signatureText, comment);
  if (!signature.ok()) return signature.err;
  return verifyReleaseFile(signature.value, file);
}

}  // namespace api
