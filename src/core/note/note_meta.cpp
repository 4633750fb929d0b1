/*
 * Takes a note's text apart, reads a metadata record and a list of asset paths out of it, and
 * writes a new title back in. `parse_text` does the shared work once: it splits off the front
 * matter, checks the encoding and removes code from the body. `read_frontmatter` and `parse` then
 * work on that one result, and their text overloads merely build it first. Tags get a further pass
 * that blanks out markup, while links and headings are matched on the code-free body directly.
 * `set_title` starts from the raw text again, because it must give back every byte it does not
 * replace.
 */
#include "core/note/note_meta.h"

#include <algorithm>

#include "base/numbering.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "core/note/note.h"

namespace qv::note {
namespace {

Regex fixed(std::string_view pattern) { return Regex::compile(pattern, {.jit = true}).value(); }

using core::UniqueList;

// Lines cut at LF, a CR right before the LF dropped with it; no empty last line after a final LF.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. "a\r\n\nb" gives "a", "" and "b"; a CR
  // at the very end without an LF stays, and an empty text gives no lines.
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return out;
}

// The text of the first level-1 heading of a one-line subject, when it is one.
std::optional<std::string_view> title_heading(std::string_view line) {
  auto m = patterns().heading.find(line);
  if (!m || m->group(1) != "#") return std::nullopt;
  return unicode::trim(m->group(2));
}

// Decides by the last path part alone: "img/a.PNG" passes, while ".env" (nothing before the dot),
// "v1.2" (no letter in the extension) and "x.md" in either letter case do not. The extension must
// be 1 to 10 ASCII letters or digits.
bool is_asset_name(std::string_view path) {
  std::string_view name = path.substr(path.rfind('/') + 1);  // npos + 1 == 0
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || ext.size() > 10) return false;
  bool letter = false;
  for (char c : ext) {
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alpha && !(c >= '0' && c <= '9')) return false;
    letter = letter || alpha;
  }
  return letter && !(ext.size() == 2 && (ext[0] | 0x20) == 'm' && (ext[1] | 0x20) == 'd');
}

// Where a "#" is markup rather than prose: the destination of a Markdown link or image
// ("](#usage)"), a link reference definition ("[usage]: #usage"), an HTML comment, a whole
// <svg>, <style> or <script> block ("url(#a)", "#fff") and any other HTML tag with its
// attributes. READMEs are full of these, and none of them is a tag.
const Regex& not_prose() {
  // The order of the alternatives matters: the whole-block form comes before the general tag form,
  // which would otherwise match only the opening "<style>" and leave the colours inside looking
  // like tags.
  static const Regex r = fixed(
      "(?is)<(svg|style|script)\\b[^>]*>.*?</\\1\\s*>"
      "|<!--.*?-->"
      "|</?[a-z][a-z0-9-]*(?:\\s[^<>]*)?/?>"
      "|\\]\\([^)\\n]*\\)"
      "|(?m:^[ ]{0,3}\\[[^\\]\\n]+\\]:[^\\n]*)");
  return r;
}

// The body with every stretch of markup blanked out, byte for byte, line breaks kept.
std::string prose_only(std::string_view code_free_body, Utf8 body_is) {
  // Offsets found in the input are used on an equally long copy, so nothing may be inserted or cut
  // here. Whole matches become spaces, so valid UTF-8 stays valid and `body_is` still holds for
  // the result. A blanked tag also counts as white space: in "<b>#plan</b>" the "#plan" is still
  // found.
  std::string prose(code_free_body);
  not_prose().each_match(code_free_body, body_is, [&](const RegexMatch& m) {
    for (std::size_t i = m.start(); i < m.end(); ++i) {
      if (prose[i] != '\n') prose[i] = ' ';
    }
  });
  return prose;
}

}  // namespace

