/*
 * Checks the text an agent is given at session start, from the Markdown built out of note lists,
 * through the output shape per client, to the result of opening a cortex folder. Notes are built
 * in memory for the first part, while the last part uses real folders, including one that can't be
 * created.
 */
#include "agents/hooks/briefing.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace qv::hook {
namespace {

namespace fs = std::filesystem;

NoteSummary note(std::string title, std::string path, std::optional<std::string> kind = std::nullopt,
                 std::optional<std::string> updated = std::nullopt) {
  NoteSummary n;
  n.title = std::move(title);
  n.path = std::move(path);
  n.kind = std::move(kind);
  n.updated = std::move(updated);
  return n;
}

TEST(Briefing, Markdown) {
  Briefing empty;
  std::string header = briefing_markdown(empty);
  ASSERT_TRUE(header.ends_with("\n\nThe cortex has no memories yet.\n"));
  // The text taken off starts with one of the two line ends, so the fixed introduction is 516
  // bytes including its own line end. A change to its wording must also change the offset used
  // below.
  EXPECT_EQ(header.size() - std::string("\nThe cortex has no memories yet.\n").size(), 516u);

  Briefing b;
  b.facts.push_back(note("Line\tone\nbreak", "facts/a.md"));
  b.recent_memories.push_back(note("M", "memory/m.md", "insight", "2025-03-04T10:11:12Z"));
  b.recent_memories.push_back(note("N", "memory/n.md", std::nullopt, "2025-03-05T00:00:00Z"));
  b.facts_due.push_back(note("Due", "facts/d.md"));
  b.tags.push_back({"rust", 3});
  // One character over the limit of 60: it is cut to 59 and an ellipsis.
  b.tags.push_back({std::string(61, 't'), 1});
  std::string md = briefing_markdown(b);
  EXPECT_EQ(md.substr(516),
            "\n## Current facts\n- Line one break (facts/a.md)\n"
            "\n## Recent memories\n- M (memory/m.md, insight, 2025-03-04)\n- N (memory/n.md, 2025-03-05)\n"
            "\n## Facts due for a recheck (check each against its source, then revalidate_fact)\n- Due (facts/d.md)\n"
            "\n## Tags\nPass one to search_memory as tags to search only the notes carrying it: #rust (3), #" +
                std::string(59, 't') + "… (1)\n");
  EXPECT_EQ(one_line(std::string(240, 'x'), 240), std::string(240, 'x'));
  // The limit counts characters, not bytes: 239 plus the ellipsis makes 240, although the ellipsis
  // takes three bytes in UTF-8.
  EXPECT_EQ(one_line(std::string(241, 'x'), 240), std::string(239, 'x') + "…");
}

TEST(Briefing, ShapesAndNotes) {
  EXPECT_EQ(session_start_output("gemini", "a\nb"),
            R"({"hookSpecificOutput":{"hookEventName":"SessionStart","additionalContext":"a\nb"}})");
  EXPECT_EQ(session_start_output("cursor", "a\nb"), R"({"additional_context":"a\nb"})");
  // Client names match by exact case, so "Cursor" gets the plain text like a client without a
  // shape of its own.
  EXPECT_EQ(session_start_output("Cursor", "a\nb"), "a\nb");
  EXPECT_EQ(session_start_output("codex", "a\nb"), "a\nb");

  EXPECT_EQ(open_briefing(std::optional<fs::path>()), std::nullopt);
  // The message reaches the agent, but the detail "cause" doesn't.
  EXPECT_EQ(open_briefing(std::unexpected(Failure{"no cortex for agents yet", {"cause"}})),
            "Quillvane: no cortex for agents yet. Tell the user if they ask about memory.");
  testing::TempDir dir;
  auto made = open_briefing(std::optional<fs::path>(dir / "new"));
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->ends_with("The cortex has no memories yet.\n"));
  EXPECT_TRUE(fs::is_directory(dir / "new/.quillvane"));
  dir.write("file", "x");
  // A folder can't be made beneath a regular file. The failure still comes back as text, so the
  // result holds a value.
  auto blocked = open_briefing(std::optional<fs::path>(dir / "file/sub"));
  ASSERT_TRUE(blocked);
  EXPECT_TRUE(blocked->starts_with("Quillvane: couldn't open the cortex at " + (dir / "file/sub").string() + ": "));
}

}  // namespace
}  // namespace qv::hook
