/*
 * Runs the functions that add and remove Quillvane's entries in the settings files of Claude Code,
 * Cursor, Codex and Gemini on files in a temporary folder, and compares the resulting text. The
 * golden tests hand tables of before and after texts to one runner, which repeats each edit to see
 * that it settles. Further tests cover input that must be refused, comments and file modes that
 * must survive, and hook commands, which are started through a real shell to see what the program
 * receives.
 */
#include "agents/harness/hook_entries.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "agents/harness/harness_files.h"
#include "testing/temp_dir.h"

namespace qv::harness {
namespace {

namespace fs = std::filesystem;

const fs::path kProgram = "/opt/q/quillvane";
// The golden texts below spell these commands out again, so a change here needs the same change
// there.
const std::string kStart = "/opt/q/quillvane hook session-start --client claude-code";
const std::string kStop = "/opt/q/quillvane hook stop";

struct Case {
  std::string name;
  std::string before;  // "" for a missing file
  // Must be repeatable: the runner calls it three times on the same file, so it may not depend on
  // state that an earlier call used up.
  std::function<Edit(const fs::path&)> edit;
  std::string after;
};

// Works through a table, with a fresh folder per case so that no file carries over. A failed
// ASSERT leaves this function, so the cases after it in the table don't run.
void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    fs::path file = dir / "conf/settings.json";
    // With an empty `before` nothing here writes into conf, so the edit has to create the folder
    // as well as the file.
    if (!c.before.empty()) dir.write("conf/settings.json", c.before);
    auto r = c.edit(file);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(dir.read("conf/settings.json"), c.after);
    // Run again, the edit leaves the same content; taking our "hooks" out first may move another
    // key into its place (one named key removed), and from then on the file stays byte for byte.
    ASSERT_TRUE(c.edit(file));
    std::string second = dir.read("conf/settings.json");
    // Compared as parsed values because nlohmann::json ignores key order in objects. The new file
    // with hooks, for example, first reads hooks, permissions; the second run takes hooks out and
    // adds it again behind permissions. The third run finds hooks last already, so the bytes can
    // be compared again.
    EXPECT_EQ(nlohmann::json::parse(second), nlohmann::json::parse(c.after));
    ASSERT_TRUE(c.edit(file));
    EXPECT_EQ(dir.read("conf/settings.json"), second);
  }
}

// Connects in two edits of the same file: our handlers are taken out, then written afresh, so one
// registered under an older program path doesn't stay beside the new one. The `false` leaves the
// mcp__quillvane permission where it is.
Edit claude_connect(const fs::path& f, bool hooks) {
  auto removed = edit_json_file(f, [&](Document& d) { remove_our_hooks(d, false); });
  // A refused first edit is handed back as the result, and the second edit isn't tried.
  if (!removed) return removed;
  return edit_claude_settings(f, hooks, kStart, kStop);
}

