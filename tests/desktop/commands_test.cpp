// Every command of the desktop command layer invoked by name with JSON arguments, as the page
// invokes them, against a real host on a temporary cortex.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/clock.h"
#include "base/hash.h"
#include "mcp/json_writer.h"
#include "desktop/command_table.h"
#include "desktop/support/command_env.h"

namespace qv::desktop {
namespace {

namespace fs = std::filesystem;
using testing::CommandEnv;

// Reads bytes unchanged; a file that cannot be opened gives an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes the missing parent folders and replaces what the file held. It goes straight to the disk
// and not through a command, so it also plays the part of another program writing into the cortex.
// The stream is a temporary, closed at the end of the statement, so the text is written out when
// the function returns.
void write_file(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The value of a JSON reply. Any other reply is recorded as a failure with its body; a body that
// does not parse gives a null value, so the test goes on and reports its later checks too.
json::Value ok(const Reply& r) {
  EXPECT_EQ(r.kind, Reply::Kind::json) << r.body;
  auto v = json::parse(r.body);
  EXPECT_TRUE(v) << r.body;
  return v ? *v : json::Value();
}

Reply error(const std::string& sentence) { return Reply::error(sentence); }

// Text as a quoted and escaped JSON string, for splicing paths and contents into arguments or
// expected replies.
std::string js(std::string_view s) { return json::write_compact(json::Value(std::string(s))); }

class Commands : public ::testing::Test {
 protected:
  CommandEnv& env = CommandEnv::get();
  Reply call(const std::string& command, const std::string& args = "") { return env.call(command, args); }
};

TEST_F(Commands, CortexInfoDescribesTheOpenCortex) {
  // The reply is compared as text, so the order of the keys counts as well as their values.
  EXPECT_EQ(call("cortex_info"),
            Reply::json_text("{\"root\":" + js(env.cortex().string()) + ",\"today\":\"" + core::today() +
                             "\",\"missing\":null,\"missing_error\":null,\"agents_repaired\":false}"));
  EXPECT_EQ(env.cortex(), env.root() / "Cortex");  // the default cortex, made at start-up
}

// The steps build on one another: each works on the path where the step before left the note, from
// Projects/Plan.md by way of Archive and Old into the trash.
TEST_F(Commands, NotesAndFoldersGoThroughTheHost) {
  EXPECT_EQ(call("create_folder", R"({"path":"Projects"})"), Reply::json_text("\"Projects\""));
  EXPECT_EQ(call("create_note", R"({"dir":"Projects","title":"Plan","body":"Hello there\n"})"),
            Reply::json_text("\"Projects/Plan.md\""));
  auto view = ok(call("read_note", R"({"path":"Projects/Plan.md"})"));
  std::string content = view["content"].get<std::string>();
  // Compared with the file and not with the body passed in, because the view has to give the
  // file's full text; the hash used as `base` below is taken over exactly that text.
  EXPECT_EQ(content, read_file(env.cortex() / "Projects/Plan.md"));
  EXPECT_EQ(view["summary"]["path"], "Projects/Plan.md");
  EXPECT_EQ(view["summary"]["folder"], "user");
  EXPECT_EQ(view["writable"], true);
  std::vector<std::string> keys;
  // Collected in the order of the reply, so the comparison checks the order of the fields too.
  for (const auto& [k, v] : view.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"summary", "content", "writable", "tags", "backlinks", "outgoing"}));

  // Saving with the hash of the text the edit began from; a stale base leaves the file alone.
  std::string base = core::sha256_hex(content);
  std::string edited = content + "More.\n";
  // The base is the hash of what is on disk at this moment, so the save goes through.
  EXPECT_EQ(call("save_note", "{\"path\":\"Projects/Plan.md\",\"content\":" + js(edited) + ",\"base\":\"" + base + "\"}"),
            Reply::json_text("\"saved\""));
  // The same base again, but the save above has changed the file, so it no longer matches and
  // "stale" is not written.
  EXPECT_EQ(call("save_note", "{\"path\":\"Projects/Plan.md\",\"content\":\"stale\",\"base\":\"" + base + "\"}"),
            Reply::json_text("\"changed_on_disk\""));
  EXPECT_EQ(read_file(env.cortex() / "Projects/Plan.md"), edited);
  // With a null base the save is accepted without a hash to compare.
  EXPECT_EQ(call("save_note", "{\"path\":\"Projects/Plan.md\",\"content\":" + js(edited) + ",\"base\":null}"),
            Reply::json_text("\"saved\""));

