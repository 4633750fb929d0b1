/*
 * Checks read_document by the Value tree or the CoreError it returns for small YAML texts. Most
 * tests loop over a table, wrap each row in SCOPED_TRACE so that a failure shows its input, and
 * look values up through field(). Many refusals are compared as whole messages, path and position
 * included, so a change of wording breaks them. The last part builds documents whose aliases
 * multiply and measures in a forked child how much memory note::split_frontmatter takes to turn
 * one down.
 */
#include "core/note/yaml.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "core/note/note.h"

namespace qv::yaml {
namespace {

using Kind = Value::Kind;

// A missing key marks the test failed but does not stop it, because EXPECT does not return. The
// shared null Value then gives the caller something valid to compare instead of a null pointer.
// Otherwise the result refers to what find() points at, so keep the document alive while using it.
const Value& field(const Value& doc, std::string_view key) {
  const Value* v = doc.find(key);
  EXPECT_NE(v, nullptr) << key;
  static const Value kNull;
  return v ? *v : kNull;
}

// The expected text is the normalized form, not the source: 0x1F reads as 31, +7 as 7 and 1.50 as
// 1.5, while 1.0 keeps its decimal and so still looks like a float. The two long integers are the
// smallest signed and the largest unsigned 64-bit values. For a custom tag the text is the tag
// itself, not the scalar after it.
TEST(Yaml, TypesPlainScalarsByTheCoreSchema) {
  struct Case {
    const char* yaml;
    Kind kind;
    const char* text;
  } const cases[] = {
      {"v: hello", Kind::string, "hello"},
      {"v: 'true'", Kind::string, "true"},
      {"v: \"12\"", Kind::string, "12"},
      {"v: true", Kind::boolean, "true"},
      {"v: False", Kind::boolean, "false"},
      {"v: yes", Kind::string, "yes"},  // 1.1 booleans are strings in 1.2
      {"v: ~", Kind::null, ""},
      {"v: Null", Kind::null, ""},
      {"v:", Kind::null, ""},
      {"v: 42", Kind::integer, "42"},
      {"v: +7", Kind::integer, "7"},
      {"v: -0", Kind::integer, "0"},
      {"v: 007", Kind::integer, "7"},
      {"v: 0x1F", Kind::integer, "31"},
      {"v: 0o17", Kind::integer, "15"},
      {"v: -9223372036854775808", Kind::integer, "-9223372036854775808"},
      {"v: 18446744073709551615", Kind::integer, "18446744073709551615"},
      {"v: 1.50", Kind::floating, "1.5"},
      {"v: 1.0", Kind::floating, "1.0"},
      {"v: .5", Kind::floating, "0.5"},
      {"v: 1e20", Kind::floating, "1e20"},
      {"v: 2.5E-7", Kind::floating, "2.5e-7"},
      {"v: -.INF", Kind::floating, "-.inf"},
      {"v: .NaN", Kind::floating, ".nan"},
      {"v: 2025-03-01", Kind::string, "2025-03-01"},
      {"v: 2025-03-01T09:30:00Z", Kind::string, "2025-03-01T09:30:00Z"},
      {"v: 1_000", Kind::string, "1_000"},
      {"v: !!str 5", Kind::string, "5"},
      {"v: !custom x", Kind::tagged, "!custom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    auto doc = read_document(c.yaml, "n.md");
    ASSERT_TRUE(doc) << doc.error().message();
    const Value& v = field(*doc, "v");
    EXPECT_EQ(v.kind, c.kind);
    // The empty text in the null rows is only a filler, so it is not compared.
    if (c.kind != Kind::null) {
      EXPECT_EQ(v.text, c.text);
    }
  }
}

// Each row sits next to a character that means something elsewhere: a colon without a space after
// it, a comma and bracket outside a flow list, a hash with and without a space before it. Only "
// #" starts a comment, so `x #c` gives x but `x#c` stays whole.
TEST(Yaml, OneLineValuesAtTheEdgesOfTheirForms) {
  struct Case {
    const char* yaml;
    const char* text;
  } const cases[] = {
      {"v:  x", "x"},
      {"v: x:y", "x:y"},
      {"v: a, b]", "a, b]"},
      {"v: -x", "-x"},
      {"v: x\r\n", "x"},
      {"v: x #c", "x"},
      {"v: x#c", "x#c"},
      {"v: 'a: b'", "a: b"},
      {"v: 'it''s'", "it's"},
      {"v: \"caf\xc3\xa9\"", "caf\xc3\xa9"},
      {"v: \"a\\tb\"", "a\tb"},
      {"v: x\n  y", "x y"},
      {"\nv: x\n\nw: y\n", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    auto doc = read_document(c.yaml, "n.md");
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(field(*doc, "v").kind, Kind::string);
    EXPECT_EQ(field(*doc, "v").text, c.text);
  }
  // Items are trimmed of the spaces around them and typed one by one, so `2` is an integer even
  // with no space after the comma. The last item starts with a two-byte character and must not be
  // split at it.
  auto doc = read_document("v: [ a ,2, true,\xc3\xbc-1.x ]\nw: []\n", "n.md");
  ASSERT_TRUE(doc);
  const Value& v = field(*doc, "v");
  // This has to be an ASSERT, because the lines below index the items without a check.
  ASSERT_EQ(v.items.size(), 4u);
  EXPECT_EQ(v.items[0].text, "a");
  EXPECT_EQ(v.items[1].kind, Kind::integer);
  EXPECT_EQ(v.items[2].kind, Kind::boolean);
  EXPECT_EQ(v.items[3].text, "\xc3\xbc-1.x");
  EXPECT_EQ(field(*doc, "w").kind, Kind::sequence);
  EXPECT_TRUE(field(*doc, "w").items.empty());
}

// Inside the quotes each pair of quotes stands for one: in `''''''` the outer two delimit and the
// inner four give two. A single line break folds to a space, and a break followed by an empty line
// gives one newline, so `x`, an empty line, `y`, `z` reads as "x\ny z". Blanks around a break are
// dropped, but those next to the delimiters on the same line are kept.
TEST(Yaml, SingleQuotedScalarsKeepEveryDoubledQuoteAndFoldTheirLines) {
  struct Case {
    const char* yaml;
    const char* text;
  } const cases[] = {
      {"v: 'a''''b'", "a''b"},
      {"v: ''''''", "''"},
      {"v:\n\n\n\n''''''''''''''''''''''\n# c", "''''''''''"},
      {"k: &a 'p''''q'\nv: *a\n", "p''q"},
      {"v: 'x\n\n  y \n  z'\n", "x\ny z"},
      {"v: 'x\r\n\r\n  y \r\n  z'\r\n", "x\ny z"},
      {"v: 'x\r\n  '\r\n", "x "},
      {"v: ' a\t\n   \t b '", " a b "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    auto doc = read_document(c.yaml, "n.md");
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(field(*doc, "v").text, c.text);
  }
}

// Entries are checked by position: b comes before a as written, so a reader that sorted its keys
// would fail here.
TEST(Yaml, ReadsListsAndMappingsInOrder) {
  auto doc = read_document("b: [x, 2]\na:\n  - y\n  - k: v\n", "n.md");
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->kind, Kind::mapping);
  ASSERT_EQ(doc->entries.size(), 2u);
  EXPECT_EQ(doc->entries[0].key.text, "b");
  const Value& b = field(*doc, "b");
  ASSERT_EQ(b.items.size(), 2u);
  EXPECT_EQ(b.items[1].kind, Kind::integer);
  const Value& a = field(*doc, "a");
  ASSERT_EQ(a.items.size(), 2u);
  EXPECT_EQ(a.items[1].kind, Kind::mapping);
}

TEST(Yaml, KeysAreExactStrings) {
  auto doc = read_document("Title: a\n1: b\n", "n.md");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->find("title"), nullptr);
  EXPECT_EQ(doc->find("1"), nullptr);  // the key is the number 1, not a string
  EXPECT_NE(doc->find("Title"), nullptr);
}

// Success therefore does not imply a mapping; a caller has to look at the kind before it uses the
// entries.
TEST(Yaml, EmptyAndCommentOnlyDocumentsAreNull) {
  for (const char* text : {"", "# just a comment\n", "\n\n"}) {
    auto doc = read_document(text, "n.md");
    ASSERT_TRUE(doc) << text;
    EXPECT_EQ(doc->kind, Kind::null);
  }
}

// Quoting does not make a key different, so 'a' and a count as a repeat. A document that parses
// but is followed by a second one is refused as a whole.
TEST(Yaml, RefusesMalformedInputWithThePath) {
  struct Case {
    const char* name;
    const char* yaml;
  } const cases[] = {
      {"repeated key", "a: 1\nb: 2\na: 3\n"},
      {"repeated key in flow", "{a: 1, a: 1}"},
      {"quoted and plain repeat", "'a': 1\na: 2\n"},
      {"unclosed flow", "a: [1,\n"},
      {"bad indentation", "title: x\n  bad: indent\n"},
      {"unknown alias", "a: *nowhere\n"},
      {"two documents", "a: 1\n--- \nb: 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = read_document(c.yaml, "memory/a.md");
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().kind(), CoreError::Kind::Frontmatter);
    EXPECT_EQ(doc.error().path(), "memory/a.md");
    // Only the start is compared, since the detail after the path differs from row to row.
    EXPECT_TRUE(doc.error().message().starts_with("invalid frontmatter in memory/a.md: "))
        << doc.error().message();
  }
}

// The position is that of the second `a`, not the first, with lines and columns counted from 1.
TEST(Yaml, NamesTheLineOfAnError) {
  auto doc = read_document("a: 1\na: 2\n", "memory/a.md");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().message(), "invalid frontmatter in memory/a.md: duplicate key at line 2 column 1");
}

TEST(Yaml, NamesTheErrorOnALongLineOfTabs) {
  // Writing out this error, the library would draw its source line past the end of its buffer.
  const std::string yaml = "[a" + std::string(100, '\t') + "] (\r[" + std::string(100, '\t') + "T\n";
  // The bracketed list is a complete document, so the parenthesis after it begins new content
  // without a `---`. Its column follows from counting each tab as one: "[a" is 2, the tabs bring
  // it to 102, "]" is 103, the space 104 and "(" 105. The \r ends the line there.
  auto doc = read_document(yaml, "n.md");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().message(), "invalid frontmatter in n.md: missing document start at line 1 column 105");
}

// The reported column is that of the tab. In the first row `? --:` fills columns 1 to 5, so the
// tab is at 6. In the second row a lone \r ends a line and é counts as one column although it is
// two bytes, which puts the tab at 9. The last two rows show that a tab between a colon and a
// plain or literal scalar is still read.
TEST(Yaml, RefusesATabBeforeABlockIndicatorAfterAnExplicitKey) {
  struct Case {
    const char* yaml;
    const char* error;  // empty: read
  } const cases[] = {
      {"v`:\n-:\n? --:\t? -  990\n", "cannot use tab for indentation of block entry at line 3 column 6"},
      {"---\r ? ? - \r ? ? \xC3\xA9: \t- x\r", "cannot use tab for indentation of block entry at line 3 column 9"},
      {"a: Why?\nb:\t1\n", ""},
      {"a:\t|\n  x\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    auto doc = read_document(c.yaml, "n.md");
    if (*c.error == '\0') {
      EXPECT_TRUE(doc);
      continue;
    }
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().message(), std::string("invalid frontmatter in n.md: ") + c.error);
  }
}

TEST(Yaml, RefusesCharactersYamlDoesNotAllow) {
  auto doc = read_document(std::string_view("a: 1\nb: x\0y\n", 12), "memory/a.md");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().message(), "invalid frontmatter in memory/a.md: invalid character U+0000 at line 2 column 5");
  EXPECT_FALSE(read_document("a: \x01", "n.md"));
  EXPECT_FALSE(read_document("a: \xEF\xBF\xBF", "n.md"));
  // A tab, U+0085 and U+00A0 are allowed, so a check that refused everything outside printable
  // ASCII would be too strict.
  EXPECT_TRUE(read_document("a: \t\xC2\x85\xC2\xA0\r\n", "n.md"));
}

