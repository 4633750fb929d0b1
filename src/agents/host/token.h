// The host's bearer token: made fresh at every start, kept only in memory and in server.json.
#pragma once

#include <string>
#include <string_view>

namespace qv::host {

// 52 characters: two ULIDs back to back, each with its own 80 random bits from the system's
// cryptographic source (never one random part derived from the other).
std::string make_token();

// Whether `given` equals `expected`: lengths first, then every byte compared in constant time,
// so the time taken tells nothing about how much of a guess was right.
bool token_matches(std::string_view expected, std::string_view given);

}  // namespace qv::host
