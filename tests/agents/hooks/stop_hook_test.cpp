/*
 * Exercises the stop hook at two levels: counting edit tool calls in transcript lines, and full
 * runs of stop_hook inside a temporary folder. The fixture hands the hook a config folder, a state
 * folder and a callback that yields the input JSON, which in turn names the transcript a test has
 * just written. Runs within one test share the state folder, so their order matters: what a
 * blocking run stores decides how much of the transcript a later run counts.
 */
#include "agents/hooks/stop_hook.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/temp_dir.h"

namespace qv::hook {
namespace {

namespace fs = std::filesystem;

// Puts one tool_use block per name into a single assistant line, so {"Edit", "Write"} gives two
// calls in one line. Names are inserted unescaped and must hold no quote or backslash. The line
// break is added later, by transcript().
std::string tool_line(const std::vector<std::string>& tools) {
  std::string content;
  for (const auto& t : tools) {
    if (!content.empty()) content += ",";
    content += R"({"type":"tool_use","name":")" + t + R"(","input":{}})";
  }
  return R"({"type":"assistant","message":{"role":"assistant","content":[)" + content + "]}}";
}

TEST(StopHook, CountsEditsSinceTheLastSave) {
  const std::string save = "mcp__quillvane__write_memory";
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    // Index of the first line to count. With start 2, a line of two edits and the save after it
    // are skipped, and the one edit at index 2 gives 1.
    std::size_t start;
    std::size_t want;
  };
  const std::vector<Case> cases = {
      {"three edits", {tool_line({"Edit"}), tool_line({"Write"}), tool_line({"MultiEdit"})}, 0, 3},
      {"two edits, a save, one edit", {tool_line({"Edit", "Edit"}), tool_line({save}), tool_line({"NotebookEdit"})}, 0, 1},
      {"edit, save, edit in one line", {tool_line({"Edit", save, "Edit"})}, 0, 1},
      {"lines before the start", {tool_line({"Edit", "Edit"}), tool_line({save}), tool_line({"Edit"})}, 2, 1},
      {"start at the end", {tool_line({"Edit"})}, 1, 0},
      {"not JSON, content a string",
       {"\"tool_use\" {", R"({"message":{"content":"\"tool_use\""}})", tool_line({"Edit"})}, 0, 1},
      {"reading tools, other servers and case",
       {tool_line({"Edit", "mcp__quillvane__search_memory", "mcp__other__write_memory", "edit"})}, 0, 1},
      {"every save tool resets",
       {tool_line({"Edit", "mcp__quillvane__add_fact", "Edit", "mcp__quillvane__retire_fact", "Edit",
                   "mcp__quillvane__append_to_note", "Edit", "mcp__quillvane__record_decision", "Edit",
                   "mcp__quillvane__revalidate_fact", "Edit", "mcp__quillvane__deprecate_decision"})},
       0, 0},
  };
  // Calls count in order even within one line: Edit, save, Edit goes 1, 0, 1. Names must match
  // exactly, so "edit" in lower case and write_memory of another server change nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string_view> views(c.lines.begin(), c.lines.end());
    EXPECT_EQ(edits_since_last_save(views, c.start), c.want);
  }
  // The carriage return goes with its line break, and a final line break adds no empty line. An
  // empty line in the middle stays, which keeps the indexes of the lines after it.
  EXPECT_EQ(split_lines("a\r\nb\n"), (std::vector<std::string_view>{"a", "b"}));
  EXPECT_EQ(split_lines("a\n\nb"), (std::vector<std::string_view>{"a", "", "b"}));
}

class StopHookRun : public ::testing::Test {
 protected:
  std::expected<std::optional<std::string>, Failure> stop(const std::string& input) {
    return stop_hook(dir_ / "config", dir_ / "state/hooks", [&]() -> std::expected<std::string, std::string> {
      // Records that the hook asked for its input, so a test can tell a run that stopped before
      // reading.
      read_ = true;
      return input;
    });
  }
  std::string input(const std::string& session, bool active = false) {
    // The flag is written as a bare JSON boolean, which matters because the hook treats the string
    // "true" differently.
    return R"({"session_id":")" + session + R"(","transcript_path":")" + (dir_ / "t.jsonl").string() +
           R"(","stop_hook_active":)" + (active ? "true" : "false") + "}";
  }
  void transcript(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    dir_.write("t.jsonl", text);
  }

  testing::TempDir dir_;
  bool read_ = false;
};