// The three texts hold a byte that never occurs in UTF-8, a lead byte with no continuation, and an
// encoded surrogate. They are reported as Io with invalid_data, so callers can tell bad bytes from
// bad YAML, which is Frontmatter.
TEST(Yaml, RefusesTextThatIsNotUtf8AsIo) {
  for (std::string_view text : {std::string_view("a: \xff\n"), std::string_view("a: \xc3\n"),
                                std::string_view("a: \xed\xa0\x80\n")}) {
    auto doc = read_document(text, "memory/a.md");
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().kind(), CoreError::Kind::Io);
    EXPECT_EQ(doc.error().io_kind(), IoKind::invalid_data);
  }
}

TEST(Yaml, ResolvesAliases) {
  auto doc = read_document("a: &x hello\nb: *x\n", "n.md");
  ASSERT_TRUE(doc);
  EXPECT_EQ(field(*doc, "b").text, "hello");
  // An anchor given again names its new node from there on; a merge key takes the entries.
  doc = read_document("a: &x 1\nb: *x\nc: &x 2\nd: *x\ne: &m {k: v}\nf:\n  <<: *m\n", "n.md");
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(field(*doc, "b").text, "1");
  EXPECT_EQ(field(*doc, "d").text, "2");
  EXPECT_EQ(field(field(*doc, "f"), "k").text, "v");
}