  auto moved = ok(call("rename_note", R"({"path":"Projects/Plan.md","title":"Plan B"})"));
  EXPECT_EQ(moved["path"], "Projects/Plan B.md");
  EXPECT_EQ(moved["updated"], json::Value::array());
  ASSERT_TRUE(moved["undo"].is_number_unsigned());
  // The id from the rename takes the note back to its old path. The undo's own reply has a null
  // `undo`: it offers no further step back.
  auto undone = ok(call("undo_move", "{\"id\":" + std::to_string(moved["undo"].get<std::uint64_t>()) + "}"));
  EXPECT_EQ(undone["path"], "Projects/Plan.md");
  EXPECT_EQ(undone["undo"], nullptr);
  EXPECT_TRUE(fs::exists(env.cortex() / "Projects/Plan.md"));

  EXPECT_EQ(call("create_folder", R"({"path":"Archive"})"), Reply::json_text("\"Archive\""));
  EXPECT_EQ(ok(call("move_path", R"({"path":"Projects/Plan.md","to":"Archive"})"))["path"], "Archive/Plan.md");
  EXPECT_EQ(ok(call("rename_folder", R"({"path":"Archive","name":"Old"})"))["path"], "Old");
  // Written straight to the disk, then renamed from its heading: "# Fresh Title" turns untitled.md
  // into "Fresh Title.md".
  write_file(env.cortex() / "Old/untitled.md", "# Fresh Title\n");
  EXPECT_EQ(ok(call("rename_to_title", R"({"path":"Old/untitled.md"})"))["path"], "Old/Fresh Title.md");

  auto tree = ok(call("tree"));
  ASSERT_TRUE(tree.is_array());
  bool found = false;
  for (const auto& e : tree) {
    if (e["path"] == "Old") {
      found = true;
      // The two children are Plan.md, moved here with the folder, and Fresh Title.md. A note has
      // an empty list of children, not a null one.
      EXPECT_EQ(e["children"].size(), 2u);
      EXPECT_EQ(e["children"][0]["children"], json::Value::array());
    }
  }
  EXPECT_TRUE(found) << tree.dump();

  // The trash.
  EXPECT_EQ(call("delete_note", R"({"path":"Old/Plan.md"})"), Reply::json_text("\".trash/Old/Plan.md\""));
  auto trash = ok(call("trash_list"));
  ASSERT_EQ(trash.size(), 1u) << trash.dump();
  EXPECT_EQ(trash[0]["original"], "Old/Plan.md");
  EXPECT_TRUE(trash[0]["deleted"].is_number_integer() || trash[0]["deleted"].is_number_unsigned());
  // The note returns to the place it was deleted from, so the folder deleted next holds both notes
  // again.
  EXPECT_EQ(call("trash_restore", R"({"path":".trash/Old/Plan.md"})"), Reply::json_text("\"Old/Plan.md\""));
  EXPECT_EQ(call("delete_folder", R"({"path":"Old"})"), Reply::json_text("\".trash/Old\""));
  EXPECT_EQ(call("trash_delete", R"({"path":".trash/Old/Plan.md"})"), Reply::null());
  // Of the two notes in .trash/Old, Plan.md was deleted for good above; what is left counts as 1,
  // and a second call finds nothing.
  EXPECT_EQ(call("trash_empty"), Reply::json_text("1"));
  EXPECT_EQ(call("trash_empty"), Reply::json_text("0"));