TEST(HookEntries, ClaudeSettingsGolden) {
  // The Stop group mixes a handler of ours with a foreign one: ours must go, while the group, its
  // matcher and the other handler stay. The SessionStart command merely begins with our name and
  // must not be taken for ours. The permission is already in the list and must not be added twice.
  const std::string ours_and_theirs = R"j({
  "model": "opus",
  "hooks": {
    "Stop": [
      {
        "matcher": "",
        "hooks": [
          {"type": "command", "command": "/old/quillvane hook stop --cortex /x"},
          {"type": "command", "command": "other-tool notify"}
        ]
      }
    ],
    "SessionStart": [{"hooks": [{"type": "command", "command": "quillvane-hook-free run"}]}]
  },
  "permissions": {"allow": ["Bash:ls", "mcp__quillvane"]},
  "env": {"A": "1"}
})j";
  // A file of blanks counts as a new one. In the first removal the keys are hooks, model,
  // permissions, env: env moves into the place of hooks, then permissions, now last, is dropped,
  // which leaves env, model. The empty "Other" list goes with hooks. An allow list goes when
  // taking our permission out empties it, but one that was empty before stays, and so does the
  // same text under "ask" or "x".
  run({
      {"new file, with hooks", "", [](const fs::path& f) { return claude_connect(f, true); },
       R"({
  "hooks": {
    "SessionStart": [
      {
        "hooks": [
          {
            "type": "command",
            "command": "/opt/q/quillvane hook session-start --client claude-code",
            "timeout": 30
          }
        ]
      }
    ],
    "Stop": [
      {
        "hooks": [
          {
            "type": "command",
            "command": "/opt/q/quillvane hook stop",
            "timeout": 10
          }
        ]
      }
    ]
  },
  "permissions": {
    "allow": [
      "mcp__quillvane"
    ]
  }
}
)"},
      {"new file, no hooks", "  \n", [](const fs::path& f) { return claude_connect(f, false); },
       "{\n  \"permissions\": {\n    \"allow\": [\n      \"mcp__quillvane\"\n    ]\n  }\n}\n"},
      {"user keys and foreign hooks kept", ours_and_theirs, [](const fs::path& f) { return claude_connect(f, true); },
       R"({
  "model": "opus",
  "hooks": {
    "Stop": [
      {
        "matcher": "",
        "hooks": [
          {
            "type": "command",
            "command": "other-tool notify"
          }
        ]
      },
      {
        "hooks": [
          {
            "type": "command",
            "command": "/opt/q/quillvane hook stop",
            "timeout": 10
          }
        ]
      }
    ],
    "SessionStart": [
      {
        "hooks": [
          {
            "type": "command",
            "command": "quillvane-hook-free run"
          }
        ]
      },
      {
        "hooks": [
          {
            "type": "command",
            "command": "/opt/q/quillvane hook session-start --client claude-code",
            "timeout": 30
          }
        ]
      }
    ]
  },
  "permissions": {
    "allow": [
      "Bash:ls",
      "mcp__quillvane"
    ]
  },
  "env": {
    "A": "1"
  }
}
)"},
      {"removal with the permission: the last key takes the place of hooks",
       R"({"hooks": {"Stop": [{"hooks": [{"type": "command", "command": "/q/quillvane hook stop"}]}], "Other": []},
 "model": "opus", "permissions": {"allow": ["mcp__quillvane"]}, "env": {"A": "1"}})",
       [](const fs::path& f) { return edit_json_file(f, [](Document& d) { remove_our_hooks(d, true); }); },
       "{\n  \"env\": {\n    \"A\": \"1\"\n  },\n  \"model\": \"opus\"\n}\n"},
      {"removal with the permission keeps what was there before set-up added ours",
       R"({"permissions": {"allow": ["Bash:ls", "mcp__quillvane"], "deny": []}, "x": {"allow": ["mcp__quillvane"]}})",
       [](const fs::path& f) { return edit_json_file(f, [](Document& d) { remove_our_hooks(d, true); }); },
       "{\n  \"permissions\": {\n    \"allow\": [\n      \"Bash:ls\"\n    ],\n    \"deny\": []\n  },\n"
       "  \"x\": {\n    \"allow\": [\n      \"mcp__quillvane\"\n    ]\n  }\n}\n"},
      {"removal with the permission: a list that was already empty stays",
       R"({"permissions": {"allow": [], "ask": ["mcp__quillvane"]}})",
       [](const fs::path& f) { return edit_json_file(f, [](Document& d) { remove_our_hooks(d, true); }); },
       "{\n  \"permissions\": {\n    \"allow\": [],\n    \"ask\": [\n      \"mcp__quillvane\"\n    ]\n  }\n}\n"},
      {"removal with the permission: only ours in another's permissions",
       R"({"permissions": {"allow": ["mcp__quillvane"], "deny": ["Bash:rm"]}})",
       [](const fs::path& f) { return edit_json_file(f, [](Document& d) { remove_our_hooks(d, true); }); },
       "{\n  \"permissions\": {\n    \"deny\": [\n      \"Bash:rm\"\n    ]\n  }\n}\n"},
  });
}