// Nine items at the bottom and nine aliases of the level below on each of `levels` - 1 levels
// above it: 9^levels items in about 55 bytes a level.
std::string alias_bomb(int levels) {
  // Level 0 holds literal items and each later level refers only to the one before it, so every
  // anchor is defined before it is used. With `levels` at 1 the loop adds nothing.
  std::string text = "a0: &a0 [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  for (int level = 1; level < levels; ++level) {
    const std::string below = "*a" + std::to_string(level - 1);
    text += "a" + std::to_string(level) + ": &a" + std::to_string(level) + " [" + below;
    // The line already opens with one alias, so eight more make nine.
    for (int i = 1; i < 9; ++i) text += ", " + below;
    text += "]\n";
  }
  return text;
}

// The limit compares the expanded size with the written one, not the number of aliases. Three
// aliases of a 3000-character list give about 12000 characters, just under four times the text,
// and are read; four aliases of 2000 characters give about 10000 against a limit near 8100 and are
// refused. A node that contains itself gets its own error.
TEST(Yaml, RefusesAliasesThatExpandFarBeyondTheText) {
  struct Case {
    std::string yaml;
    const char* error;  // empty: read
  } const cases[] = {
      {alias_bomb(2), ""},  // 90 items in 110 bytes
      {"k: &k [" + std::string(3000, 'x') + "]\nv: [*k, *k, *k]\n", ""},
      {alias_bomb(4), "its aliases make it more than 4 times as large as written"},
      {alias_bomb(5), "its aliases make it more than 4 times as large as written"},
      {"k: &k " + std::string(2000, 'x') + "\nv: [*k, *k, *k, *k]\n", "its aliases make it more than 4 times as large as written"},
      {"a: &a [1, *a]\n", "cyclic reference detected at line 1 column 12"},
  };
  for (const Case& c : cases) {
    // Some rows are thousands of characters long, so the trace shows only their start.
    SCOPED_TRACE(c.yaml.substr(0, 80));
    auto doc = read_document(c.yaml, "memory/a.md");
    if (*c.error == '\0') {
      EXPECT_TRUE(doc) << doc.error().message();
      continue;
    }
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().kind(), CoreError::Kind::Frontmatter);
    EXPECT_EQ(doc.error().message(), std::string("invalid frontmatter in memory/a.md: ") + c.error);
  }
}

