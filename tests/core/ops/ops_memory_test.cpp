/*
 * Writes memory notes and appends to them as an agent, then checks the resulting files down to the
 * byte. A write cleans the input, picks a free file name and builds frontmatter, heading and body;
 * an append keeps the existing text and adds a dated entry. The fixture fixes the clock, and tests
 * that write files by hand call sync before looking those notes up by id. Refusals are compared by
 * message or kind.
 */
#include "core/ops/ops_memory.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/ulid.h"
#include "core/index/cortex_fixture.h"
#include "core/index/lookups.h"
#include "core/index/sync.h"
#include "core/note/note_meta.h"

namespace qv {
namespace {

class Memories : public index::testing::CortexFixture {
 protected:
  testing_hooks::ScopedClock clock_{1740821400};  // 2025-03-01T09:30:00Z
  testing_hooks::ScopedUlids ulids_;
  Actor agent_ = Actor::agent("claude");

  std::string read(std::string_view rel) { return dir_.read(std::filesystem::path("cortex") / rel); }
  std::string id_of(std::string_view rel) { return note_view(*cortex_, rel).value().id; }
};

TEST_F(Memories, WritesTheFileLineByLine) {
  // The input is untidy on purpose. Tag "#a b" becomes "ab", "x:y" becomes "xy" and the blank one
  // is dropped; links and content are trimmed, and importance 9 is lowered to 5.
  NewMemory m{.content = "  The deploy needs a manual approval.\nThen it runs.  \n",
              .title = "Deploy steps",
              .kind = "howto",
              .tags = {"#a b", "  ", "x:y"},
              .links = {" Release plan ", "CI"},
              .importance = 9};
  auto s = write_memory(*cortex_, agent_, m);
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->path, "memory/Deploy steps.md");
  EXPECT_EQ(s->title, "Deploy steps");
  EXPECT_EQ(s->folder, Folder::memory);
  std::string text = read("memory/Deploy steps.md");
  // The exact text also fixes the key order and puts the links in a "Related" line after the body.
  EXPECT_EQ(text, "---\nid: " + s->id +
                      "\ncreated: 2025-03-01T09:30:00Z\nupdated: 2025-03-01T09:30:00Z\nsource: agent:claude\n"
                      "kind: howto\nimportance: 5\ntags: [ab, xy]\n---\n\n# Deploy steps\n\n"
                      "The deploy needs a manual approval.\nThen it runs.\n\nRelated: [[Release plan]], [[CI]]\n");
}

TEST_F(Memories, NamesFromContentWithFreeSuffixes) {
  NewMemory m{.content = "## Deploy steps\nbody"};
  // With no title, the first content line is used, without its heading marks.
  EXPECT_EQ(write_memory(*cortex_, agent_, m)->path, "memory/Deploy steps.md");
  auto second = write_memory(*cortex_, agent_, m);
  EXPECT_EQ(second->path, "memory/Deploy steps (1).md");
  // The number goes into the heading too, so heading and file name stay the same.
  EXPECT_NE(read("memory/Deploy steps (1).md").find("\n# Deploy steps (1)\n"), std::string::npos);
  // A name differing only in letter case is taken too: links could not tell the two apart.
  write("memory/release notes.md", "x");
  EXPECT_EQ(write_memory(*cortex_, agent_, {.content = "x", .title = "Release Notes"})->path,
            "memory/Release Notes (1).md");
}

TEST_F(Memories, OptionalKeysAndFolders) {
  // This covers the limits of the optional fields: nine title words are cut to six, "##" leaves no
  // tag and so no tags line, an empty kind is left out, importance 0 is raised to 1, and the
  // subfolder is lowercased with a hyphen for the space.
  auto s = write_memory(*cortex_, agent_,
                        {.content = "c", .title = "one two three four five six seven eight nine", .kind = "",
                         .tags = {"##"}, .importance = 0, .subfolder = "Client Work"});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->path, "memory/client-work/one two three four five six.md");
  std::string text = read(s->path);
  EXPECT_EQ(text.find("kind:"), std::string::npos);
  EXPECT_EQ(text.find("tags:"), std::string::npos);
  EXPECT_NE(text.find("importance: 1\n"), std::string::npos);
  // YAML would read 2024 and 1e3 as numbers, so these tags are quoted, while v2 needs no quotes.
  auto numeric = write_memory(*cortex_, agent_, {.content = "e", .title = "Numeric", .tags = {"2024", "v2", "1e3"}});
  EXPECT_NE(read(numeric->path).find("tags: [\"2024\", v2, \"1e3\"]\n"), std::string::npos);
  // Reading the note back has to give the same strings, which is what the quoting is for.
  EXPECT_EQ(note::read_frontmatter(read(numeric->path), "").tags, (std::vector<std::string>{"2024", "v2", "1e3"}));
  // Leaving importance unset omits the key, whereas an explicit 0 above is stored as 1.
  auto plain = write_memory(*cortex_, agent_, {.content = "d", .title = "Plain"});
  EXPECT_EQ(read(plain->path).find("importance"), std::string::npos);
}

