#include "agents/update/signature.h"

#include <sodium.h>

#include <array>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <vector>

namespace qv::update {
namespace {

constexpr std::size_t kKeyIdBytes = 8;
using Bytes = std::vector<unsigned char>;

std::optional<Bytes> from_base64(std::string_view text) {
  if (text.empty()) return Bytes{};  // the decoder must not be given an empty vector's null buffer
  Bytes out(text.size());  // base64 never decodes to more bytes than it has characters
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// The lines of a .minisig file: an untrusted comment, the signature, the trusted comment and the
// signature over signature and trusted comment. Lines end in LF or CRLF.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A key id as minisign shows it: the little-endian number in upper-case hex, no leading zeros.
std::string hex_id(const unsigned char* id) {
  std::uint64_t number = 0;
  for (std::size_t i = kKeyIdBytes; i-- > 0;) number = number << 8 | id[i];
  char text[24];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(number));
  return text;
}

}  // namespace

std::expected<void, std::string> verify_signature(std::string_view public_key, std::string_view message,
                                                  std::string_view signature_file) {
  if (sodium_init() < 0) return std::unexpected("the signature library didn't start");
  // Public key: "Ed", the key id, the 32-byte key.
  const auto key = from_base64(public_key);
  if (!key || key->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || (*key)[0] != 'E' || (*key)[1] != 'd')
    return std::unexpected("the release key of this build is malformed");
  const unsigned char* key_id = key->data() + 2;
  const unsigned char* key_bytes = key_id + kKeyIdBytes;

  const auto lines = lines_of(signature_file);
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment: ") || !lines[2].starts_with(kTrusted))
    return std::unexpected("the signature is malformed");
  // Signature: "Ed" (of the message itself) or "ED" (of its BLAKE2b-512 digest), the key id,
  // the 64-byte signature.
  const auto sig = from_base64(lines[1]);
  const auto global = from_base64(lines[3]);
  if (!sig || sig->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || (*sig)[0] != 'E' ||
      ((*sig)[1] != 'd' && (*sig)[1] != 'D') || !global || global->size() != crypto_sign_BYTES)
    return std::unexpected("the signature is malformed");
  const unsigned char* sig_id = sig->data() + 2;
  const unsigned char* sig_bytes = sig_id + kKeyIdBytes;
  if (sodium_memcmp(sig_id, key_id, kKeyIdBytes) != 0)
    return std::unexpected("the signature is by another key (" + hex_id(sig_id) + ")");

  const auto* text = reinterpret_cast<const unsigned char*>(message.data());
  int checked = -1;
  if ((*sig)[1] == 'D') {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), text, message.size(), nullptr, 0);
    checked = crypto_sign_verify_detached(sig_bytes, digest.data(), digest.size(), key_bytes);
  } else {
    checked = crypto_sign_verify_detached(sig_bytes, text, message.size(), key_bytes);
  }
  if (checked != 0) return std::unexpected("the signature doesn't match");

  // The trusted comment is signed together with the signature, so it cannot be swapped either.
  const std::string_view comment = lines[2].substr(kTrusted.size());
  Bytes signed_comment(sig_bytes, sig_bytes + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), key_bytes) != 0)
    return std::unexpected("the signature doesn't match");
  return {};
}

}  // namespace qv::update