// The other harnesses differ in what an emptied file keeps: Cursor's hooks.json retains version
// and an empty hooks object, while the Codex and Gemini files lose the containers that held
// nothing but our entries.
TEST(HookEntries, OtherHarnessFilesGolden) {
  const std::vector<std::string> args{"mcp", "serve", "--client", "cursor"};
  const std::string cursor_start = "/opt/q/quillvane hook session-start --client cursor";
  // Replacing a server keeps its position, so quillvane stays between a and b. Removing it moves
  // the last key into the gap: quillvane, a, b becomes b, a. In Cursor's hooks.json our old
  // handler is removed and the new one appended, so it ends up behind "other", and the empty stop
  // list disappears.
  run({
      {"cursor mcp.json: other servers kept, ours replaced in place",
       R"({"mcpServers": {"a": {"command": "a"}, "quillvane": {"command": "old"}, "b": {}}, "x": 1})",
       [&](const fs::path& f) { return write_cursor_mcp(f, kProgram, args, {}); },
       R"({
  "mcpServers": {
    "a": {
      "command": "a"
    },
    "quillvane": {
      "command": "/opt/q/quillvane",
      "args": [
        "mcp",
        "serve",
        "--client",
        "cursor"
      ]
    },
    "b": {}
  },
  "x": 1
}
)"},
      {"cursor mcp.json removal: the last server moves into our place",
       R"({"mcpServers": {"quillvane": {}, "a": 1, "b": 2}})", [](const fs::path& f) { return remove_cursor_mcp(f); },
       "{\n  \"mcpServers\": {\n    \"b\": 2,\n    \"a\": 1\n  }\n}\n"},
      {"cursor mcp.json removal of the only server", R"({"k": 0, "mcpServers": {"quillvane": {}}, "z": 1})",
       [](const fs::path& f) { return remove_cursor_mcp(f); }, "{\n  \"k\": 0,\n  \"z\": 1\n}\n"},
      {"cursor hooks.json", R"({"hooks": {"sessionStart": [{"command": "/x/quillvane hook session-start --client cursor"}, {"command": "other"}], "stop": []}})",
       [&](const fs::path& f) { return write_cursor_hooks(f, cursor_start); },
       R"({
  "hooks": {
    "sessionStart": [
      {
        "command": "other"
      },
      {
        "command": "/opt/q/quillvane hook session-start --client cursor"
      }
    ]
  },
  "version": 1
}
)"},
      {"cursor hooks.json removal keeps version and hooks", "{}", [](const fs::path& f) { return remove_cursor_hooks(f); },
       "{\n  \"version\": 1,\n  \"hooks\": {}\n}\n"},
      {"codex hooks.json", "", [](const fs::path& f) {
         // With `false` in place of `true`, as in the next case, the call works as a removal, so
         // the command passed there can be empty.
         return write_codex_hooks(f, true, "/opt/q/quillvane hook session-start --client codex");
       },
       R"({
  "hooks": {
    "SessionStart": [
      {
        "hooks": [
          {
            "type": "command",
            "command": "/opt/q/quillvane hook session-start --client codex"
          }
        ]
      }
    ]
  }
}
)"},
      {"codex hooks.json, hooks not wanted", R"({"hooks": {"SessionStart": [{"hooks": [{"type": "command", "command": "/q/quillvane hook session-start --client codex"}]}]}, "v": 2})",
       [](const fs::path& f) { return write_codex_hooks(f, false, ""); }, "{\n  \"v\": 2\n}\n"},
      {"gemini settings.json: user settings kept, an old stop group of ours removed, the folders passed on",
       R"({"theme": "dark", "hooks": {"Stop": [{"hooks": [{"command": "/q/quillvane hook stop"}]}]}})",
       [](const fs::path& f) {
         // The folders passed here must land in the "env" of the server entry. The old Stop
         // handler in the input has no "type", so it has to be recognised by its command alone.
         return write_gemini_settings(f, kProgram, {"mcp", "serve", "--client", "gemini"},
                                      {{"QUILLVANE_CONFIG_DIR", "/cfg"}}, true,
                                      "/opt/q/quillvane hook session-start --client gemini");
       },
       R"({
  "theme": "dark",
  "mcpServers": {
    "quillvane": {
      "command": "/opt/q/quillvane",
      "args": [
        "mcp",
        "serve",
        "--client",
        "gemini"
      ],
      "env": {
        "QUILLVANE_CONFIG_DIR": "/cfg"
      }
    }
  },
  "hooks": {
    "SessionStart": [
      {
        "hooks": [
          {
            "type": "command",
            "name": "quillvane-briefing",
            "command": "/opt/q/quillvane hook session-start --client gemini",
            "timeout": 30000
          }
        ]
      }
    ]
  }
}
)"},
      {"gemini removal leaves the user's content", R"({"theme": "dark", "mcpServers": {"quillvane": {}}, "hooks": {"SessionStart": [{"hooks": [{"command": "/q/quillvane hook session-start --client gemini"}]}]}})",
       [](const fs::path& f) { return remove_gemini_entries(f); }, "{\n  \"theme\": \"dark\"\n}\n"},
  });
}

