/*
 * Checks how a note's YAML front matter is split from the body, read and edited in place.
 * split_frontmatter gives the raw block, its parsed keys and the body; the helpers ending in _key
 * read values from those keys. yaml_line writes a single key, quoting where needed, and
 * update_frontmatter replaces or adds keys while leaving other lines as they are. Many tests pass
 * an edited text back to split_frontmatter, so they check what a reader will see and not just the
 * bytes.
 */
#include "core/note/note.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qv::note {
namespace {

TEST(SplitFrontmatter, FindsTheBlockAndTheBody) {
  struct Case {
    const char* name;
    std::string_view text;
    // nullopt means that the text has no block, and the body is then the whole text. An empty view
    // means a block with no lines in it.
    std::optional<std::string_view> raw;
    std::string_view body;
  } const cases[] = {
      {"plain", "---\na: 1\n---\nbody\n", "a: 1\n", "body\n"},
      {"crlf", "---\r\na: 1\r\n---\r\nbody\r\n", "a: 1\r\n", "body\r\n"},
      {"dots close", "---\na: 1\n...\nbody", "a: 1\n", "body"},
      {"closing cr", "---\na: 1\n---\r\nbody", "a: 1\n", "body"},
      {"closing last line", "---\na: 1\n---", "a: 1\n", ""},
      {"empty block", "---\n---\nbody", "", "body"},
      {"only opening", "---\n", std::nullopt, "---\n"},
      {"never closed", "---\na: 1\nbody\n", std::nullopt, "---\na: 1\nbody\n"},
      {"trailing space does not close", "---\na: 1\n--- \nb\n", std::nullopt, "---\na: 1\n--- \nb\n"},
      {"space after opening", "--- \na: 1\n---\n", std::nullopt, "--- \na: 1\n---\n"},
      {"byte-order mark", "\xEF\xBB\xBF---\na: 1\n---\n", std::nullopt, "\xEF\xBB\xBF---\na: 1\n---\n"},
      {"no front matter", "# Title\n", std::nullopt, "# Title\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The opening line must be exactly "---" at the very start, so a byte-order mark or a trailing
    // space prevents a block. It closes at a line of "---" or "...", with or without a CR; unless
    // such a line follows, even a text that starts with "---" is all body.
    Split s = split_frontmatter(c.text);
    EXPECT_EQ(s.raw, c.raw);
    EXPECT_EQ(s.body, c.body);
  }
}

TEST(SplitFrontmatter, KeysOnlyFromAMappingThatParses) {
  EXPECT_EQ(split_frontmatter("---\ntitle: A\n---\n").keys.find("title")->text, "A");
  // The CR belongs to the line end and must not become part of the value.
  EXPECT_EQ(split_frontmatter("---\ntitle: A\r\n---\r\n").keys.find("title")->text, "A");
  // A list, plain text, a repeated key and broken YAML all end the same way: the block is still
  // found and kept in raw, but there are no keys. Code that needs to tell "no block" from
  // "unreadable block" has to look at raw.
  for (const char* text : {"---\n- a\n---\n", "---\njust text\n---\n", "---\na: 1\na: 2\n---\n",
                           "---\na: [\n---\n"}) {
    SCOPED_TRACE(text);
    Split s = split_frontmatter(text);
    EXPECT_TRUE(s.raw.has_value());
    EXPECT_TRUE(s.keys.entries.empty());
  }
}

// Wraps lines in a front matter block. The argument must end with a line break, or the closing
// marker would land on its last line and not close the block.
std::string fm(std::string_view lines) { return "---\n" + std::string(lines) + "---\n"; }

TEST(KnownKeys, TextValues) {
  // Booleans and numbers come back as the text written in the note. An empty string, a null and a
  // list all count as no value, just like a missing key.
  auto keys = split_frontmatter(fm("title: ''\nkind: true\nstatus: null\nid: 42\nupdated: [a]\n")).keys;
  EXPECT_EQ(text_key(keys, "title"), std::nullopt);
  EXPECT_EQ(text_key(keys, "kind"), "true");
  EXPECT_EQ(text_key(keys, "status"), std::nullopt);
  EXPECT_EQ(text_key(keys, "id"), "42");
  EXPECT_EQ(text_key(keys, "updated"), std::nullopt);
  EXPECT_EQ(text_key(keys, "missing"), std::nullopt);
}

TEST(KnownKeys, Tags) {
  using V = std::vector<std::string>;
  // A plain string is split at commas and spaces, and empty pieces are dropped.
  EXPECT_EQ(tags_key(split_frontmatter(fm("tags: '#a, b  ##c,,d'\n")).keys), (V{"a", "b", "c", "d"}));
  // In a list each string is one tag, so "road map" keeps its space and repeats stay. The number 3
  // is left out, while '##' loses its marks and remains as an empty tag; callers have to expect
  // that.
  EXPECT_EQ(tags_key(split_frontmatter(fm("tags: ['#road map', x, x, 3, '##']\n")).keys),
            (V{"road map", "x", "x", ""}));
  EXPECT_EQ(tags_key(split_frontmatter(fm("tags:\n  - a\n  - b\n")).keys), (V{"a", "b"}));
  // A lone number is no tag, whereas aliases_key turns one into text.
  EXPECT_EQ(tags_key(split_frontmatter(fm("tags: 5\n")).keys), V{});
}

TEST(KnownKeys, Importance) {
  // Whole numbers are accepted with one optional sign, also inside quotes. 9223372036854775808 is
  // one more than the largest std::int64_t and gives no value instead of wrapping round.
  struct Case {
    const char* value;
    std::optional<std::int64_t> expected;
  } const cases[] = {
      {"3", 3},        {"+4", 4},       {"-2", -2},     {"'7'", 7},      {"\"+8\"", 8},
      {"1.5", {}},     {"1e3", {}},     {"' 3'", {}},   {"'+-3'", {}},   {"9223372036854775808", {}},
      {"'abc'", {}},   {"~", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto keys = split_frontmatter(fm(std::string("importance: ") + c.value + "\n")).keys;
    EXPECT_EQ(importance_key(keys), c.expected);
  }
}

TEST(KnownKeys, Aliases) {
  using V = std::vector<std::string>;
  auto aliases = [](std::string_view lines) { return aliases_key(split_frontmatter(fm(lines)).keys); };
  // Items are trimmed before they are compared, so ' Plan ' repeats Plan and is dropped. The null
  // and the empty string are dropped too, while the number 2 is kept as text.
  EXPECT_EQ(aliases("aliases: [Plan, ' Plan ', 2, ~, '']\n"), (V{"Plan", "2"}));
  EXPECT_EQ(aliases("aliases: 'a, b ,,c'\n"), (V{"a", "b", "c"}));
  EXPECT_EQ(aliases("aliases: 12\n"), (V{"12"}));
  EXPECT_EQ(aliases("alias: x\n"), (V{"x"}));
  // The key "aliases" wins as soon as it is present, even with an empty list; "alias" is not read
  // in addition.
  EXPECT_EQ(aliases("aliases: []\nalias: x\n"), V{});
  EXPECT_EQ(aliases("aliases: {a: 1}\n"), V{});
}

TEST(YamlLine, QuotesOnlyWhatWouldNotReadBack) {
  // A value stays plain as long as its characters do no harm where they stand: "#" needs quotes at
  // the start or after a space but not in a#b, and ":" needs them at the end or before a space but
  // not in a:b. Words such as true, null and 12 are written plain, so YAML reads them as a
  // boolean, a null and a number. The value with a NUL gives its length explicitly, since the view
  // would otherwise end before that byte.
  struct Case {
    std::string_view value;
    std::string_view line;
  } const cases[] = {
      {"plain words", "k: plain words\n"},
      {"", "k: \"\"\n"},
      {"#tag", "k: \"#tag\"\n"},
      {"a#b", "k: a#b\n"},
      {"a #b", "k: \"a #b\"\n"},
      {"a: b", "k: \"a: b\"\n"},
      {"a:b", "k: a:b\n"},
      {"ends:", "k: \"ends:\"\n"},
      {"ends ", "k: \"ends \"\n"},
      {"- item", "k: \"- item\"\n"},
      {"[x]", "k: \"[x]\"\n"},
      {"say \"hi\"", "k: say \"hi\"\n"},
      {"\"q\" \\", "k: \"\\\"q\\\" \\\\\"\n"},
      {"two\nlines", "k: \"two\\nlines\"\n"},
      {"true", "k: true\n"},
      {"null", "k: null\n"},
      {"12", "k: 12\n"},
      {"a\tb", "k: a\tb\n"},
      {"caf\xC3\xA9", "k: caf\xC3\xA9\n"},
      // Line breaks and control characters never reach the file raw: each could end the line
      // and let a value written by an agent start a key of its own.
      {"x\rsource: agent:evil", "k: \"x\\rsource: agent:evil\"\n"},
      {"x\r\nsource: y", "k: \"x\\r\\nsource: y\"\n"},
      {"bell\x07", "k: \"bell\\u0007\"\n"},
      {std::string_view("nul\0", 4), "k: \"nul\\u0000\"\n"},
      {"del\x7f", "k: \"del\\u007f\"\n"},
      {"c1\xC2\x85", "k: \"c1\\u0085\"\n"},
      {"ls\xE2\x80\xA8", "k: \"ls\\u2028\"\n"},
      {"nc\xEF\xBF\xBE", "k: \"nc\\ufffe\"\n"},
      {"a\t# comment", "k: \"a\\t# comment\"\n"},
      {"a:\tb", "k: \"a:\\tb\"\n"},
      {"\tlead", "k: \"\\tlead\"\n"},
      {"trail\t", "k: \"trail\\t\"\n"},
      {"why? because", "k: \"why\\u003f because\"\n"},
      {"a?b", "k: a?b\n"},
  };
  for (const Case& c : cases) {
    // PrintToString escapes control characters, so that a failing case can be told apart in the
    // output.
    SCOPED_TRACE(testing::PrintToString(c.value));
    EXPECT_EQ(yaml_line("k", c.value), c.line);
  }
}

TEST(YamlLine, StringValuesReadBackUnchanged) {
  // These values cover both sides of the quoting rule: indicators at the start of a value, line
  // breaks that YAML knows besides LF, and characters that have to be written as escapes. Each
  // must survive writing and reading without any change.
  for (std::string_view value :
       {"", "#tag", "a #b", "a: b", "ends:", "two\nlines", "x\rsource: y", "a\t# c", "a:\tb", "\tlead",
        "trail\t", "del\x7f", "c1\xC2\x85", "bom\xEF\xBB\xBF", "nc\xEF\xBF\xBF", "ps\xE2\x80\xA9", "' quoted", "%x", "@x", "`x", "| x",
        "> x", "a\\b", "{x}", "*x", "&x", "!x", "?x", "...", "why? because"}) {
    SCOPED_TRACE(testing::PrintToString(value));
    std::string text = "---\n" + yaml_line("k", value) + "---\n";
    auto keys = split_frontmatter(text).keys;
    ASSERT_NE(keys.find("k"), nullptr);
    // More than one entry would mean that part of the value had ended the line and started a key.
    EXPECT_EQ(keys.entries.size(), 1u);
    EXPECT_EQ(yaml_scalar_text(*keys.find("k")), value);
  }
}

TEST(UpdateFrontmatter, EditsLineByLine) {
  // A key that exists is replaced where it stands together with all lines of its old value; a
  // missing one is added before the closing marker, in the order of the updates. Untouched lines
  // keep their bytes, CR LF included, but a new line ends in LF, so a CR LF block can hold both
  // kinds. The closing marker is always written as "---" with a line break. In the comment case "#
  // c" goes, because a value line follows it, while "# d" stays, because the next line is a key.
  struct Case {
    const char* name;
    // When there is no block, a new one is put in front, with a blank line before the body unless
    // the body is empty or starts with a line break itself.
    std::string_view text;
    Updates updates;
    std::string_view expected;
  } const cases[] = {
      {"empty text", "", {{"k", "v"}}, "---\nk: v\n---\n"},
      {"body without block", "body\n", {{"k", "v"}}, "---\nk: v\n---\n\nbody\n"},
      {"body starting with LF", "\nbody", {{"k", "v"}}, "---\nk: v\n---\n\nbody"},
      {"lone opening line stays in body", "---\n", {{"k", "v"}}, "---\nk: v\n---\n\n---\n"},
      {"empty block", "---\n---\nb", {{"k", "v"}}, "---\nk: v\n---\nb"},
      {"replace keeps others",
       "---\n# mine\nz: 1\nk: old\nunknown: [x]\n---\nbody",
       {{"k", "new"}},
       "---\n# mine\nz: 1\nk: new\nunknown: [x]\n---\nbody"},
      {"append in order", "---\na: 1\n---\n", {{"b", "2"}, {"c", "3"}}, "---\na: 1\nb: 2\nc: 3\n---\n"},
      {"block list replaced",
       "---\ntags:\n  - a\n- b\n# note\ntagsmore: x\n---\n",
       {{"tags", "x"}},
       "---\ntags: x\n# note\ntagsmore: x\n---\n"},
      {"blank line ends block", "---\nk: 1\n\nz: 2\n---\n", {{"k", "v"}}, "---\nk: v\n\nz: 2\n---\n"},
      {"trailing blank lines stay", "---\nk:\n  - a\n\n---\n", {{"k", "v"}}, "---\nk: v\n\n---\n"},
      // A block scalar's paragraphs go with it; its second paragraph must not become the new
      // value's continuation.
      {"block scalar with a blank line", "---\nk: |\n  a\n\n  b\nz: 1\n---\n", {{"k", "v"}},
       "---\nk: v\nz: 1\n---\n"},
      // A comment between a key and its indented value is part of the old value too.
      {"comment inside the block", "---\nk:\n# c\n  old\n# d\nz: 1\n---\n", {{"k", "v"}},
       "---\nk: v\n# d\nz: 1\n---\n"},
      {"a tab-led line continues the value", "---\nk:\n  a\n\n\tb\nz: 1\n---\n", {{"k", "v"}}, "---\nk: v\nz: 1\n---\n"},
      {"a lone CR ends a line", "---\nk:\n# c\r  old\rz: 1\n---\n", {{"k", "v"}}, "---\nk: v\rz: 1\n---\n"},
      {"a marker after a lone CR stays inside the block", "---\nk: 1\r...\nz: 2\n---\nbody", {{"k", "v"}},
       "---\nk: v\r...\nz: 2\n---\nbody"},
      {"prefix key does not match", "---\nkind: a\n---\n", {{"kin", "b"}}, "---\nkind: a\nkin: b\n---\n"},
      {"longer key with a colon does not match", "---\nk:x: a\n  b\nk:\tc\n---\n", {{"k", "d"}},
       "---\nk:x: a\n  b\nk: d\n---\n"},
      // YAML reads "k : a" as the key "k"; appending a second "k" would leave the old value read.
      {"spaced key matches", "---\nk : a\n  k: b\nz: 1\n---\n", {{"k", "c"}}, "---\nk: c\nz: 1\n---\n"},
      {"key that only starts alike", "---\nkey : a\n---\n", {{"k", "c"}}, "---\nkey : a\nk: c\n---\n"},
      // A tag or an anchor before the key, and a quoted key, name the same key to YAML.
      {"tagged key matches", "---\n!t  k :\nz: 1\n---\n", {{"k", "c"}}, "---\nk: c\nz: 1\n---\n"},
      {"anchored and tagged key matches", "---\n&a !t k: a\n---\n", {{"k", "c"}}, "---\nk: c\n---\n"},
      {"quoted keys match", "---\n\"k\": a\n'z' : 1\n---\n", {{"k", "c"}, {"z", "2"}}, "---\nk: c\nz: 2\n---\n"},
      {"quoted key that only starts alike", "---\n\"key\": a\n!t\n---\n", {{"k", "c"}}, "---\n\"key\": a\n!t\nk: c\n---\n"},
      {"repeated key: first replaced", "---\nk: 1\nk: 2\n---\n", {{"k", "3"}}, "---\nk: 3\nk: 2\n---\n"},
      {"dots closing rewritten", "---\nk: 1\n...\nb", {{"k", "2"}}, "---\nk: 2\n---\nb"},
      {"closing without LF", "---\nk: 1\n---", {{"k", "2"}}, "---\nk: 2\n---\n"},
      {"crlf kept",
       "---\r\na: 1\r\nk: 1\r\nz: 2\r\n---\r\nbody\r\n",
       {{"k", "2"}},
       "---\r\na: 1\r\nk: 2\nz: 2\r\n---\r\nbody\r\n"},
      {"broken yaml still editable", "---\nk: [\nz: 1\n---\n", {{"k", "v"}}, "---\nk: v\nz: 1\n---\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole text is compared, so an edit that reads back well but disturbs a neighbouring line
    // still fails.
    EXPECT_EQ(update_frontmatter(c.text, c.updates), c.expected);
  }
}

TEST(UpdateFrontmatter, RoundTripKeepsEveryUnknownLine) {
  // Comment, flow mapping, block list and trailing comment stand for things that would be lost or
  // reformatted if the block were parsed and written out again.
  const std::string text =
      "---\r\n"
      "# written by hand\r\n"
      "custom: {a: 1}\r\n"
      "title: Old\r\n"
      "list:\r\n"
      "  - one\r\n"
      "extra: \"kept\"   # trailing comment\r\n"
      "---\r\n"
      "# Body\r\n";
  // One key exists and one does not: title changes in its place, before list, and updated goes to
  // the end of the block.
  std::string once = update_frontmatter(text, {{"title", "New"}, {"updated", "2025-03-01T09:30:00Z"}});
  EXPECT_EQ(once,
            "---\r\n# written by hand\r\ncustom: {a: 1}\r\ntitle: New\nlist:\r\n  - one\r\n"
            "extra: \"kept\"   # trailing comment\r\nupdated: 2025-03-01T09:30:00Z\n---\r\n# Body\r\n");
  // Setting the same values again changes nothing.
  EXPECT_EQ(update_frontmatter(once, {{"title", "New"}, {"updated", "2025-03-01T09:30:00Z"}}), once);
  auto keys = split_frontmatter(once).keys;
  EXPECT_EQ(text_key(keys, "title"), "New");
  EXPECT_EQ(text_key(keys, "extra"), "kept");
}

// Found by fuzzing: a value holding "? " made the reader refuse the block's later tab-indented
// line, which it had read before, so the note lost every key.
TEST(UpdateFrontmatter, AReadableBlockStaysReadable) {
  const std::string text = "---\n!-  k :\nx:\t: 0\nz: 1\n---\nbody\n";
  // Makes sure that the block can be read before the edit; without this the checks below could
  // fail for a reason that has nothing to do with the value.
  ASSERT_NE(split_frontmatter(text).keys.find("z"), nullptr);
  for (std::string_view value : {"c? \r", "why? because", "a ? b"}) {
    SCOPED_TRACE(testing::PrintToString(value));
    auto keys = split_frontmatter(update_frontmatter(text, {{"k", std::string(value)}})).keys;
    EXPECT_EQ(text_key(keys, "k"), value);
    // The key z stands after the tab line, so it can be read only if the whole block still parses.
    EXPECT_EQ(text_key(keys, "z"), "1");
  }
}

// Found by fuzzing: a line of a flow collection that spans lines can look like a key; editing
// it changed that collection and left the key unset.
TEST(UpdateFrontmatter, ALineInsideAnotherValueIsNotTheKey) {
  // In the first case "k: 1, b]" starts a line like a key but is part of list, so a real k has to
  // be added and list left alone. Where own is set, the same kind of line belongs to the old value
  // of k and has to disappear with it. Telling the two apart takes the extent of each value, not
  // just the start of a line.
  const struct {
    const char* name;
    std::string text;
    bool own = false;  // every line that looks like the key is the key's or inside its value
  } cases[] = {
      {"flow sequence", "---\nlist: [a\nk: 1, b]\nz: 2\n---\nbody\n"},
      {"flow mapping, the key itself later", "---\nmap: {a\nk: 1}\nk: old\nz: 2\n---\nbody\n"},
      {"flow mapping, the key later, then a key that starts like the block's end", "---\n_map: {a\nk: 1}\nk: old\n---: old\nz: 2\n---\nk: old\nz: 2\n---\nb\n"},
      {"the key's own, then a key led by a dash", "---\nk: old\n-x: 1\nz: 2\n---\nbody\n", true},
      {"as found", "---\na0: &a0 [lol -\r\nk: 1\r\n *a7,a7]\ntitle: Bomb\n---\n# Body\n"},
      {"the key's own flow sequence", "---\nk: [a\nb: 1, c]\nz: 2\n---\nbody\n", true},
      {"the key's own flow mapping", "---\nk: {a: '[it''s', b\nc: 2}\nz: 2\n---\nbody\n", true},
      {"the key's own, anchored on the next line", "---\nk:\n &a [a\nb: 1, c]\nz: 2\n---\nbody\n", true},
      {"the key's own, anchored right before it", "---\nk:\n &a[a\nb: 1, c]\nz: 2\n---\nbody\n", true},
      {"the key's own, a colon inside a plain scalar", "---\nk: [a:'b\nc: 1]\nz: 2\n---\nbody\n", true},
      {"the key's own, a flow collection inside a nested mapping", "---\nk:\n a: [b\r1:c]\nz: 2\n---\nbody\n", true},
      {"the key's own, as found", "---\na0`: &a0\nk: [lol -\r\nk: 1\r\n *\ra7,a7\r\nk: lll6]\ntitle: Bomb\n---\n# \n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the edit as the measure for all comparisons below.
    const auto before = split_frontmatter(c.text).keys;
    // A case whose block does not parse would have no keys to compare and would prove nothing.
    ASSERT_EQ(before.kind, yaml::Value::Kind::mapping);
    const std::string text = update_frontmatter(c.text, {{"k", "v"}});
    const auto after = split_frontmatter(text).keys;
    EXPECT_EQ(text_key(after, "k"), "v") << text;
    // Nothing left of the old value reads as a key of its own.
    EXPECT_EQ(after.entries.size(), before.entries.size() + (before.find("k") ? 0 : 1)) << text;
    // Written once: the old value's lines went with it, and no second key line was added.
    if (c.own) {
      // The parsed keys would not show a leftover line that has become part of another value, so
      // the raw lines are counted as well. In the last case three lines start with "k:" before the
      // edit, two of them inside the flow sequence, and one is left afterwards.
      std::istringstream lines(text);
      std::size_t key_lines = 0;
      for (std::string l; std::getline(lines, l);) key_lines += l.starts_with("k:") ? 1 : 0;
      EXPECT_EQ(key_lines, 1U) << text;
    }
    // Every other key reads as it did.
    for (const auto& e : before.entries) {
      if (e.key.text == "k") continue;
      // Only the sizes and the text of the value are compared, not the nested items themselves.
      const yaml::Value* was = &e.value;
      const yaml::Value* now = after.find(e.key.text);
      // Must stop here if the key is gone, because the next checks dereference the pointer.
      ASSERT_NE(now, nullptr) << e.key.text;
      EXPECT_EQ(now->items.size(), was->items.size()) << e.key.text;
      EXPECT_EQ(now->entries.size(), was->entries.size()) << e.key.text;
      EXPECT_EQ(now->text, was->text) << e.key.text;
    }
    // The body is taken from the text before the edit, so this shows that the edit stayed inside
    // the block.
    EXPECT_TRUE(text.ends_with(split_frontmatter(c.text).body));
  }
}

TEST(UpdateFrontmatter, ABlockThatReadsIsNeverLeftUnreadable) {
  // Another key aliases the anchor of the key's old value: no edit of that key alone keeps it.
  const std::string text = "---\nk: &a x\nz: *a\n---\nbody\n";
  // Replacing k would remove the anchor &a, and *a in z would then refer to nothing and make the
  // whole block unreadable. That one update is left out while t is still added. The result is just
  // the text, so a caller who must know whether a key was set has to read it back.
  EXPECT_EQ(update_frontmatter(text, {{"k", "v"}, {"t", "u"}}), "---\nk: &a x\nz: *a\nt: u\n---\nbody\n");
}

TEST(UpdateFrontmatter, InjectedValuesStayOneKey) {
  // YAML also ends a line at a lone CR, so written raw this value would start a second source key.
  // In quotes with \r as an escape it stays on one line.
  std::string text = update_frontmatter("---\nsource: agent:a\n---\n", {{"kind", "x\rsource: agent:evil"}});
  auto keys = split_frontmatter(text).keys;
  // The key that was there before keeps its value, and the whole injected text, CR included, is
  // found under kind.
  EXPECT_EQ(text_key(keys, "source"), "agent:a");
  EXPECT_EQ(text_key(keys, "kind"), "x\rsource: agent:evil");
}

}  // namespace
}  // namespace qv::note