  EXPECT_EQ(call("read_note", R"({"path":"Nowhere.md"})"), error("note not found: Nowhere.md"));
  // The body may be left out. The refusal comes from the folder: notes in memory/ are not the
  // user's to create.
  EXPECT_EQ(call("create_note", R"({"dir":"memory","title":"Mine"})"),
            error("access denied: memory/ is managed by your agents; ask an agent to change it"));
}

// The entries of a list reply whose `key` is `value`.
std::vector<json::Value> where(const json::Value& list, std::string_view key, std::string_view value) {
  std::vector<json::Value> out;
  for (const auto& e : list) {
    // The key is looked for first, because reading an absent key of a const value with [] is not
    // allowed.
    if (e.contains(key) && e[std::string(key)] == std::string(value)) out.push_back(e);
  }
  return out;
}

TEST_F(Commands, OverviewsReadTheWholeCortex) {
  // The follower must be connected before the files are written, or their change events may not
  // reach the window and the waits below would run out.
  ASSERT_TRUE(env.wait_followed());
  // Verified on 2000-01-01 with a review every 30 days, this fact is long overdue. The next one
  // names no review at all and must not be listed.
  write_file(env.cortex() / "facts/Due.md", "---\nid: due\nstatus: valid\nverified: 2000-01-01\nreview_every: 30d\n---\n# Due\n");
  write_file(env.cortex() / "facts/Fresh.md", "---\nid: fresh\nstatus: valid\n---\n# Fresh\n");
  // Waits for both facts to be reported before more is written, so each gets up to 20 seconds of
  // its own.
  for (const char* fact : {"\"facts/Due.md\"", "\"facts/Fresh.md\""}) {
    ASSERT_TRUE(env.shell().wait_event("cortex-changed", fact, std::chrono::seconds(20))) << fact;
  }
  write_file(env.cortex() / "Ideas/Seeds.md", "# Seeds\n");
  // One note that feeds several overviews: a tag in the front matter and one in the text, a
  // creation date, a word to search for and a link to Seeds.
  write_file(env.cortex() / "Ideas/Garden.md",
             "---\ntags: [plants]\ncreated: 2025-03-04T09:00:00Z\n---\n# Garden\n\nTomatoes and #basil, from [[Seeds]].\n");
  // A new folder comes as one change of the folder, or of the notes in it.
  ASSERT_TRUE(env.shell().wait_event("cortex-changed", "\"Ideas", std::chrono::seconds(20)))
      << ::testing::PrintToString(env.shell().events("cortex-changed"));
  auto hits = ok(call("search", R"({"query":"tomatoes","k":null})"));
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits[0]["path"], "Ideas/Garden.md");
  // With no related terms the key is left out, not sent as null; the page's type marks it
  // optional.
  EXPECT_FALSE(hits[0].contains("related_terms"));
  auto tags = ok(call("tags"));
  EXPECT_NE(tags.dump().find("{\"tag\":\"plants\",\"count\":1}"), std::string::npos) << tags.dump();
  // The graph: both notes, with the garden's tags, and the link between them.
  auto graph = ok(call("graph"));
  auto garden = where(graph["nodes"], "path", "Ideas/Garden.md");
  auto seeds = where(graph["nodes"], "path", "Ideas/Seeds.md");
  ASSERT_EQ(garden.size(), 1u) << graph.dump();
  ASSERT_EQ(seeds.size(), 1u) << graph.dump();
  EXPECT_EQ(garden[0]["title"], "Garden");
  EXPECT_EQ(garden[0]["folder"], "user");
  // The tag of the front matter comes first, then the one found in the text, without its #.
  EXPECT_EQ(garden[0]["tags"], json::Value::array({"plants", "basil"}));
  // The inner call keeps the edges that start at the garden, the outer one those of them that end
  // at the seeds; exactly one must remain.
  EXPECT_EQ(where(where(graph["edges"], "source", garden[0]["id"].get<std::string>()), "target",
                  seeds[0]["id"].get<std::string>())
                .size(),
            1u)
      << graph.dump();
  // Due facts: the one past its review, not the one without.
  auto due = ok(call("facts_due"));
  ASSERT_EQ(where(due, "path", "facts/Due.md").size(), 1u) << due.dump();
  EXPECT_EQ(where(due, "path", "facts/Due.md")[0]["title"], "Due");
  EXPECT_TRUE(where(due, "path", "facts/Fresh.md").empty()) << due.dump();
  // Dated notes: the garden with its date, not the undated seeds.
  auto dated = ok(call("dated_notes"));
  ASSERT_EQ(where(dated, "path", "Ideas/Garden.md").size(), 1u) << dated.dump();
  EXPECT_EQ(where(dated, "path", "Ideas/Garden.md")[0]["created"], "2025-03-04T09:00:00Z");
  EXPECT_TRUE(where(dated, "path", "Ideas/Seeds.md").empty()) << dated.dump();
  auto usage = ok(call("usage", R"({"days":7})"));
  EXPECT_EQ(usage["days"], 7);
  // One entry for each day asked for.
  EXPECT_EQ(usage["daily"].size(), 7u);
  // Semantic search is off here: no download to wait for, whatever the model folder holds.
  EXPECT_TRUE(ok(call("search_model_download")).is_null());
}