TEST(HookEntries, UnparsableFilesAreLeftByteForByte) {
  testing::TempDir dir;
  // The array and the bare string are valid JSON but not objects, and are refused with the same
  // message as the trailing comma, the byte order mark, the comment and the text after the closing
  // brace.
  const std::string texts[] = {"[1, 2]", "{\"a\": 1,}", "\xEF\xBB\xBF{}", "{// note\n}", "\"text\"", "{\"a\": 1} x"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    dir.write("hooks.json", text);
    fs::path file = dir / "hooks.json";
    // The text is written once for the three edits, since each must leave it untouched for the
    // next. They cover adding and removing, and none may take the file for an empty one and write
    // over it.
    for (auto edit : {std::function<Edit()>([&] { return write_codex_hooks(file, true, "q hook x"); }),
                      std::function<Edit()>([&] { return remove_cursor_mcp(file); }),
                      std::function<Edit()>([&] { return edit_claude_settings(file, true, "a", "b"); })}) {
      auto r = edit();
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, file.string() + " isn't valid JSON; fix it and run setup again");
      EXPECT_EQ(dir.read("hooks.json"), text);
    }
  }
}

// Gemini CLI reads comments in its settings.json and keeps them when it writes the file: set-up
// edits the text in place, and taking our entries out again gives back the file as it was.
TEST(HookEntries, GeminiSettingsKeepTheirComments) {
  testing::TempDir dir;
  // Holds traps for a scanner that edits text in place: a comment containing what looks like a key
  // and braces, and a string containing what looks like a comment.
  const std::string theirs =
      "{\n  // the user's theme\n  \"theme\": \"dark\", /* \"not\": {a key} */\n  \"mcpServers\": {\n"
      "    // their server\n    \"other\": {\"command\": \"x // y\"}\n  }\n}\n";
  dir.write("settings.json", theirs);
  const fs::path file = dir / "settings.json";
  // The new server goes in behind "other", which gains a comma but stays on its one line, and
  // hooks is added as the last key. Text that isn't ours is not laid out again.
  ASSERT_TRUE(write_gemini_settings(file, kProgram, {"mcp"}, {{"QUILLVANE_CONFIG_DIR", "/c"}}, true, "/q/quillvane hook x"));
  EXPECT_EQ(dir.read("settings.json"), R"({
  // the user's theme
  "theme": "dark", /* "not": {a key} */
  "mcpServers": {
    // their server
    "other": {"command": "x // y"},
    "quillvane": {
      "command": "/opt/q/quillvane",
      "args": [
        "mcp"
      ],
      "env": {
        "QUILLVANE_CONFIG_DIR": "/c"
      }
    }
  },
  "hooks": {
    "SessionStart": [
      {
        "hooks": [
          {
            "type": "command",
            "name": "quillvane-briefing",
            "command": "/q/quillvane hook x",
            "timeout": 30000
          }
        ]
      }
    ]
  }
}
)");
  // Here hooks held only our entry and goes completely, while mcpServers stays for the other
  // server. The commas added before have to go too, or the comparison with the first text fails.
  ASSERT_TRUE(remove_gemini_entries(file));
  EXPECT_EQ(dir.read("settings.json"), theirs);

  // Accepting comments has a limit: one that is never closed makes the file unreadable, and the
  // edit is refused like other broken JSON.
  dir.write("settings.json", "{\"a\": 1 /* never closed\n}");
  auto refused = remove_gemini_entries(file);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, file.string() + " isn't valid JSON; fix it and run setup again");
}

