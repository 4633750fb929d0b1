// What the system takes out of a note's text: the record NoteMeta (front-matter keys, title,
// tags, wiki link targets, aliases), the note's asset references, the lookup key of a name, and
// the title writer. All analysis of the body ignores code: fenced blocks and inline code spans
// are removed first, keeping every line break so that line numbers still agree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/regex.h"
#include "core/note/note.h"

namespace qv {

struct NoteMeta {
  std::string title;
  std::vector<std::string> tags;     // front-matter tags, then new inline tags
  std::vector<std::string> links;    // wiki link and embed targets, each once
  std::vector<std::string> aliases;  // `aliases`, else `alias`
  std::optional<std::string> id, created, updated, source, kind, status;
  std::optional<std::int64_t> importance;
  std::optional<std::string> verified, review_every, valid_from, valid_to, supersedes, superseded_by;
};

namespace note {

// The fixed patterns of note syntax, compiled once per process and shared by all threads.
struct Patterns {
  Regex fenced_code;    // an opening fence to the end of the next fence line
  Regex inline_code;    // `...` within one line
  Regex heading;        // group 1 the marker, group 2 the text
  Regex inline_tag;     // group 1 the tag without "#"
  Regex wiki_link;      // [[target#heading|label]], embeds too; group 1 the target
  Regex markdown_link;  // [label](destination "title"), images too; group 1 the destination
  Regex url_scheme;     // "https:", "mailto:", also a drive letter "C:"
};
const Patterns& patterns();

// A note's text taken apart once for the readers below, which all need its front matter and its
// body without code. Views point into the text.
struct ParsedText {
  Split split;
  std::string code_free_body;
  Utf8 utf8 = Utf8::unchecked;  // valid when the whole text is valid UTF-8
};
ParsedText parse_text(std::string_view text);

// The note's record; `fallback_title` is the title when neither front matter nor a level-1
// heading gives one.
NoteMeta read_frontmatter(std::string_view text, std::string_view fallback_title);
NoteMeta read_frontmatter(const ParsedText& parsed, std::string_view fallback_title);

// The body without fenced code blocks and inline code; every line break stays. `body_is` as for
// Regex::find_all; the result is valid UTF-8 when the body is.
std::string strip_code(std::string_view body, Utf8 body_is = Utf8::unchecked);
// Inline tags (#tag) of a code-free body, in order, each once.
std::vector<std::string> inline_tags(std::string_view code_free_body, Utf8 body_is = Utf8::unchecked);
// Wiki link and embed targets of a code-free body, trimmed, in order, each once.
std::vector<std::string> wiki_targets(std::string_view code_free_body, Utf8 body_is = Utf8::unchecked);

// The asset references of a note at cortex-relative `path`: cortex-relative "/" paths of linked
// files that have a non-Markdown extension, each once; Markdown links before wiki links.
std::vector<std::string> parse(std::string_view text, std::string_view path);
std::vector<std::string> parse(const ParsedText& parsed, std::string_view path);

// Percent escapes decoded; the target unchanged when the result would not be UTF-8.
std::string percent_decode(std::string_view target);
// `target` resolved against the folder `base` ("." and ".." applied); none when it climbs above
// the root or nothing remains.
std::optional<std::string> resolve_relative(std::string_view base, std::string_view target);

// The lookup key of a path, title or link target: last "/" part, trailing ".md" removed,
// trimmed, lower-cased.
std::string path_stem(std::string_view text);

// The text with `title` written in: into a non-empty front-matter `title`, else over the first
// level-1 heading, else as a new heading at the top of the body.
std::string set_title(std::string_view text, std::string_view title);

}  // namespace note
}  // namespace qv
