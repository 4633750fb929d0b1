// Checking a release's signature. The maker signs each release's checksums.txt with an Ed25519
// key in minisign's format (checksums.txt.minisig beside it); this program trusts exactly one
// public key, a setting of its build. Only a list whose signature checks out is looked at, and
// only an archive the list names with a matching hash is unpacked or run.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qv::update {

// Whether `signature_file` (the text of a .minisig file) is a valid signature of `message` by
// `public_key` (the base64 line of a minisign public key, as "RW..."): the key ids agree, the
// Ed25519 signature of the message (or of its BLAKE2b-512 digest, minisign's default "ED" form)
// holds, and so does the signature over the trusted comment. The error is a short reason for a
// person who debugs a release: "the release key of this build is malformed", "the signature is
// malformed", "the signature is by another key (<id>)", "the signature doesn't match".
std::expected<void, std::string> verify_signature(std::string_view public_key, std::string_view message,
                                                  std::string_view signature_file);

}  // namespace qv::update