TEST_F(StopHookRun, BlocksAfterThreeEditsOnceThenAgainAfterThreeMore) {
  // The reminder is pasted in unescaped, so this comparison holds only while its text needs no
  // JSON escaping.
  const std::string block = std::string(R"({"decision":"block","reason":")") + std::string(kSaveReminder) + "\"}";
  transcript({tool_line({"Edit"}), tool_line({"Edit"})});
  // The star unwraps the expected value: nullopt means the run succeeded and had nothing to say.
  EXPECT_EQ(*stop(input("s-1")), std::nullopt);
  // Two edits stay below the threshold, and such a run does not even create the state folder.
  EXPECT_FALSE(fs::exists(dir_ / "state/hooks"));

  transcript({tool_line({"Edit"}), tool_line({"Edit"}), tool_line({"Write"})});
  EXPECT_EQ(*stop(input("s-1")), block);
  fs::path state = dir_ / "state/hooks" / state_file_name("s-1");
  // The three lines have indexes 0 to 2, so a start of 3 lies just past them. The path is made
  // relative because the temporary folder's reader takes names below its root.
  EXPECT_EQ(dir_.read(fs::relative(state, dir_.path())), "3");
  struct stat st{};
  ASSERT_EQ(::stat((dir_ / "state/hooks").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_EQ(*stop(input("s-1")), std::nullopt);  // the rerun sees no new lines
  EXPECT_EQ(*stop(input("s-1", true)), std::nullopt);

  // A save resets the count: two edits after it are not enough, a third is.
  transcript({tool_line({"Edit"}), tool_line({"Edit"}), tool_line({"Write"}), tool_line({"Edit"}),
              tool_line({"mcp__quillvane__write_memory"}), tool_line({"Edit", "Edit"})});
  EXPECT_EQ(*stop(input("s-1")), std::nullopt);
  transcript({tool_line({"Edit"}), tool_line({"Edit"}), tool_line({"Write"}), tool_line({"Edit"}),
              tool_line({"mcp__quillvane__write_memory"}), tool_line({"Edit", "Edit"}), tool_line({"Edit"})});
  // The save clears the earlier edits; two in one line and one in the next then make 3.
  EXPECT_EQ(*stop(input("s-1")), block);

  // Another session has a state file of its own, even when its id reads alike once cleaned.
  EXPECT_NE(state_file_name("a/b c:1"), state_file_name("abc1"));
}

TEST_F(StopHookRun, SilentCasesAndAgentsOff) {
  // Three edits would be enough to block, so the silence below comes from the input or the config
  // and not from a low count.
  transcript({tool_line({"Edit", "Edit", "Edit"})});
  EXPECT_EQ(*stop("not json"), std::nullopt);
  EXPECT_EQ(*stop(""), std::nullopt);
  EXPECT_EQ(*stop(R"({"session_id":1,"transcript_path":"/x"})"), std::nullopt);
  EXPECT_EQ(*stop(R"({"session_id":"s","transcript_path":"/nowhere"})"), std::nullopt);
  std::string active_text = input("s-2");
  active_text.replace(active_text.find("false"), 5, "\"true\"");
  EXPECT_NE(*stop(active_text), std::nullopt);  // a string is not the boolean true

  dir_.write("config/agents.json", R"({"version":1,"enabled":false,"cortex":null})");
  // The runs above have set the flag, so it must be cleared before it can show that a switched-off
  // hook never asks for input.
  read_ = false;
  EXPECT_EQ(*stop(input("s-3")), std::nullopt);
  EXPECT_FALSE(read_);
}

TEST_F(StopHookRun, RefusesAStateFolderThatIsNotAFolderOfOurs) {
  transcript({tool_line({"Edit", "Edit", "Edit"})});
  fs::create_directories(dir_ / "state");
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "state/hooks");
  // Three edits are needed to get this far, since a run below the threshold leaves the state
  // folder alone.
  auto r = stop(input("s-4"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, (dir_ / "state/hooks").string() + " is not a folder of this user; remove it and try again");
  // Nothing was written through the link into its target.
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
}

}  // namespace
}  // namespace qv::hook