// The initialisers are matched to the fields of `Patterns` by position alone, so both must keep
// the same order; two swapped patterns would still compile. The heading pattern drops closing
// marks ("## Plan ##" gives "Plan"), and a tag must start with a letter and follow a line start,
// white space or "(", so "#12" and "a#b" are none.
const Patterns& patterns() {
  static const Patterns p{
      fixed("(?ms)^(```|~~~).*?^(```|~~~)[^\\n]*$"),
      fixed("`[^`\\n]*`"),
      fixed("(?m)^(#{1,6})[ \\t]+(.+?)[ \\t#]*$"),
      fixed("(?:^|[\\s(])#([A-Za-z][\\w/-]*)"),
      fixed("!?\\[\\[([^\\[\\]|#\\n]+)(?:#[^\\[\\]|\\n]*)?(?:\\|[^\\[\\]\\n]*)?\\]\\]"),
      fixed("!?\\[[^\\]\\n]*\\]\\(\\s*(<[^>\\n]+>|[^\\s)]+)[^)\\n]*\\)"),
      fixed("^[A-Za-z][A-Za-z0-9+.-]*:"),
  };
  return p;
}

// Works in two passes, fences first, so that backticks inside a fenced block are gone before
// inline spans are paired up.
std::string strip_code(std::string_view body, Utf8 body_is) {
  std::string fenced_out;
  fenced_out.reserve(body.size());
  std::size_t copied = 0;
  patterns().fenced_code.each_match(body, body_is, [&](const RegexMatch& m) {
    fenced_out.append(body.substr(copied, m.start() - copied));
    // The match ends before the line break that follows the closing fence. A three-line block
    // therefore leaves two breaks here, and the third is copied with the text after it.
    fenced_out.append(std::count(m.str().begin(), m.str().end(), '\n'), '\n');
    copied = m.end();
  });
  fenced_out.append(body.substr(copied));

  std::string out;
  out.reserve(fenced_out.size());
  copied = 0;
  // Whole matches cut out of a valid text leave a valid text.
  patterns().inline_code.each_match(fenced_out, body_is, [&](const RegexMatch& m) {
    // The inline pattern cannot cross an LF, so no line breaks have to be put back in this pass.
    out.append(std::string_view(fenced_out).substr(copied, m.start() - copied));
    copied = m.end();
  });
  out.append(std::string_view(fenced_out).substr(copied));
  return out;
}

std::vector<std::string> inline_tags(std::string_view code_free_body, Utf8 body_is) {
  std::vector<std::string> tags;
  UniqueList unique(tags);
  const std::string prose = prose_only(code_free_body, body_is);
  // "^" in the tag pattern means the start of the subject, not of a line, so each line has to be
  // matched on its own for a tag in its first column to count.
  for (std::string_view line : lines_of(prose)) {
    patterns().inline_tag.each_match(line, body_is, [&](const RegexMatch& m) { unique.add(m.group(1)); });
  }
  return tags;
}

std::vector<std::string> wiki_targets(std::string_view code_free_body, Utf8 body_is) {
  std::vector<std::string> targets;
  UniqueList unique(targets);
  patterns().wiki_link.each_match(code_free_body, body_is, [&](const RegexMatch& m) {
    // The group stops at "#" and "|", so "[[Plan#Goals|see]]" gives "Plan". A target of nothing
    // but white space is dropped after trimming.
    std::string_view t = unicode::trim(m.group(1));
    if (!t.empty()) unique.add(t);
  });
  return targets;
}

ParsedText parse_text(std::string_view text) {
  // One check of the text spares the matchers a check of the body each.
  ParsedText parsed{split_frontmatter(text), {}, utf8::valid(text) ? Utf8::valid : Utf8::unchecked};
  // Has to follow the split and the encoding check, as it needs the results of both.
  parsed.code_free_body = strip_code(parsed.split.body, parsed.utf8);
  return parsed;
}

NoteMeta read_frontmatter(std::string_view text, std::string_view fallback_title) {
  return read_frontmatter(parse_text(text), fallback_title);
}

