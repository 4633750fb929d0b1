#include "core/note/yaml.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::yaml {
namespace {

using Kind = Value::Kind;

const Value& field(const Value& doc, std::string_view key) {
  const Value* v = doc.find(key);
  EXPECT_NE(v, nullptr) << key;
  static const Value kNull;
  return v ? *v : kNull;
}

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
    if (c.kind != Kind::null) {
      EXPECT_EQ(v.text, c.text);
    }
  }
}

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
  auto doc = read_document("v: [ a ,2, true,\xc3\xbc-1.x ]\nw: []\n", "n.md");
  ASSERT_TRUE(doc);
  const Value& v = field(*doc, "v");
  ASSERT_EQ(v.items.size(), 4u);
  EXPECT_EQ(v.items[0].text, "a");
  EXPECT_EQ(v.items[1].kind, Kind::integer);
  EXPECT_EQ(v.items[2].kind, Kind::boolean);
  EXPECT_EQ(v.items[3].text, "\xc3\xbc-1.x");
  EXPECT_EQ(field(*doc, "w").kind, Kind::sequence);
  EXPECT_TRUE(field(*doc, "w").items.empty());
}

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

TEST(Yaml, EmptyAndCommentOnlyDocumentsAreNull) {
  for (const char* text : {"", "# just a comment\n", "\n\n"}) {
    auto doc = read_document(text, "n.md");
    ASSERT_TRUE(doc) << text;
    EXPECT_EQ(doc->kind, Kind::null);
  }
}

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
    EXPECT_TRUE(doc.error().message().starts_with("invalid frontmatter in memory/a.md: "))
        << doc.error().message();
  }
}

TEST(Yaml, NamesTheLineOfAnError) {
  auto doc = read_document("a: 1\na: 2\n", "memory/a.md");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().message(), "invalid frontmatter in memory/a.md: duplicate key at line 2 column 1");
}

TEST(Yaml, NamesTheErrorOnALongLineOfTabs) {
  // Writing out this error, the library would draw its source line past the end of its buffer.
  const std::string yaml = "[a" + std::string(100, '\t') + "] (\r[" + std::string(100, '\t') + "T\n";
  auto doc = read_document(yaml, "n.md");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().message(), "invalid frontmatter in n.md: missing document start at line 1 column 105");
}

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
  EXPECT_TRUE(read_document("a: \t\xC2\x85\xC2\xA0\r\n", "n.md"));
}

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
}

}  // namespace
}  // namespace qv::yaml