TEST_F(Commands, AssetsTravelAsRawBytes) {
  // The length is given because the literal starts with a zero byte, which would otherwise end the
  // string at once. The ten bytes run from 0x00 to the first line feed; zero, 0xfe and 0xff show
  // that nothing on the way treats them as text.
  std::string bytes("\x00\x01\xfe\xff\x89PNG\r\n\x1a\n", 10);
  // The header is percent-encoded: "100%25 sure.png" means "100% sure.png", and the percent sign
  // and space become one hyphen in the stored name.
  auto stored = env.call("import_asset", "", bytes, {{"x-file-name", "100%25 sure.png"}});
  ASSERT_EQ(stored.kind, Reply::Kind::json) << stored.body;
  std::string path = json::parse(stored.body)->get<std::string>();
  EXPECT_EQ(path, "assets/100-sure.png");  // the host names stored files
  EXPECT_EQ(call("read_asset", "{\"path\":" + js(path) + "}"), Reply::bytes(bytes));
  // With a JSON content type the body is a list of byte values: 104 and 105 are "hi".
  EXPECT_EQ(env.call("import_asset", "", std::string("[104,105]"),
                     {{"content-type", "application/json"}, {"x-file-name", "hi.txt"}}),
            Reply::json_text("\"assets/hi.txt\""));
  EXPECT_EQ(read_file(env.cortex() / "assets/hi.txt"), "hi");
  // 256 does not fit in a byte. The call gives no file name either, yet the sentence is about the
  // bytes, so these are checked first.
  EXPECT_EQ(env.call("import_asset", "", std::string("[256]"), {{"content-type", "application/json"}}),
            error("expected the file's bytes"));
  EXPECT_EQ(env.call("import_asset", "", std::string("x"), {}), error("missing x-file-name header"));
  // No body at all is refused with the same sentence, while the one byte above gets as far as the
  // missing name.
  EXPECT_EQ(env.call("import_asset", "", std::nullopt, {}), error("expected the file's bytes"));

  // The extension counts as a note's in any case, and it is judged by the name: nothing in this
  // test created the file.
  EXPECT_EQ(call("open_asset", R"({"path":"Notes/Plan.MD"})"), error("Notes/Plan.MD is a note"));
  EXPECT_EQ(call("open_asset", R"({"path":"../secret.pdf"})"), error("invalid path: ../secret.pdf"));
  EXPECT_EQ(call("open_asset", R"({"path":"assets"})"), error("assets doesn't exist"));
  // Drops what was opened so far, since the next check compares the whole record with a single
  // entry.
  env.take_opened(0);
  EXPECT_EQ(call("open_asset", "{\"path\":" + js(path) + "}"), Reply::null());
  // The opener gets the absolute path, not the path within the cortex that the page sent.
  EXPECT_EQ(env.take_opened(1), std::vector<std::string>{(env.cortex() / path).string()});
  // Opening a desktop entry could run the command in it, which is why this file type is treated
  // apart from the image above.
  write_file(env.cortex() / "assets/run.desktop", "[Desktop Entry]\nExec=true\n");
  EXPECT_EQ(call("open_asset", R"({"path":"assets/run.desktop"})"), Reply::null());
  // A desktop entry is shown in its folder, not started.
  EXPECT_EQ(env.take_opened(1), std::vector<std::string>{(env.cortex() / "assets").string()});
}

