/*
 * Sends JSON request bodies through read_call and then run_call against a cortex on disk, and
 * compares the replies as text. A body that can't be read and a call that fails both come back as
 * a status and an error object, so one string comparison covers the status and the JSON together.
 * The fixture is built anew for each test, so state carries over between requests but not between
 * tests. The order of requests therefore matters: later ones rely on notes and folders that
 * earlier ones made, trashed or restored.
 */
#include "agents/api/run_call.h"

#include <gtest/gtest.h>

#include "base/hash.h"
#include "core/cortex.h"
#include "core/folders.h"
#include "core/index/index.h"
#include "core/index/sync.h"
#include "mcp/json_writer.h"
#include "testing/temp_dir.h"

namespace qv::host {
namespace {

class RunCallTest : public ::testing::Test {
 protected:
  RunCallTest() {
    root_ = core::init_cortex(dir_ / "cortex").value();
    auto idx = index::open_writable(root_ / ".quillvane" / "index.sqlite");
    EXPECT_TRUE(idx);
    cortex_ = Cortex::assemble({root_, own(std::make_unique<index::Index>(std::move(*idx))), nullptr, {}});
  }

  // Runs a request body; the reply as compact JSON, or "<status> <error body>".
  std::string run(std::string_view body) {
    auto call = read_call(body);
    if (!call) return std::to_string(http_status(call.error().kind)) + " " + to_json(call.error());
    auto reply = run_call(*cortex_, std::move(*call));
    if (!reply) return std::to_string(http_status(reply.error().kind)) + " " + to_json(reply.error());
    return json::write_compact(*reply);
  }

  // Declared first, so it is destroyed last: the fixture lets go of the cortex and its open index
  // before the directory holding the index file goes.
  qv::testing::TempDir dir_;
  std::filesystem::path root_;
  std::shared_ptr<Cortex> cortex_;
};

TEST_F(RunCallTest, SaveNoteBaseCheck) {
  dir_.write("cortex/Notes/a.md", "# A\n");
  ASSERT_TRUE(sync(*cortex_));
  const std::string base = core::sha256_hex("# A\n");
  std::string upper = base;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // A base is compared as exact text: the right digest in upper case conflicts, while the
  // lower-case one below is accepted.
  EXPECT_EQ(run(R"({"op":"save_note","path":"Notes/a.md","content":"# B\n","base":")" + upper + "\"}"),
            R"(409 {"kind":"conflict","error":"Notes/a.md changed on disk since this edit started"})");
  EXPECT_EQ(run(R"({"op":"save_note","path":"Notes/a.md","content":"# B\n","base":")" + base + "\"}"), "null");
  EXPECT_EQ(dir_.read("cortex/Notes/a.md"), "# B\n");
  // Without a base the save overwrites whatever is there now.
  EXPECT_EQ(run(R"({"op":"save_note","path":"Notes/a.md","content":"# C\n"})"), "null");
  // A base from real contents needs a note that is still there. A missing one counts as changed,
  // so the reply is 409 and not 404.
  EXPECT_EQ(run(R"({"op":"save_note","path":"Notes/gone.md","content":"x","base":")" + base + "\"}"),
            R"(409 {"kind":"conflict","error":"Notes/gone.md changed on disk since this edit started"})");
  // An edit that began from no note creates it, folders and all, and never writes over a note
  // that is there by now.
  EXPECT_EQ(run(R"({"op":"save_note","path":"New/day.md","content":"first","base":""})"), "null");
  EXPECT_EQ(dir_.read("cortex/New/day.md"), "first");
  EXPECT_EQ(run(R"({"op":"save_note","path":"New/day.md","content":"second","base":""})"),
            R"(409 {"kind":"conflict","error":"New/day.md changed on disk since this edit started"})");
  // The list form gives the operation, then path, content and base by position. Its empty base
  // expects no note, but a.md exists.
  EXPECT_EQ(run(R"(["save_note","Notes/a.md","# D\n",""])"),
            R"(409 {"kind":"conflict","error":"Notes/a.md changed on disk since this edit started"})");
  EXPECT_EQ(dir_.read("cortex/New/day.md"), "first");
  EXPECT_EQ(dir_.read("cortex/Notes/a.md"), "# C\n");
  // No base is sent, so this refusal comes from the rule for the folder and not from a conflict.
  EXPECT_EQ(run(R"({"op":"save_note","path":"memory/m.md","content":"x"})"),
            R"(403 {"kind":"access_denied","error":"access denied: memory/ is managed by your agents; ask an agent to change it"})");
}

TEST_F(RunCallTest, Operations) {
  EXPECT_EQ(run(R"({"op":"create_note","dir":"Notes","title":"Plan"})"), R"("Notes/Plan.md")");
  EXPECT_EQ(run(R"({"op":"create_folder","path":"/Archive/"})"), R"("Archive")");
  // Lookups that match nothing answer null, but reading a note by a path that doesn't exist is a
  // 404.
  EXPECT_EQ(run(R"({"op":"find_note","name":"nothing"})"), "null");
  EXPECT_EQ(run(R"({"op":"passage","note_id":"x","heading_path":"y","max_chars":10})"), "null");
  EXPECT_EQ(run(R"({"op":"read_note","path":"nothing"})"),
            R"(404 {"kind":"not_found","error":"note not found: nothing"})");

  auto written = run(R"({"op":"write_memory","memory":{"content":"the build needs ninja","title":"Build"}})");
  EXPECT_NE(written.find(R"("path":"memory/Build.md")"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("source":"agent:quillvane-app")"), std::string::npos) << written;

  // No sync is requested in between: a memory has to be searchable as soon as it is written.
  auto hits = run(R"({"op":"search","query":"ninja"})");
  EXPECT_NE(hits.find(R"("path":"memory/Build.md")"), std::string::npos) << hits;

  EXPECT_EQ(run(R"({"op":"delete_note","path":"Notes/Plan.md"})"), R"(".trash/Notes/Plan.md")");
  auto trash = run(R"({"op":"trash_list"})");
  EXPECT_NE(trash.find(R"("original":"Notes/Plan.md")"), std::string::npos) << trash;
  EXPECT_EQ(run(R"({"op":"trash_restore","path":".trash/Notes/Plan.md"})"), R"("Notes/Plan.md")");

  // The root path and the total vary, so just the start, one stable piece and the end are
  // compared.
  auto info = run(R"({"op":"info"})");
  EXPECT_TRUE(info.starts_with(R"({"root":")")) << info;
  EXPECT_NE(info.find(R"("embedding":{"model":null,"embedded":0,"total":)"), std::string::npos) << info;
  EXPECT_TRUE(info.ends_with(R"("lease":null})")) << info;

  // This needs the note restored from the trash and the Archive folder made at the top.
  auto moved = run(R"({"op":"move_path","path":"Notes/Plan.md","to":"Archive"})");
  EXPECT_NE(moved.find(R"("path":"Archive/Plan.md")"), std::string::npos) << moved;
  EXPECT_EQ(run(R"({"op":"usage","days":7})").substr(0, 10), R"({"days":7,)");
}

}  // namespace
}  // namespace qv::host
