/*
 * Rewrites the links in a note's text after notes have moved, using a map from old paths and keys
 * to new ones. The code ranges are found first, then wiki and Markdown links outside them are
 * turned into replacements that hold byte offsets into the original text. These are sorted and
 * spliced in one pass, so no offset has to be adjusted for an earlier edit. From the same map a
 * pattern can be built that finds text naming a moved note.
 */
#include "core/note/links.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "base/unicode.h"
#include "core/note/note_meta.h"

namespace qv::links {
namespace {

// Above this many distinct terms mention_pattern gives no pattern, so its caller must cope without
// one.
constexpr std::size_t kMaxTerms = 5000;
constexpr std::size_t kPatternLimit = 64 * 1024 * 1024;

struct Replacement {
  std::size_t start, end;
  std::string text;
};

// Half-open: `end` is the first byte after the range.
struct Range {
  std::size_t start, end;
};

bool inside(const std::vector<Range>& ranges, std::size_t pos) {
  return std::any_of(ranges.begin(), ranges.end(), [&](const Range& r) { return pos >= r.start && pos < r.end; });
}

// Inline matches that start inside a fenced block are dropped, since the fence already covers that
// position.
std::vector<Range> protected_ranges(std::string_view text) {
  std::vector<Range> fenced;
  for (const RegexMatch& m : note::patterns().fenced_code.find_all(text)) fenced.push_back({m.start(), m.end()});
  std::vector<Range> out = fenced;
  for (const RegexMatch& m : note::patterns().inline_code.find_all(text)) {
    if (!inside(fenced, m.start())) out.push_back({m.start(), m.end()});
  }
  return out;
}

// Empty segments are skipped, so "/a//b/" gives "a" and "b". The views point into `s`, which must
// outlive them.
std::vector<std::string_view> segments(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos <= s.size()) {
    auto slash = s.find('/', pos);
    std::string_view seg = s.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (!seg.empty()) out.push_back(seg);
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  return out;
}

std::string_view folder_of(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// A dot that starts or ends the name does not count, nor does one followed by a space later on:
// ".env" and "1. Plan" have no extension, "scan.pdf" has one.
bool has_extension(std::string_view target) {
  std::string_view name = target.substr(target.rfind('/') + 1);  // npos + 1 == 0
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
  return name.substr(dot + 1).find(' ') == std::string_view::npos;
}

// The new text for a wiki target, written as the old one was: with ".md" only if it had it. A
// target with a slash is looked up by path, one without by its stem; none leaves the link alone.
std::optional<std::string> wiki_target(std::string_view target, const MoveMap& map) {
  bool has_md = unicode::lower(target).ends_with(".md");
  bool has_ext = !has_md && has_extension(target);
  if (target.find('/') != std::string_view::npos) {
    std::string_view p = target;
    while (p.starts_with('/')) p.remove_prefix(1);
    std::string look = has_ext || has_md ? std::string(p) : std::string(p) + ".md";
    std::string moved_to;
    if (auto it = map.paths.find(look); it != map.paths.end()) {
      moved_to = it->second;
    } else {
      // Without an exact hit, a partial path in any case may still match: "Sub/Note" finds
      // "Work/sub/note.md" through the suffix "/sub/note.md". The leading slash keeps the match on
      // a whole segment.
      std::string lower = unicode::lower(look);
      std::string suffix = "/" + lower;
      KeySearch search(map.paths);
      auto hit = find_by_key(search, lower, suffix);
      // The search remembers its position, so the second call looks only past the first hit;
      // finding another means the target could be either note.
      if (!hit || find_by_key(search, lower, suffix)) return std::nullopt;  // none, or ambiguous
      moved_to = hit->second;
    }
    if (!has_md && moved_to.ends_with(".md")) moved_to.resize(moved_to.size() - 3);
    return moved_to;
  }
  if (has_ext) return std::nullopt;
  auto it = map.keys.find(note::path_stem(target));
  if (it == map.keys.end()) return std::nullopt;
  return has_md ? it->second + ".md" : it->second;
}

// Used for destinations without angle brackets, where a space or a stray parenthesis would end the
// link early.
std::string escape_destination(std::string_view link) {
  std::string out;
  for (char c : link) {
    switch (c) {
      case ' ': out += "%20"; break;
      case '(': out += "%28"; break;
      case ')': out += "%29"; break;
      case '<': out += "%3C"; break;
      case '>': out += "%3E"; break;
      default: out += c;
    }
  }
  return out;
}

// The link was written relative to `old_folder` but is now read from `current_folder`, so it is
// resolved against the first and rebuilt against the second. This matters when the linked note
// moved, when the note holding the link moved, or both.
std::optional<std::string> markdown_destination(std::string_view destination, std::string_view old_folder,
                                                std::string_view current_folder, const MoveMap& map) {
  bool angle = destination.starts_with('<');
  std::string_view inner = destination;
  while (inner.starts_with('<')) inner.remove_prefix(1);
  while (inner.ends_with('>')) inner.remove_suffix(1);
  // Query and fragment are set aside and put back unchanged; only the path takes part in the
  // lookup.
  auto cut = inner.find_first_of("?#");
  std::string_view path_part = inner.substr(0, cut);
  std::string_view suffix = cut == std::string_view::npos ? std::string_view() : inner.substr(cut);
  // An empty path is a link within the same note, such as "#part", and a scheme marks a URL;
  // neither depends on where notes lie.
  if (path_part.empty() || note::patterns().url_scheme.is_match(path_part)) return std::nullopt;

  std::string decoded = note::percent_decode(path_part);
  bool absolute = decoded.starts_with('/');
  auto resolved = absolute ? note::resolve_relative({}, std::string_view(decoded).substr(1))
                           : note::resolve_relative(old_folder, decoded);
  if (!resolved) return std::nullopt;
  auto moved = map.paths.find(*resolved);
  const std::string& target = moved == map.paths.end() ? *resolved : moved->second;

  std::string link;
  bool relative_made = false;
  // The linked note stayed where it was, so only a relative link whose own note changed folder
  // needs work: "c.md" written in "a" and now read from "a/b" becomes "../c.md".
  if (target == *resolved) {
    if (absolute || old_folder == current_folder) return std::nullopt;
    link = rewrite_target(current_folder, target);
    relative_made = true;
  } else if (absolute) {
    link = "/" + target;
  } else {
    link = rewrite_target(current_folder, target);
    relative_made = true;
  }
  if (decoded.starts_with("./") && relative_made && !link.starts_with("../")) link = "./" + link;
  // Compared in decoded form, so a link that differs only in its escaping is not rewritten.
  if (link == decoded) return std::nullopt;
  if (angle) return fmt::format("<{}{}>", link, suffix);
  return escape_destination(link) + std::string(suffix);
}

}  // namespace

// Steps past the entry before testing it, so each call resumes after the last hit. `lower` and
// `suffix` must already be lower-cased, as only the map's path is lowered here.
std::optional<std::pair<std::string, std::string>> KeySearch::next(std::string_view lower, std::string_view suffix) {
  while (it_ != end_) {
    const auto& entry = *it_++;
    std::string old_lower = unicode::lower(entry.first);
    if (old_lower == lower || std::string_view(old_lower).ends_with(suffix)) return entry;
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> find_by_key(KeySearch& search, std::string_view lower,
                                                               std::string_view suffix) {
  return search.next(lower, suffix);
}

// None means the text needs no change.
std::optional<std::string> resolve_links(std::string_view text, std::string_view old_path,
                                         std::string_view current_path, const MoveMap& map) {
  std::vector<Range> code = protected_ranges(text);
  std::vector<Replacement> reps;
  for (const RegexMatch& m : note::patterns().wiki_link.find_all(text)) {
    if (inside(code, m.start())) continue;
    std::string_view group = m.group(1);
    std::string_view target = unicode::trim(group);
    // The range of the trimmed target inside the text.
    std::size_t start = m.group_start(1) + (target.data() - group.data());
    auto replacement = wiki_target(target, map);
    if (replacement && *replacement != target) reps.push_back({start, start + target.size(), std::move(*replacement)});
  }
  std::string_view old_folder = folder_of(old_path), current_folder = folder_of(current_path);
  for (const RegexMatch& m : note::patterns().markdown_link.find_all(text)) {
    if (inside(code, m.start())) continue;
    auto replacement = markdown_destination(m.group(1), old_folder, current_folder, map);
    if (replacement) reps.push_back({m.group_start(1), m.group_start(1) + m.group(1).size(), std::move(*replacement)});
  }
  if (reps.empty()) return std::nullopt;

  // Wiki replacements were all gathered before Markdown ones, so the list is not yet in text
  // order, which the copying below relies on.
  std::stable_sort(reps.begin(), reps.end(), [](const Replacement& a, const Replacement& b) { return a.start < b.start; });
  std::string out;
  std::size_t copied = 0;
  for (const Replacement& r : reps) {
    if (r.start < copied) continue;  // overlaps one already applied
    out.append(text.substr(copied, r.start - copied));
    out += r.text;
    copied = r.end;
  }
  out.append(text.substr(copied));
  if (out == text) return std::nullopt;
  return out;
}

// The relative path from `folder` to `target`: one ".." for each folder segment past the shared
// start, then the rest of the target.
std::string rewrite_target(std::string_view folder, std::string_view target) {
  auto f = segments(folder), t = segments(target);
  // The target's last segment is left out of the comparison, so the file name always stays in the
  // result, even if a folder has the same name.
  std::size_t limit = std::min(f.size(), t.empty() ? 0 : t.size() - 1);
  std::size_t i = 0;
  while (i < limit && f[i] == t[i]) ++i;
  std::vector<std::string_view> parts(f.size() - i, "..");
  parts.insert(parts.end(), t.begin() + static_cast<std::ptrdiff_t>(i), t.end());
  std::string out;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out;
}

std::optional<Regex> mention_pattern(const MoveMap& map) {
  std::vector<std::string> terms;
  for (const auto& [old_path, new_path] : map.paths) {
    std::string_view name = std::string_view(old_path).substr(old_path.rfind('/') + 1);
    if (name.ends_with(".md")) name.remove_suffix(3);
    if (!name.empty()) terms.emplace_back(name);
  }
  for (const auto& [key, stem] : map.keys) {
    if (!key.empty()) terms.push_back(key);
  }
  std::sort(terms.begin(), terms.end());
  // A file name and a key can be the same text; duplicates go before the limit is checked.
  terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
  if (terms.empty() || terms.size() > kMaxTerms) return std::nullopt;
  std::string pattern;
  // The pieces are joined bare with "|", which works because a "|" inside a term arrives escaped.
  for (const std::string& piece : ops::encode_link_path(terms)) {
    if (!pattern.empty()) pattern += '|';
    pattern += piece;
  }
  auto compiled = Regex::compile(pattern, {.case_insensitive = true, .size_limit = kPatternLimit});
  if (!compiled) return std::nullopt;
  return std::move(*compiled);
}

}  // namespace qv::links

namespace qv::ops {

// One regex piece per term, in order, matching the term literally except that a space also matches
// "%20": "a b.c" becomes "a(?: |%20)b\.c".
std::vector<std::string> encode_link_path(const std::vector<std::string>& terms) {
  std::vector<std::string> out;
  for (const std::string& term : terms) {
    std::string piece;
    for (unsigned char c : term) {
      if (c == ' ') {
        piece += "(?: |%20)";
      } else if (c < 0x80 && !std::isalnum(c)) {
        // Every ASCII character other than a letter or digit taken literally (a backslash before
        // punctuation is always a literal in PCRE2); control characters by their code.
        piece += c < 0x20 || c == 0x7F ? fmt::format("\\x{{{:x}}}", c) : fmt::format("\\{}", static_cast<char>(c));
      } else {
        // Letters, digits and the bytes of multi-byte UTF-8 characters pass through as they are.
        piece += static_cast<char>(c);
      }
    }
    out.push_back(std::move(piece));
  }
  return out;
}

}  // namespace qv::ops