TEST_F(Commands, LinksAndRevealsOpenOnlyWhatTheyMay) {
  EXPECT_EQ(call("open_url", R"({"url":"file:///etc/passwd"})"), error("not a web link: file:///etc/passwd"));
  // The address is not trimmed, so the leading space alone makes it no web link.
  EXPECT_EQ(call("open_url", R"({"url":" https://example.org"})"), error("not a web link:  https://example.org"));
  env.take_opened(0);
  // The scheme is matched in any case, and the address is passed on as it was written.
  EXPECT_EQ(call("open_url", R"({"url":"HTTPS://example.org/a"})"), Reply::null());
  EXPECT_EQ(env.take_opened(1), std::vector<std::string>{"HTTPS://example.org/a"});
  // The last two would resolve to places inside the cortex and are refused all the same: a path
  // with a dot step in it is judged by its form.
  for (const char* outside : {"../x", "/etc", "./x", "a/../b"}) {
    EXPECT_EQ(call("reveal_path", "{\"path\":" + js(outside) + "}"), error(std::string(outside) + " is outside the cortex"));
  }
  EXPECT_EQ(call("reveal_path", R"({"path":"nothing/here.md"})"), error("nothing/here.md doesn't exist"));
  // A link in the cortex is never the way out: a file outside is not opened, a folder outside
  // not shown; a link itself is shown in its own folder.
  write_file(env.root() / "outside/report.pdf", "outside");
  std::filesystem::create_directories(env.cortex() / "assets");
  // One link to a file and one to a folder, both leading out of the cortex; the replies differ by
  // whether the path ends at a link or passes through one.
  std::filesystem::create_symlink(env.root() / "outside/report.pdf", env.cortex() / "assets/report.pdf");
  std::filesystem::create_symlink(env.root() / "outside", env.cortex() / "assets/linked");
  env.take_opened(0);
  // Here the path itself is the link; in the next call a folder on the way is, and the sentence
  // names that folder.
  EXPECT_EQ(call("open_asset", R"({"path":"assets/report.pdf"})"), error("assets/report.pdf is a symbolic link"));
  EXPECT_EQ(call("open_asset", R"({"path":"assets/linked/report.pdf"})"),
            error("assets/linked/report.pdf goes through the symbolic link assets/linked"));
  EXPECT_EQ(call("reveal_path", R"({"path":"assets/linked/report.pdf"})"),
            error("assets/linked/report.pdf goes through the symbolic link assets/linked"));
  env.take_opened(0);
  // Revealing shows the folder that holds the entry, so the link is not followed and assets is
  // opened.
  EXPECT_EQ(call("reveal_path", R"({"path":"assets/linked"})"), Reply::null());
  EXPECT_EQ(env.take_opened(1), std::vector<std::string>{(env.cortex() / "assets").string()});
  // An empty path means the cortex itself, shown in its parent folder; reveal_cortex below opens
  // the cortex folder instead.
  EXPECT_EQ(call("reveal_path", R"({"path":""})"), Reply::null());
  EXPECT_EQ(env.take_opened(1), std::vector<std::string>{env.root().string()});  // the cortex in its parent
  EXPECT_EQ(call("reveal_cortex"), Reply::null());
  EXPECT_EQ(env.take_opened(1), std::vector<std::string>{env.cortex().string()});
}

TEST_F(Commands, SettingsShowEverySavedValueButNeverTheKey) {
  auto view = ok(call("settings"));
  EXPECT_EQ(view["cortex"], env.cortex().string());
  EXPECT_EQ(view["recent_cortexes"], json::Value::array({env.cortex().string()}));
  EXPECT_EQ(view["default_claude_command"], "claude");
  EXPECT_EQ(view["default_ollama_url"], "http://localhost:11434");
  // The view tells where a key comes from and not what it is: "none" here, "settings" once one is
  // saved.
  EXPECT_EQ(view["anthropic_key"], "none");
  EXPECT_EQ(view["answers_on"], false);
  // The count makes a field added to the view fail here until this test takes it into account.
  EXPECT_EQ(view.size(), 19u);

  // The model name loses its outer spaces, and an address of spaces alone is saved as empty. With
  // a provider chosen, answers_on changes from false to true.
  view = ok(call("save_settings",
                 R"({"general":{"answer_provider":"ollama","ollama_model":"  llama3  ","ollama_url":"   "}})"));
  EXPECT_EQ(view["ollama_model"], "llama3");
  EXPECT_EQ(view["ollama_url"], "");
  EXPECT_EQ(view["answers_on"], true);
  // `general` is replaced as a whole and so needs answer_provider; the sentence names that missing
  // field and not the unknown `shell`.
  EXPECT_EQ(call("save_settings", R"({"general":{"shell":"bash"}})"),
            error("command save_settings: argument `general`: missing field `answer_provider`"));

  view = ok(call("save_user_name", R"({"name":"  Ada  "})"));
  EXPECT_EQ(view["user_name"], "Ada");
  view = ok(call("save_anthropic_key", R"({"key":" sk-test "})"));
  EXPECT_EQ(view["anthropic_key"], "settings");
  // The whole view is searched, so the key may not turn up in another field either. It does stand,
  // trimmed, in settings.json, as the next line checks.
  EXPECT_EQ(view.dump().find("sk-test"), std::string::npos);
  EXPECT_NE(read_file(env.config_dir() / "settings.json").find("\"anthropic_api_key\": \"sk-test\""), std::string::npos);
  // A key of spaces alone removes the saved one.
  EXPECT_EQ(ok(call("save_anthropic_key", R"({"key":"  "})"))["anthropic_key"], "none");
}

TEST_F(Commands, PreferenceFilesAreTheTwoNamesOnly) {
  // Before the host opened the cortex it has no private folder, and a save makes none.
  fs::path state = env.cortex() / ".quillvane";
  // The folder is missing at this point, so the write fails; the error names the full path of the
  // file.
  EXPECT_EQ(call("prefs_save", R"({"name":"bookmarks","value":[]})"),
            error("couldn't write " + (state / "bookmarks.json").string() +
                  ": No such file or directory (os error 2): No such file or directory (os error 2)"));
  // Listing the tree makes the host open the cortex, which creates the private folder that the
  // saves below need.
  ASSERT_EQ(ok(call("tree")).is_array(), true);
  // A file that was never saved loads as null, not as an error.
  EXPECT_EQ(call("prefs_load", R"({"name":"notes"})"), Reply::null());
  EXPECT_EQ(call("prefs_save", R"({"name":"notes","value":{"b":1,"a":2}})"), Reply::null());
  // The keys keep the order they were sent in, b before a, and do not get sorted.
  EXPECT_EQ(read_file(env.cortex() / ".quillvane/notes.json"), "{\n  \"b\": 1,\n  \"a\": 2\n}");
  EXPECT_EQ(call("prefs_load", R"({"name":"notes"})"), Reply::json_text("{\"b\":1,\"a\":2}"));
  // The name is matched exactly: another case, an added extension, a path and an empty name are
  // each refused.
  for (const char* name : {"Notes", "notes.json", "../notes", ""}) {
    EXPECT_EQ(call("prefs_save", "{\"name\":" + js(name) + ",\"value\":1}"),
              error(std::string(name) + " isn't a cortex settings file"));
  }
}

TEST_F(Commands, CortexChoiceSwitchesCardsAndForgets) {
  // The first cortex's card says it is indexed only once the host has opened it: wait for that
  // (on a slow machine the switch below can otherwise come first).
  ASSERT_TRUE(env.wait_followed());
  fs::path other = env.root() / "Other";
  fs::create_directories(other);
  // Looking at the graph of a folder that was never opened gives null; after the switch below the
  // same call has nodes.
  EXPECT_EQ(call("cortex_graph", "{\"path\":" + js(other.string()) + "}"), Reply::null());  // never opened
  // A switch to a folder that is not there is refused, so it leaves nothing behind for the cards
  // counted below.
  EXPECT_EQ(call("switch_cortex", "{\"path\":" + js(env.root().string() + "/missing") + "}"),
            error(env.root().string() + "/missing isn't a folder."));
  // The outer spaces are dropped before the folder is opened.
  auto info = ok(call("switch_cortex", "{\"path\":" + js("  " + other.string() + " ") + "}"));
  EXPECT_EQ(info["root"], other.string());
  EXPECT_TRUE(fs::is_directory(other / "memory"));  // the host opened it
  EXPECT_TRUE(env.shell().wait_event("cortex-changed", "[]", std::chrono::seconds(20)));  // the follower reconnected

  auto cards = ok(call("cortex_cards"));
  ASSERT_EQ(cards.size(), 2u);
  // The cortex opened last comes first, and it is the only card marked open.
  EXPECT_EQ(cards[0]["path"], other.string());
  EXPECT_EQ(cards[0]["name"], "Other");
  EXPECT_EQ(cards[0]["open"], true);
  EXPECT_EQ(cards[1]["open"], false);
  EXPECT_EQ(cards[1]["summary"]["indexed"], true);
  EXPECT_EQ(cards[1]["problem"], nullptr);
  EXPECT_TRUE(ok(call("cortex_graph", "{\"path\":" + js(other.string()) + "}"))["nodes"].is_array());

  // The trailing slash does not matter for finding the entry. Other is still the open cortex while
  // it is forgotten; the switch that follows goes back to the first one.
  auto view = ok(call("forget_cortex", "{\"path\":" + js(other.string() + "/") + "}"));
  EXPECT_EQ(view["recent_cortexes"].size(), 1u);
  EXPECT_EQ(ok(call("switch_cortex", "{\"path\":" + js((env.root() / "Cortex").string()) + "}"))["root"],
            (env.root() / "Cortex").string());

  // next_pick plays the user's choice in the folder dialog. Without one the dialog counts as
  // cancelled, and the command answers null.
  env.shell().next_pick = other;
  EXPECT_EQ(call("pick_folder"), Reply::json_text(js(other.string())));
  env.shell().next_pick.reset();
  EXPECT_EQ(call("pick_folder"), Reply::null());
  EXPECT_EQ(env.shell().picks.back().first, "Choose a cortex folder");
}

TEST_F(Commands, ObsidianVaultsComeNewestFirst) {
  fs::create_directories(env.root() / "Vault A");
  fs::create_directories(env.root() / "Vault B");
  // Vault B has a whole number as its time and comes first. The 1.5 of Vault A is not a whole
  // number, so its time is null and it comes last. The folder "gone" was not created and is left
  // out.
  write_file(env.root() / "home/.config/obsidian/obsidian.json",
             R"({"vaults":{"1":{"path":")" + (env.root() / "Vault A").string() + R"(","ts":1.5},)" +
                 R"("2":{"path":")" + (env.root() / "Vault B").string() + R"(","ts":1700000000000},)" +
                 R"("3":{"path":")" + (env.root() / "gone").string() + R"(","ts":9}}})");
  EXPECT_EQ(call("obsidian_vaults"),
            Reply::json_text("[{\"name\":\"Vault B\",\"path\":" + js((env.root() / "Vault B").string()) +
                             ",\"last_opened\":1700000000000},{\"name\":\"Vault A\",\"path\":" +
                             js((env.root() / "Vault A").string()) + ",\"last_opened\":null}]"));
}

TEST_F(Commands, ArgumentsAreCheckedBeforeAnyBodyRuns) {
  struct Case {
    const char* command;
    const char* args;
    const char* sentence;
  };
  // The numbers lie just beyond their types: 4294967296 is the largest u32 plus one, 65536 the
  // largest u16 plus one, and 1.0 is refused although its value is whole. Argument keys are the
  // page's, so on_progress leaves onProgress missing. Command names match exactly, down to case
  // and a trailing space. Column 18 is the closing quote of the second "path" in
  // {"path":"a","path":"b"}.
  const Case cases[] = {
      {"read_note", "{}", "command read_note: missing argument `path`"},
      {"read_note", R"({"path":3})", "command read_note: argument `path`: invalid type: integer `3`, expected a string"},
      {"undo_move", R"({"id":1.0})", "command undo_move: argument `id`: invalid type: floating point `1.0`, expected u64"},
      {"undo_move", R"({"id":-1})", "command undo_move: argument `id`: invalid value: integer `-1`, expected u64"},
      {"usage", R"({"days":4294967296})", "command usage: argument `days`: invalid value: integer `4294967296`, expected u32"},
      {"update_download", R"({"on_progress":"__CHANNEL__:1"})", "command update_download: missing argument `onProgress`"},
      {"read_note", R"({"path":"a","path":"b"})",
       "command read_note: invalid arguments: duplicate field `path` at line 1 column 18"},
      {"Read_note", "{}", "unknown command `Read_note`"},
      {"read_note ", "{}", "unknown command `read_note `"},
      {"tree", "[]", "command tree: invalid arguments: invalid type: sequence, expected a map of arguments"},
      // No pane opens for a size the terminal cannot have.
      {"terminal_open", R"({"cols":65536,"rows":24,"run":null,"output":"__CHANNEL__:1","exit":"__CHANNEL__:2"})",
       "command terminal_open: argument `cols`: invalid value: integer `65536`, expected u16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(call(c.command, c.args), error(c.sentence));
  }
}

TEST(CommandTable, EveryCommandHasABody) {
  ExportTypes types;
  // The name goes into the message because the loop checks the whole table and would not otherwise
  // tell which row has no body.
  for (const auto& command : command_table(types)) EXPECT_TRUE(command.body) << command.name;
}

TEST_F(Commands, AnswerCancelAndPanesThatAreNotOpenAreNoError) {
  EXPECT_EQ(call("answer_cancel"), Reply::null());
  // A pane that is not open (any more) is no error to close or resize.
  EXPECT_EQ(call("terminal_close", R"({"id":1})"), Reply::null());
  EXPECT_EQ(call("terminal_resize", R"({"id":1,"cols":10,"rows":5})"), Reply::null());
  // Writing is different: text for a pane that is not there is refused instead of being dropped
  // without a word.
  EXPECT_EQ(call("terminal_write", R"({"id":1,"data":"x"})"), error("terminal 1 is closed"));
}

TEST_F(Commands, AgentsBriefAndReportReadWithoutSettingAnythingUp) {
  // As everywhere: no agents.json means agents on with no cortex; an unreadable one, off.
  EXPECT_EQ(call("agents_brief"), Reply::json_text(R"({"enabled":true,"cortex":null,"live":[]})"));
  // The file exists but does not parse. That counts as off, while no file at all counted as on, so
  // a damaged file cannot switch agents on.
  write_file(env.config_dir() / "agents.json", "{not json");
  EXPECT_EQ(call("agents_brief"), Reply::json_text(R"({"enabled":false,"cortex":null,"live":[]})"));
  // A file that parses but names no cortex gives null for it, and its `enabled` is respected.
  write_file(env.config_dir() / "agents.json", R"({"version":1,"enabled":true})");
  EXPECT_EQ(call("agents_brief"), Reply::json_text(R"({"enabled":true,"cortex":null,"live":[]})"));
  auto report = ok(call("agents_status"));
  EXPECT_EQ(report["exe"], (fs::path(QV_BINARY_DIR) / "quillvane").string());
  // Agents are on but have no cortex to work with, which has a status of its own, apart from off
  // and connected.
  EXPECT_EQ(report["status"], "no_cortex");
  EXPECT_EQ(report["agents"], *json::parse(R"({"version":1,"enabled":true,"cortex":null})"));
}

TEST_F(Commands, TheFollowerTellsTheWindowAboutNotesWrittenElsewhere) {
  // Without a connected follower the file written next might come too early to be reported.
  ASSERT_TRUE(env.wait_followed());
  // No command writes this note, so the window can learn of it only from the host's event, passed
  // on by the follower.
  write_file(env.cortex() / "From elsewhere.md", "# From elsewhere\n");
  EXPECT_TRUE(env.shell().wait_event("cortex-changed", "\"From elsewhere.md\"", std::chrono::seconds(20)));
}

TEST_F(Commands, ThemesComeFromTheThemesFolderAndTheChoiceGoesToThemeJson) {
  // Even without the folder the list is an empty one and not an error.
  std::filesystem::remove_all(env.config_dir() / "themes");
  EXPECT_EQ(call("themes_list"), Reply::json_text("[]"));
  env.take_opened(0);
  // Revealing creates the folder first, so that there is something to open.
  EXPECT_EQ(call("themes_reveal"), Reply::null());
  EXPECT_TRUE(std::filesystem::is_directory(env.config_dir() / "themes"));
  EXPECT_EQ(env.take_opened(1), std::vector<std::string>{(env.config_dir() / "themes").string()});
  {
    // The block closes the stream, so the text is on disk before the themes are listed.
    std::ofstream(env.config_dir() / "themes/sea.json") << R"({"base":"light","accent":"blue"})";
  }
  // The id is the file name without its extension: sea.json becomes "sea".
  EXPECT_EQ(call("themes_list"), Reply::json_text(R"([{"id":"sea","theme":{"base":"light","accent":"blue"}}])"));
  EXPECT_EQ(call("theme_use", R"({"theme":{"base":"light","accent":"blue"}})"), Reply::null());
  std::ifstream in(env.config_dir() / "theme.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Indented by two spaces with the keys in the order sent, and ended with a line feed, which the
  // preference files above do not have.
  EXPECT_EQ(text, "{\n  \"base\": \"light\",\n  \"accent\": \"blue\"\n}\n");
}

}  // namespace
}  // namespace qv::desktop
