// Unpacking a release archive (.tar.gz) into a working folder. Only regular files, folders and
// links that stay inside the folder come out: a member with an absolute path or a ".." part, a
// link (symbolic or hard) that points outside, and devices, pipes and sockets refuse the whole
// archive. Nothing is ever written through a link that an earlier member made.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace qv::update {

// Unpacks `archive` into `folder` (which must exist). The error says why for a person:
// "../x" climbs out of the folder, "/etc/x" is an absolute path, "a" links outside the folder,
// "dev" is a device or another special file, or the unpacker's own text for a broken archive.
std::expected<void, std::string> unpack_tar_gz(const std::filesystem::path& archive,
                                               const std::filesystem::path& folder);

}  // namespace qv::update
