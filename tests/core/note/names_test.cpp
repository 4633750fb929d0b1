/*
 * Checks how free text becomes file names, titles, slugs, folders, tags and the text of a new
 * note. Most tests are pairs of input and output that pin down what is replaced, trimmed and cut.
 * The functions differ when nothing usable remains: file_stem_for_title and title_from_content
 * give "Untitled", slug gives an empty string and normalize_tag gives nullopt.
 */
#include "core/note/names.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/ulid.h"
#include "core/note/note.h"

namespace qv::ops {
namespace {

TEST(Names, SanitizeName) {
  // Literals are split after a hex escape because the escape would otherwise take in the following
  // b as a digit. At the front, dots go but the space after them stays, as in ". notes"; at the
  // end dots and spaces go together, so "x. . ." gives "x".
  struct Case {
    std::string_view in, out;
  } const cases[] = {
      {"a:b?c", "a b c"},
      {"  many   spaces\tand\nbreaks ", "many spaces and breaks"},
      {"...hidden", "hidden"},
      {"name...", "name"},
      {". notes", " notes"},
      {"a\xC2\x85" "b", "a b"},  // U+0085 is a control character
      {"\"*/:<>?\\|", ""},
      {"a\xE2\x80\x83" "b", "a b"},  // U+2003 is white space
      {"x. . .", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(sanitize_name(c.in), c.out);
  }
  EXPECT_EQ(sanitize_name(std::string(150, 'w')), std::string(100, 'w'));
  // 100 characters, not bytes.
  std::string accents;
  // In UTF-8 é takes two bytes, so 120 of them cut to 100 characters leave 200 bytes.
  for (int i = 0; i < 120; ++i) accents += "é";
  EXPECT_EQ(sanitize_name(accents).size(), 200u);
}

TEST(Names, FileStemForTitle) {
  // At most six words are kept. Punctuation at the edge of a word is dropped, but round brackets
  // stay.
  struct Case {
    std::string_view in, out;
  } const cases[] = {
      {"one two three four five six seven", "one two three four five six"},
      {"Why?", "Why"},
      {"(final)", "(final)"},
      {"Plan (final)", "Plan (final)"},
      {"Plan: \"draft\",", "Plan draft"},
      {"!!!", "Untitled"},
      {"", "Untitled"},
      {"Café ünïcode", "Café ünïcode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(file_stem_for_title(c.in), c.out);
  }
}

TEST(Names, TitleFromContent) {
  EXPECT_EQ(title_from_content("\n  \n## Setup notes\nbody"), "Setup notes");
  // Lines that hold only heading marks count as blank, so the search goes on past them and ends
  // without a title.
  EXPECT_EQ(title_from_content("###\n#\n"), "Untitled");
  EXPECT_EQ(title_from_content(""), "Untitled");
  EXPECT_EQ(title_from_content("\r\n  First line  \r\nx"), "First line");
}

TEST(Names, Slug) {
  EXPECT_EQ(slug("--Hello, World--"), "hello-world");
  EXPECT_EQ(slug("Ünïcode Straße"), "ünïcode-straße");
  EXPECT_EQ(slug("!!!"), "");
  EXPECT_EQ(slug(std::string(100, 'A')), std::string(60, 'a'));
  EXPECT_EQ(slug(std::string(59, 'a') + "-b"), std::string(59, 'a'));  // stops at 60, "-" trimmed
}

TEST(Names, MemoryFolder) {
  EXPECT_EQ(memory_folder("memory", std::nullopt), "memory");
  EXPECT_EQ(memory_folder("memory", "Client Work/2024 Q1"), "memory/client-work/2024-q1");
  EXPECT_EQ(memory_folder("memory", "/a//B c/"), "memory/a/b-c");
  EXPECT_EQ(memory_folder("facts", "!!/??"), "facts");
  EXPECT_EQ(memory_folder("memory", "a\\b"), "memory/a-b");
}

TEST(Names, NormalizeTag) {
  EXPECT_EQ(normalize_tag("  #project-x "), "project-x");
  // Unlike in slug, spaces are removed instead of becoming hyphens, and letter case is kept.
  EXPECT_EQ(normalize_tag("# Road map!"), "Roadmap");
  EXPECT_EQ(normalize_tag("a/b_c"), "a/b_c");
  EXPECT_EQ(normalize_tag("##"), std::nullopt);
  EXPECT_EQ(normalize_tag(""), std::nullopt);
}

TEST(Names, NewNoteText) {
  // The fixed time must stay in force during the call below, so that both time stamps can be
  // compared exactly.
  testing_hooks::ScopedClock clock(1740821400);  // 2025-03-01T09:30:00Z
  testing_hooks::ScopedUlids ulids;
  std::string text = new_note_text("# Hello\n");
  auto keys = note::split_frontmatter(text).keys;
  // Stops the test here on a wrong count, because the next lines read entries by index.
  ASSERT_EQ(keys.entries.size(), 3u);
  EXPECT_EQ(keys.entries[0].key.text, "id");
  EXPECT_TRUE(core::is_ulid(keys.entries[0].value.text));
  EXPECT_EQ(note::text_key(keys, "created"), "2025-03-01T09:30:00Z");
  EXPECT_EQ(note::text_key(keys, "updated"), "2025-03-01T09:30:00Z");
  EXPECT_TRUE(text.ends_with("---\n\n# Hello\n"));
}

}  // namespace
}  // namespace qv::ops
