// JSON with comments, as Gemini CLI reads and keeps its settings.json: "//" to the line's end and
// "/* ... */" anywhere between tokens. Reading blanks the comments out (offsets kept); an edit is
// written back into the original text, so that members it leaves alone keep their text and their
// comments, and only what changed is written anew in the file's layout.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/json_reader.h"

namespace qv::harness {

// The text with each comment turned into blanks (its line ends kept); none when a "/*" is
// never closed. Equal to the text when it has no comment.
std::optional<std::string> blank_comments(std::string_view text);

// `original` (read as `before` once its comments are blanked) changed to hold `after`: object
// members are kept, removed or added in place; a value that changed otherwise is written anew
// (pretty, at its line's indentation). Comments inside a value written anew are lost.
std::string patch_jsonc(std::string_view original, const json::Value& before, const json::Value& after);

// Any JSON value of a file whose comments are blanked; null when it is missing, blank,
// unreadable or not JSON.
json::Value read_jsonc_or_null(const std::filesystem::path& path);

}  // namespace qv::harness
