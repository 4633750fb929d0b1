/*
 * Checks what is read from a note besides its plain text: title, tags, links, known front matter
 * keys and references to asset files. strip_code first removes code, so that headings, tags and
 * links inside it are not taken for real ones; the cases for read_frontmatter and parse with
 * fenced text depend on that. The small path helpers at the end fix how a link target is decoded,
 * resolved and compared. set_title is the writing side of the title rules that read_frontmatter
 * follows.
 */
#include "core/note/note_meta.h"

#include <gtest/gtest.h>

namespace qv::note {
namespace {

using V = std::vector<std::string>;

TEST(StripCode, RemovesFencesAndInlineCodeKeepingLines) {
  // Removed code leaves its line breaks behind, so the number of lines does not change: a fence of
  // three lines becomes three empty ones. Either marker closes a fence, whichever opened it, and
  // an inline span has to end on its own line.
  struct Case {
    const char* name;
    std::string_view body;
    std::string_view expected;
  } const cases[] = {
      {"fence", "a\n```c\n# x\n```\nb\n", "a\n\n\n\nb\n"},
      {"mixed markers, closing info", "```\nx\n~~~ end\nb", "\n\n\nb"},
      // Not a fence: its lines stay (only the "``" pairs go, as empty inline code).
      {"indented fence", "  ```\n# x\n  ```\n", "  `\n# x\n  `\n"},
      {"unclosed fence", "```\n# x\n", "`\n# x\n"},
      {"inline", "a `#tag` b", "a  b"},
      {"inline across lines kept", "a `x\ny` b", "a `x\ny` b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(strip_code(c.body), c.expected);
  }
}

TEST(ReadFrontmatter, Title) {
  // The order is front matter title, first level-1 heading outside code, then the fallback. A
  // blank level-1 heading ends the search too, so it gives an empty title and neither the later
  // heading nor the fallback is used.
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view title;
  } const cases[] = {
      {"front matter wins", "---\ntitle: FM\n---\n# Heading\n", "FM"},
      {"empty front matter title", "---\ntitle: ''\n---\n# Heading\n", "Heading"},
      {"first level-1 heading", "## Two\n# One\n# Later\n", "One"},
      {"closing hashes dropped", "# Plan ##\n", "Plan"},
      // The CR stands between the closing hashes and the line end, so they stay.
      {"closing hashes kept before CR", "# Plan ##\r\nx\r\n", "Plan ##"},
      {"blank heading is empty, no fallback", "#   \n# Real\n", ""},
      {"heading in a fence", "```\n# Hidden\n```\n", "fallback"},
      {"level 2 only", "## Two\n", "fallback"},
      {"no space after marker", "#NoSpace\n", "fallback"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_frontmatter(c.text, "fallback").title, c.title);
  }
}

TEST(ReadFrontmatter, TagsAndLinks) {
  NoteMeta m = read_frontmatter(
      "---\ntags: [a, a, '#b']\n---\n"
      "#a and #c, #Tag #tag (#idea) ## no #1no x#no `#code`\n"
      "# heading\n#sub/path-x_y\n"
      "[[Plan#Goals|our plan]] [[ Plan ]] ![[img.png]] [[#Goals]] [[Other]]\n"
      "```\n[[Hidden]] #hidden\n```\n",
      "f");
  // Front matter tags come first and keep their duplicates; an inline tag is added only if it is
  // not there yet, which is why #a adds nothing. The comparison respects letter case, so Tag and
  // tag both stay. A tag cannot start with a digit or in the middle of a word.
  EXPECT_EQ(m.tags, (V{"a", "a", "b", "c", "Tag", "tag", "idea", "sub/path-x_y"}));
  // Heading and label are cut off before the comparison, so [[Plan#Goals|our plan]] and [[ Plan ]]
  // count once. [[#Goals]] names no note and is left out.
  EXPECT_EQ(m.links, (V{"Plan", "img.png", "Other"}));
}

// A "#" that is markup of a README (a link's destination, raw HTML) is no tag; prose keeps its tags.
TEST(InlineTags, OnlyInProse) {
  // What matters is where the "#" stands: the destination (#usage) is skipped, while (#idea) in
  // plain brackets is a tag. Attributes are skipped even when the HTML tag runs over several
  // lines, but a "<" followed by a space opens no HTML tag.
  struct Case {
    const char* name;
    std::string_view body;
    V tags;
  } const cases[] = {
      {"link to an anchor", "See [Usage](#usage) and #real\n", {"real"}},
      {"image and linked badge", "[![npm](https://x/b.svg)](#install) ![a](#pic)\n", {}},
      {"destination with a title", "[a](#top \"Back (#up)\")\n", {}},
      {"reference definition", "[usage]: #usage\n   [x]: <#x> \"t\"\n#kept\n", {"kept"}},
      {"attributes of a tag", "<a href=\"#about\" title='x #y'>About</a> (#idea)\n", {"idea"}},
      {"tag spread over lines", "<img\n  src=\"#a\"\n  alt=\"#b\"> #c\n", {"c"}},
      {"inline svg", "<svg><defs id=\"a\"/>\n<rect fill=\"url(#a)\"/>\n</svg>\n#after\n", {"after"}},
      {"style block", "<STYLE>\n.x { color: #fff }\n</style>\n", {}},
      {"html comment", "<!-- #draft\n -->\n", {}},
      {"prose keeps its tags", "(#idea) #a/b, [link](notes.md) #c\n", {"idea", "a/b", "c"}},
      {"a lone angle bracket is prose", "if a < b #cmp > c\n", {"cmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inline_tags(c.body), c.tags);
  }
}

TEST(ReadFrontmatter, TextNotUtf8) {
  // The matchers over the whole body find nothing; tags are read line by line, from the valid lines.
  NoteMeta m = read_frontmatter("#a [[A]]\n\xff #b [[B]]\n#c `x`\n", "f");
  EXPECT_EQ(m.tags, (V{"a", "c"}));
  EXPECT_EQ(m.links, V{});
}

TEST(ReadFrontmatter, KnownKeys) {
  NoteMeta m = read_frontmatter(
      "---\nid: 01J\ncreated: 2025-03-01T09:30:00Z\nkind: decision\nimportance: +3\n"
      "superseded_by: decisions/0002 B.md\nalias: x\nreview_every: 90d\n---\nbody",
      "f");
  EXPECT_EQ(m.id, "01J");
  EXPECT_EQ(m.created, "2025-03-01T09:30:00Z");
  EXPECT_EQ(m.kind, "decision");
  EXPECT_EQ(m.importance, 3);
  EXPECT_EQ(m.superseded_by, "decisions/0002 B.md");
  EXPECT_EQ(m.review_every, "90d");
  // The single form "alias" fills the same list as "aliases".
  EXPECT_EQ(m.aliases, V{"x"});
  // A key that is absent gives nullopt, not an empty string.
  EXPECT_EQ(m.source, std::nullopt);
}

TEST(Parse, AssetReferences) {
  // Results are paths from the root. A Markdown target is resolved from the note's folder, while a
  // bare wiki name is looked for in assets/. Markdown links are collected before wiki links, so in
  // the mixed case a.png comes first and the embed of b.png falls together with assets/b.png. An
  // extension has at most ten letters or digits and cannot be digits alone. In the dotted folder,
  // "./" resolves to my.notes and passes as an asset name, while "sub" has no dot and is skipped.
  struct Case {
    const char* name;
    std::string_view path;
    std::string_view text;
    V refs;
  } const cases[] = {
      {"relative image", "memory/sub/n.md", "![p](pic.png)", {"memory/sub/pic.png"}},
      {"parent", "memory/sub/n.md", "![p](../pic.png)", {"memory/pic.png"}},
      {"rooted with query", "memory/sub/n.md", "![p](/assets/pic.png?raw=1)", {"assets/pic.png"}},
      {"scheme", "memory/sub/n.md", "![p](https://x.org/pic.png) [m](mailto:a@b.cd)", {}},
      {"drive letter", "n.md", "[p](C:/pic.png)", {}},
      {"climbs above root", "n.md", "![p](../pic.png)", {}},
      {"angle brackets with space", "n.md", "[p](<my pic.png> \"title\")", {"my pic.png"}},
      {"percent escape", "n.md", "[p](my%20pic.png)", {"my pic.png"}},
      {"escape making invalid UTF-8", "n.md", "[p](a%FF.png)", {"a%FF.png"}},
      {"wiki embed", "n.md", "![[photo.jpg]]", {"assets/photo.jpg"}},
      {"wiki with folder", "n.md", "![[img/photo.jpg]]", {"img/photo.jpg"}},
      {"wiki note", "n.md", "[[Meeting notes]]", {}},
      {"markdown before wiki, once each", "n.md", "![[b.png]] [a](a.png) [b](assets/b.png) [a](a.png)",
       {"a.png", "assets/b.png"}},
      {"in code", "n.md", "`![p](a.png)`\n```\n![p](b.png)\n```\n", {}},
      {"fragment only", "n.md", "[p](#top)", {}},
      {"not assets",
       "n.md",
       "[a](noext) [b](.hidden) [c](x.md) [d](x.MD) [e](x.123) [f](x.abcdefghijk) [g](<x.a b>) [h](x.a-b)",
       {}},
      {"ten-character extension", "n.md", "[a](x.abcdefghij)", {"x.abcdefghij"}},
      // Only a target with a dot (after decoding) can resolve to an asset name, even in a dotted folder.
      {"dotted folder", "my.notes/n.md", "[a](sub) [b](./) [c](%2E%2E/x.png) [d](/)", {"my.notes", "x.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.text, c.path), c.refs);
  }
}

TEST(PercentDecode, Rules) {
  // A cut-off escape such as "%2" at the end stays as written, and "+" does not stand for a space.
  EXPECT_EQ(percent_decode("a%20b%2fc%2"), "a b/c%2");
  EXPECT_EQ(percent_decode("a+b%zz"), "a+b%zz");
  EXPECT_EQ(percent_decode("%C3%A9"), "é");
  // If decoding would give invalid UTF-8, the whole input comes back unchanged, so even the valid
  // %41 is not decoded.
  EXPECT_EQ(percent_decode("%C3 %41"), "%C3 %41");
}

TEST(ResolveRelative, Rules) {
  EXPECT_EQ(resolve_relative("a/b", "../c/./d"), "a/c/d");
  EXPECT_EQ(resolve_relative("", "a//b/"), "a/b");
  // Ending at the root itself is refused as well, because no path would be left.
  EXPECT_EQ(resolve_relative("a", ".."), std::nullopt);
  EXPECT_EQ(resolve_relative("", "../x"), std::nullopt);
  EXPECT_EQ(resolve_relative("a", "../.."), std::nullopt);
}

TEST(PathStem, Keys) {
  EXPECT_EQ(path_stem("memory/Team Plan.md"), "team plan");
  EXPECT_EQ(path_stem("a.md.md"), "a");
  // The ".md" suffix is matched before the text is put in lower case, so ".MD" is not removed. It
  // is also matched before spaces are trimmed, which is why "x.md " keeps its suffix.
  EXPECT_EQ(path_stem("Notes.MD"), "notes.md");
  EXPECT_EQ(path_stem("x.md "), "x.md");
  EXPECT_EQ(path_stem("  ÜBER Straße  "), "über straße");
}

TEST(SetTitle, Rules) {
  // An empty front matter title is passed over and the heading is edited instead, in line with
  // what read_frontmatter reports. With no level-1 heading outside code, a new one and a blank
  // line go on top of the body, after any front matter, and leading line breaks of the body are
  // dropped.
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view expected;
  } const cases[] = {
      {"front matter title", "---\ntitle: Old\n---\n# Heading\n", "---\ntitle: New\n---\n# Heading\n"},
      {"empty front matter title edits heading", "---\ntitle:\n---\n# Old\nx\n", "---\ntitle:\n---\n# New\nx\n"},
      {"first level-1 heading, CR LF kept", "## Sub\r\n# Old #\r\nbody\r\n", "## Sub\r\n# New\r\nbody\r\n"},
      {"last line without LF", "text\n# Old", "text\n# New"},
      {"heading only in a fence", "```\n# Old\n```\n", "# New\n\n```\n# Old\n```\n"},
      {"empty body", "---\na: 1\n---\n", "---\na: 1\n---\n# New\n\n"},
      {"leading breaks dropped", "\r\n\nbody", "# New\n\nbody"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(set_title(c.text, "New"), c.expected);
  }
}

}  // namespace
}  // namespace qv::note