TEST(HookEntries, RewrittenFilesKeepTheirMode) {
  testing::TempDir dir;
  // The file holds another server's key, so a rewrite must not open it to other users. A file
  // created anew would take its mode from the umask, for example 0644 under 022, instead of
  // keeping 0600.
  dir.write("settings.json", R"({"mcpServers": {"other": {"env": {"KEY": "secret"}}}})");
  ::chmod((dir / "settings.json").c_str(), 0600);
  ASSERT_TRUE(write_gemini_settings(dir / "settings.json", kProgram, {"mcp"}, {}, true, "q hook x"));
  struct stat st{};
  ASSERT_EQ(::stat((dir / "settings.json").c_str(), &st), 0);
  // st_mode also carries the file type, so the mask keeps just the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Each hook command runs exactly the program, with the folders set-up registered (if any) set for
// it, whatever the shell could read into their names.
TEST(HookEntries, HookCommandsStartExactlyTheProgram) {
  testing::TempDir dir;
  struct QuotingCase {
    std::string folder;
    std::string quoted;  // the command path as written, "" when it stays unquoted
  };
  // The first folder shows characters that need no quoting; the others contain one the shell would
  // act on. If `$(touch pwned)` were ever expanded, it would leave a file called pwned in the
  // folder the command runs from, which the end of the loop looks for.
  const QuotingCase cases[] = {
      {"plain-dir_1.0:~", ""},
      {"with space", "'"},
      {"$(touch pwned)", "'"},
      {"back`tick`", "'"},
      {"quo'te", "'"},
      {"back\\slash", "'"},
      {"dollar$HOME\"dq\"", "'"},
  };
  // Runs `command` as a harness does (`sh -c`, from the test's folder); what the program saw.
  auto run = [&](const std::string& command) {
    fs::path out = dir / "out.txt";
    // Without this, a command that never starts the program would be judged by the output of the
    // run before it.
    fs::remove(out);
    // The outer shell changes folder and sets QV_OUT, then gives the command to an inner `sh -c`
    // as one single-quoted word, so only the inner shell interprets it. The path of the temporary
    // folder goes between single quotes as it is and may not contain one itself.
    std::string shell = "cd '" + dir.path().string() + "' && QV_OUT='" + out.string() + "' sh -c " +
                        "'" + [&] {
                          std::string q;
                          // A single quote can't be escaped inside single quotes, so it becomes
                          // '\'' : close, an escaped quote, open again. For example a'b turns into
                          // a'\''b.
                          for (char ch : command) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
                          return q;
                        }() + "'";
    EXPECT_EQ(std::system(shell.c_str()), 0) << command;
    return fs::exists(out) ? dir.read("out.txt") : std::string();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    fs::path program = dir / c.folder / "quillvane";
    fs::create_directories(program.parent_path());
    // The fake program records what it was started as and with, and the folders it was given.
    dir.write(fs::relative(program, dir.path()),
              "#!/bin/sh\nprintf '%s|%s|%s|%s' \"$0\" \"$*\" \"${QUILLVANE_CONFIG_DIR-unset}\" "
              "\"${QUILLVANE_DATA_DIR-unset}\" > \"$QV_OUT\"\n");
    ::chmod(program.c_str(), 0755);
    std::string command = session_start_command(program, {}, "codex");
    if (c.quoted.empty()) {
      EXPECT_EQ(command, program.string() + " hook session-start --client codex");
    } else {
      // Without folders to set, the command begins with the program path, so a quoted path shows
      // as a leading quote.
      EXPECT_TRUE(command.starts_with("'"));
    }
    // The fake program prints "unset" for a variable that doesn't exist, not for an empty one. The
    // child inherits the environment of the test, so neither folder variable may be set where the
    // tests run.
    EXPECT_EQ(run(command), program.string() + "|hook session-start --client codex|unset|unset");
    // The space in "con fig" makes the value need quoting even in the row whose program path needs
    // none.
    const EnvVars env = {{"QUILLVANE_CONFIG_DIR", (dir / c.folder / "con fig").string()},
                         {"QUILLVANE_DATA_DIR", (dir / c.folder / "data").string()}};
    const std::string folders = "|" + env[0].second + "|" + env[1].second;
    EXPECT_EQ(run(session_start_command(program, env, "gemini")),
              program.string() + "|hook session-start --client gemini" + folders);
    const std::string stop = stop_command(program, env);
    // Removal finds handlers by their command, so the form with variables and quotes in front must
    // still be recognised, or it would stay behind in the settings file.
    EXPECT_TRUE(is_our_handler(json::Value{{"command", stop}})) << stop;
    EXPECT_EQ(run(stop), program.string() + "|hook stop" + folders);
    EXPECT_FALSE(fs::exists(dir / "pwned"));
  }
  // An empty path stays empty and doesn't become a pair of quotes.
  EXPECT_EQ(command_path(""), "");
}

}  // namespace
}  // namespace qv::harness