NoteMeta read_frontmatter(const ParsedText& parsed, std::string_view fallback_title) {
  const std::string& body = parsed.code_free_body;
  const yaml::Value& keys = parsed.split.keys;

  NoteMeta meta;
  meta.tags = tags_key(keys);
  {
    // Built over the list that already holds the front-matter tags, so an inline tag that repeats
    // one of them is not added again.
    UniqueList tags(meta.tags);
    for (const std::string& tag : inline_tags(body, parsed.utf8)) tags.add(tag);
  }

  // `text_key` gives none for an empty title, so "title:" without a value falls through to the
  // heading just as a missing key does.
  if (auto title = text_key(keys, "title")) {
    meta.title = std::move(*title);
  } else {
    std::optional<std::string_view> heading;
    for (const RegexMatch& m : patterns().heading.find_all(body, parsed.utf8)) {
      // Deeper headings are passed over: with "## Intro" before "# Plan" the title is "Plan".
      if (m.group(1) == "#") {
        heading = unicode::trim(m.group(2));
        break;
      }
    }
    meta.title = std::string(heading.value_or(fallback_title));
  }

  meta.id = text_key(keys, "id");
  meta.created = text_key(keys, "created");
  meta.updated = text_key(keys, "updated");
  meta.source = text_key(keys, "source");
  meta.kind = text_key(keys, "kind");
  meta.status = text_key(keys, "status");
  meta.importance = importance_key(keys);
  meta.verified = text_key(keys, "verified");
  meta.review_every = text_key(keys, "review_every");
  meta.valid_from = text_key(keys, "valid_from");
  meta.valid_to = text_key(keys, "valid_to");
  meta.supersedes = text_key(keys, "supersedes");
  meta.superseded_by = text_key(keys, "superseded_by");
  meta.aliases = aliases_key(keys);
  // Uses the body with its markup still in place, so a wiki link inside an HTML comment counts
  // although a tag there does not.
  meta.links = wiki_targets(body, parsed.utf8);
  return meta;
}

std::vector<std::string> parse(std::string_view text, std::string_view path) { return parse(parse_text(text), path); }

// The two link forms start from different folders. In "notes/a.md" the Markdown destination
// "../img/x.png" gives "img/x.png" and "/img/x.png" gives the same, while "[[x.png]]" gives
// "assets/x.png" and "[[img/x.png]]" is taken from the root. One `unique` list serves both, so a
// file linked in both ways appears once.
std::vector<std::string> parse(const ParsedText& parsed, std::string_view path) {
  const std::string& body = parsed.code_free_body;
  auto slash = path.rfind('/');
  std::string_view folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);

  std::vector<std::string> refs;
  UniqueList unique(refs);
  // A target without a dot that names something resolves to a last part without one, which is
  // no asset: most links are to notes by title, and they are not resolved at all.
  auto offer = [&](std::string_view base, std::string_view target) {
    if (target.find('.') == std::string_view::npos && target.find_first_not_of('/') != std::string_view::npos) return;
    auto resolved = resolve_relative(base, target);
    if (resolved && is_asset_name(*resolved)) unique.add(*resolved);
  };
  patterns().markdown_link.each_match(body, parsed.utf8, [&](const RegexMatch& m) {
    std::string_view target = m.group(1);
    while (target.starts_with('<')) target.remove_prefix(1);
    while (target.ends_with('>')) target.remove_suffix(1);
    // The cut comes before decoding, so an escaped "#" stays part of the name: "a%23b.png?raw"
    // becomes "a%23b.png" and then "a#b.png". A bare "#usage" becomes empty and is skipped below.
    target = target.substr(0, target.find_first_of("?#"));
    if (target.empty() || patterns().url_scheme.find(target, 0, parsed.utf8)) return;
    std::string decoded = percent_decode(target);
    if (decoded.starts_with('/')) {
      offer({}, std::string_view(decoded).substr(1));
    } else {
      offer(folder, decoded);
    }
  });
  patterns().wiki_link.each_match(body, parsed.utf8, [&](const RegexMatch& m) {
    std::string_view target = unicode::trim(m.group(1));
    offer(target.find('/') != std::string_view::npos ? "" : "assets", target);
  });
  return refs;
}

std::string percent_decode(std::string_view target) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < target.size(); ++i) {
    // A "%" without two hex digits after it is copied as it is, so "50%" and "%zz" stay. Decoded
    // output is not scanned again: "%2520" gives "%20".
    if (target[i] == '%' && i + 2 < target.size() && hex(target[i + 1]) >= 0 && hex(target[i + 2]) >= 0) {
      out += static_cast<char>(hex(target[i + 1]) * 16 + hex(target[i + 2]));
      i += 2;
    } else {
      out += target[i];
    }
  }
  // All or nothing: one bad escape, as in "a%20b%FF", leaves the "%20" undecoded too.
  if (!utf8::valid(out)) return std::string(target);
  return out;
}

