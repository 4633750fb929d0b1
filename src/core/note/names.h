// Names and places of new notes: safe file names, slugs, memory and fact folders, file stems from
// titles, free names with " (n)", numbered decision and fact names, the text of a new note, and
// tag cleaning. Lengths count characters, never bytes; white space, letters and digits are the
// Unicode properties.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::ops {

// Each of " * / : < > ? \ | and the control characters U+0000..U+001F, U+007F..U+009F replaced
// by a space.
std::string replace_unsafe_chars(std::string_view text);
// A safe single-line name (possibly empty): unsafe characters and white-space runs become single
// spaces, leading full stops go, at most 100 characters, trailing full stops and spaces go.
std::string sanitize_name(std::string_view text);
// The first line with text once trimmed and its leading "#" removed; "Untitled" when none.
std::string title_from_content(std::string_view content);
// At most six words of the sanitized title, without trailing characters other than letters,
// digits and ")"; "Untitled" when nothing is left.
std::string file_stem_for_title(std::string_view title);
// Lower-case letters and digits with single "-" between runs of anything else, cut once it
// reaches 60 characters; possibly empty.
std::string slug(std::string_view text);
// `base` ("memory" or "facts"), or base/slug/slug... of the "/"-separated subfolder.
std::string memory_folder(std::string_view base, std::optional<std::string_view> subfolder);
// The body with a new front matter block (or its block updated) holding a fresh `id` and equal
// `created` and `updated` stamps.
std::string new_note_text(std::string_view body);
// The tag trimmed, without leading "#", keeping only letters, digits, "-", "/" and "_"; none
// when nothing is left.
std::optional<std::string> normalize_tag(std::string_view tag);

}  // namespace qv::ops