TEST_F(Memories, Refusals) {
  // The content is empty too, so the access message shows which check comes first.
  auto human = write_memory(*cortex_, Actor::human(), {.content = ""});
  EXPECT_EQ(human.error().message(), "access denied: memory/ is managed by your agents; ask an agent to change it");
  EXPECT_EQ(write_memory(*cortex_, agent_, {.content = " \n\t "}).error().message(), "invalid input: content is empty");
}

TEST_F(Memories, AppendsDatedEntries) {
  // The note holds an unknown key and lacks a final newline; the append has to cope with both.
  write("memory/Log.md", "---\nid: L1\nupdated: old\nx: kept\n---\n# Log\nno final newline");
  ASSERT_TRUE(qv::sync(*cortex_));
  clock_.set(core::TimePoint(std::chrono::seconds(1740825000)));  // 10:30:00Z
  auto s = append_to_note(*cortex_, agent_, "L1", "  found it  ");
  ASSERT_TRUE(s) << s.error().message();
  // The missing newline is supplied before the blank line and the dated heading. `updated` is
  // replaced where it stands, and key x keeps its value and place.
  EXPECT_EQ(read("memory/Log.md"),
            "---\nid: L1\nupdated: 2025-03-01T10:30:00Z\nx: kept\n---\n# Log\nno final newline\n"
            "\n### 2025-03-01T10:30:00Z \u00b7 agent:claude\n\nfound it\n");
  EXPECT_EQ(s->updated, "2025-03-01T10:30:00Z");
}

TEST_F(Memories, AppendRefusals) {
  write("facts/0001 F.md", "---\nid: F1\n---\n# F\n");
  write("notes/U.md", "---\nid: U1\n---\n# U\n");
  write("memory/M.md", "---\nid: M1\n---\n# M\n");
  ASSERT_TRUE(qv::sync(*cortex_));
  // Agents manage facts/, yet an append there is refused as bad input, not as lack of access:
  // facts are changed by superseding them.
  EXPECT_EQ(append_to_note(*cortex_, agent_, "F1", "x").error().message(),
            "invalid input: facts/0001 F.md is in facts/, which is never appended to: supersede it instead");
  // Reading and writing are separate rights: an agent can find this note but not append to it.
  EXPECT_EQ(append_to_note(*cortex_, agent_, "notes/U.md", "x").error().message(),
            "access denied: notes/U.md is one of the user's own notes; agents can read it but not change it");
  EXPECT_EQ(append_to_note(*cortex_, Actor::human(), "M1", "x").error().kind(), CoreError::Kind::AccessDenied);
  EXPECT_EQ(append_to_note(*cortex_, agent_, "nope", "x").error().kind(), CoreError::Kind::NotFound);
}

TEST(WikilinkList, TrimsAndKeepsBlanks) {
  // The helper trims each entry but drops none, so an empty one becomes "[[]]" and the list keeps
  // its length.
  EXPECT_EQ(ops::wikilink_list({" a ", "", "b c"}), (std::vector<std::string>{"[[a]]", "[[]]", "[[b c]]"}));
}

}  // namespace
}  // namespace qv
