// Percent-encoding of cortex paths and file names in request headers. Clients encode with
// percent_encode; the host decodes with percent_decode, which refuses anything else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::host {

// Keeps ASCII letters, digits and - . / : \ _ ~ and inner spaces; every other byte becomes "%XX"
// (upper-case hex), as does a space at either end, which header values would lose to trimming.
// Bytes that are not UTF-8 are encoded as they are, never replaced: percent_decode then refuses
// the value rather than name another folder.
std::string percent_encode(std::string_view path);

// Decodes "%XX" escapes (either case) and copies every other byte; "+" stays "+". None when a
// "%" lacks two hex digits or the result is not UTF-8.
std::optional<std::string> percent_decode(std::string_view value);

}  // namespace qv::host