// Keeps a stack of path parts: base "notes/x" with target "../img/./a.png" pops "x" and gives
// "notes/img/a.png". Only the target has "." and ".." applied, so `base` must already be free of
// them.
std::optional<std::string> resolve_relative(std::string_view base, std::string_view target) {
  std::vector<std::string_view> segments;
  auto each = [](std::string_view s, auto&& fn) {
    std::size_t pos = 0;
    // With "<=" an empty string or a trailing "/" yields one last empty part; both callbacks
    // ignore empty parts.
    while (pos <= s.size()) {
      auto slash = s.find('/', pos);
      std::string_view seg = s.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
      if (!fn(seg)) return false;
      if (slash == std::string_view::npos) break;
      pos = slash + 1;
    }
    return true;
  };
  each(base, [&](std::string_view seg) {
    if (!seg.empty()) segments.push_back(seg);
    return true;
  });
  bool ok = each(target, [&](std::string_view seg) {
    if (seg.empty() || seg == ".") return true;
    if (seg == "..") {
      // Checked at each step, so a target that climbs above the root fails even if later parts
      // would lead down again.
      if (segments.empty()) return false;
      segments.pop_back();
      return true;
    }
    segments.push_back(seg);
    return true;
  });
  if (!ok || segments.empty()) return std::nullopt;
  std::string out;
  for (std::string_view seg : segments) {
    if (!out.empty()) out += '/';
    out += seg;
  }
  return out;
}

// The suffix is removed repeatedly, so "Notes/Plan.md.md" and "plan" give the same key.
std::string path_stem(std::string_view text) {
  std::string_view name = text.substr(text.rfind('/') + 1);  // npos + 1 == 0
  while (name.ends_with(".md")) name.remove_suffix(3);
  return unicode::lower(unicode::trim(name));
}

std::string set_title(std::string_view text, std::string_view title) {
  Split split = split_frontmatter(text);
  // The same test as in `read_frontmatter`, so the title is written to the place it is read from.
  if (text_key(split.keys, "title")) return update_frontmatter(text, {{"title", std::string(title)}});

  // `body` is a view into `text`, so the pointer difference is the length of the front matter with
  // its delimiter lines, and 0 when there is none.
  std::string_view before = text.substr(0, split.body.data() - text.data());
  std::string_view body = split.body;
  // Searching the stripped body keeps a "# comment" inside a fenced script from being taken for
  // the title.
  std::string code_free = strip_code(body);
  std::vector<std::string_view> lines = lines_of(code_free);
  auto heading = std::find_if(lines.begin(), lines.end(),
                              [](std::string_view line) { return title_heading(line).has_value(); });
  std::string out(before);
  if (heading == lines.end()) {
    out += "# ";
    out += title;
    out += "\n\n";
    // Leading blank lines are replaced by the one blank line written above. For a body that is
    // empty or only line breaks the search gives npos, which `substr` would reject by throwing;
    // `min` turns it into an empty rest.
    out += body.substr(std::min(body.find_first_not_of("\r\n"), body.size()));
    return out;
  }
  // Code removal keeps every line break, so line n of the stripped body is line n of the body.
  std::size_t target = heading - lines.begin();
  std::size_t pos = 0;
  for (std::size_t n = 0; pos < body.size(); ++n) {
    auto nl = body.find('\n', pos);
    // The line keeps its LF here, so appending every line unchanged would rebuild the body
    // exactly.
    std::string_view line = body.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos + 1);
    if (n == target) {
      std::string_view content = line;
      while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.remove_suffix(1);
      out += "# ";
      out += title;
      // Puts back the line's own ending, be it LF, CR LF or nothing on a last line.
      out += line.substr(content.size());
    } else {
      out += line;
    }
    pos += line.size();
  }
  return out;
}

}  // namespace qv::note