// The most the peak resident size of a child process rose above its size at the start while it
// ran `work`, in bytes; none when the child did not end normally. Outside the sanitizers the
// child's address space is capped, so that a reader without bounds fails quickly instead of
// taking the machine's memory.
std::optional<long> peak_growth_in_child(const std::function<void()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  // The child leaves only through _exit, so it never returns into the test runner, and neither
  // exit handlers nor copied output buffers run a second time.
  if (pid == 0) {
    ::close(fds[0]);
    // Finds a line such as `VmRSS:    1234 kB` and returns 1234: atol skips the blanks and stops
    // at the unit. A field that is not found gives -1.
    auto status_kib = [](std::string_view field) {
      std::ifstream in("/proc/self/status");
      for (std::string line; std::getline(in, line);) {
        if (line.starts_with(field)) return std::atol(line.c_str() + field.size());
      }
      return -1L;
    };
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The cap is the size already mapped plus 1 GiB, converted from KiB to bytes, because
    // RLIMIT_AS counts everything the process has mapped already. The sanitizers reserve huge
    // address ranges of their own, which such a cap would get in the way of.
    const rlim_t cap = static_cast<rlim_t>(status_kib("VmSize:") + 1024 * 1024) * 1024;
    const rlimit limit{cap, cap};
    ::setrlimit(RLIMIT_AS, &limit);
#endif
    // The temporary stream is closed at the end of this statement, so the reset has been written
    // before the starting size is read.
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const long start = status_kib("VmRSS:");
    // An allocation that fails under the cap throws bad_alloc; caught here, it becomes exit code
    // 1, which the parent turns into an empty result.
    try {
      work();
    } catch (...) {
      ::_exit(1);
    }
    const long growth = (status_kib("VmHWM:") - start) * 1024;
    const bool sent = ::write(fds[1], &growth, sizeof growth) == sizeof growth;
    ::_exit(sent && start >= 0 ? 0 : 1);
  }
  ::close(fds[1]);
  long growth = -1;
  // The parent has closed its own write end by now. If the child dies without writing, read then
  // sees end of file and comes up short, where an open write end would leave it waiting forever. A
  // failed fork skips the read.
  const bool got = pid > 0 && ::read(fds[0], &growth, sizeof growth) == sizeof growth;
  ::close(fds[0]);
  int status = 0;
  // The child is reaped even when nothing arrived, so that no zombie is left behind.
  if (pid > 0) ::waitpid(pid, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return growth;
}

TEST(Yaml, AnAliasBombInFrontMatterIsRefusedWithinAFixedMemoryBudget) {
  // About 500 bytes that name 387 million items: read without bounds it took gigabytes.
  const std::string note = "---\n" + alias_bomb(9) + "title: Bomb\n---\n# Body\n";
  // Guards the premise: the note has to stay small for its expansion to mean anything.
  ASSERT_LT(note.size(), 600u);
  const auto growth = peak_growth_in_child([&] {
    const note::Split split = note::split_frontmatter(note);
    // If any key was read, the child exits with 2, which shows up below as a missing growth value.
    if (!split.keys.entries.empty()) ::_exit(2);
  });
  ASSERT_TRUE(growth) << "the child did not finish reading the note";
  EXPECT_LT(*growth, 32L << 20);
  // Reading the note in the test process itself comes after the child has been seen to finish,
  // since the ASSERT above leaves the test otherwise. Refused front matter yields no keys, yet its
  // block is still cut from the body.
  const note::Split split = note::split_frontmatter(note);
  EXPECT_TRUE(split.keys.entries.empty());
  EXPECT_EQ(split.body, "# Body\n");
}

}  // namespace
}  // namespace qv::yaml
