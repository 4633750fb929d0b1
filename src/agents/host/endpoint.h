// server.json, the running host's announcement: where it listens, its bearer token, its process
// and version. The host writes it once it listens and removes it when it leaves (only while the
// file still holds its own token); every client finds the host through it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qv::host {

// This program's version: written into server.json, and the reference for is_older.
inline constexpr std::string_view kProgramVersion = "0.9.1";

struct Endpoint {
  std::string url;    // "http://127.0.0.1:<port>/mcp"
  std::string token;  // 52 characters
  std::uint32_t pid = 0;
  std::optional<std::string> by;       // who started the host
  std::optional<std::string> version;  // absent: an old host
  bool operator==(const Endpoint&) const = default;
};

// The file form: pretty JSON (two spaces), keys url, token, pid, then by and version only when
// present; no line break after the closing brace.
std::string serialize(const Endpoint& endpoint);

// Writes server.json into `folder` atomically, mode 0600 (it holds the token), creating the
// folder 0700 when missing. Errors: FileError Write with the path.
std::expected<void, FileError> write_endpoint(const Endpoint& endpoint,
                                              const std::filesystem::path& folder);

// The endpoint of server.json in `folder`, or none when the file is missing, empty, unreadable,
// not UTF-8 JSON, lacks url, token or pid, has a mistyped member or a repeated key. Never fails.
std::optional<Endpoint> read_endpoint(const std::filesystem::path& folder);

// What server.json in `folder` says, told apart from what could not be learnt: the endpoint, or
// none when the file is missing or holds none (as read_endpoint); an IoError when the file exists
// but could not be read (the process is out of descriptors, an I/O error), which tells nothing
// of the host it names.
std::expected<std::optional<Endpoint>, IoError> look_up_endpoint(const std::filesystem::path& folder);

// The port of the url: it must begin exactly "http://127.0.0.1:" and be followed by a decimal
// number up to 65535 (an optional "+" before it), ending at the first "/" or the end.
std::optional<std::uint16_t> endpoint_port(const Endpoint& endpoint);

// True when the endpoint's host is older than `version`: no version at all counts as older.
bool is_older(const Endpoint& endpoint, std::string_view version);

}  // namespace qv::host
