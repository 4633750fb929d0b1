/*
 * Checks the storage of chats, one JSON file per chat under .quillvane/chats, named by the chat's
 * id. Tests use save where they can and write files by hand to get blank, corrupt or oddly typed
 * ones. Listing has to cope with such files and carry on, while loading a corrupt one reports why.
 * Removing a chat moves its file to the trash, where repeated ids must not collide.
 */
#include "agents/ask/chats.h"

#include <gtest/gtest.h>

#include "mcp/json_writer.h"
#include "testing/temp_dir.h"

namespace qv::chats {
namespace {

using testing::TempDir;

TEST(Chats, TheIdRule) {
  TempDir root;
  EXPECT_EQ(path(root.path(), "abc-123-XYZ"), root / ".quillvane/chats/abc-123-XYZ.json");
  // The id becomes a file name, so "../x" would lead out of the chats folder. The empty id and one
  // of 65 characters are refused too.
  for (std::string bad : {std::string("../x"), std::string("a_b"), std::string("a.b"), std::string("a b"),
                          std::string(), std::string(65, 'a')}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(path(root.path(), bad).error().sentence(), bad + " isn't a chat id");
    EXPECT_EQ(load(root.path(), bad).error().sentence(), bad + " isn't a chat id");
    EXPECT_EQ(save(root.path(), bad, json::Value::object()).error().sentence(), bad + " isn't a chat id");
    EXPECT_EQ(remove(root.path(), bad).error().sentence(), bad + " isn't a chat id");
  }
  // The id is checked before anything is created, so the refused saves leave no folder behind.
  EXPECT_FALSE(std::filesystem::exists(root / ".quillvane"));
}

TEST(Chats, SaveLoadAndTheFileItWrites) {
  TempDir root;
  const json::Value chat = *json::parse(R"({"id":"c1","title":"Plans","turns":[{"question":"q","text":"a"}],"extra":[1,2]})");
  ASSERT_TRUE(save(root.path(), "c1", chat));
  // The value is stored whole, so fields such as "extra" survive the round trip.
  EXPECT_EQ(root.read(".quillvane/chats/c1.json"), json::write_pretty(chat));
  EXPECT_FALSE(root.read(".quillvane/chats/c1.json").ends_with("\n"));
  EXPECT_EQ(load(root.path(), "c1"), chat);
  EXPECT_EQ(load(root.path(), "never").error().sentence(), "No chat never");
  // A file with nothing but whitespace counts as no chat, not as a corrupt one.
  root.write(".quillvane/chats/blank.json", " \n\t\n");
  EXPECT_EQ(load(root.path(), "blank").error().sentence(), "No chat blank");
}

TEST(Chats, ListNewestFirstAndACorruptFileReportedAndLeftInPlace) {
  TempDir root;
  root.write(".quillvane/chats/x.json", R"({"title":"Plans","created":1,"updated":5,"turns":[{},{}]})");
  root.write(".quillvane/chats/y.json", R"({"updated":9})");
  // The extension is matched by case. If this file were read, its 99 would put it first.
  root.write(".quillvane/chats/z.JSON", R"({"updated":99})");
  root.write(".quillvane/chats/odd.json", R"(["not","an","object"])");
  root.write(".quillvane/chats/broken.json", "{\"title\": ");
  int n = 0;
  // A float, a string and the largest unsigned 64-bit number are not accepted as times and read as
  // 0, but the chats are still listed.
  for (const char* updated : {"5.0", "\"5\"", "18446744073709551615"})
    root.write(".quillvane/chats/u" + std::to_string(++n) + ".json", std::string(R"({"updated":)") + updated + "}");
  root.write(".quillvane/chats/neg.json", R"({"updated":-3})");
  ::testing::internal::CaptureStderr();
  auto chats = list(root.path());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "quillvane: ignoring chat " + (root / ".quillvane/chats/broken.json").string() + "\n");
  // The seven are y, x, odd, u1 to u3 and neg; broken.json and z.JSON are left out. By updated
  // they run 9, 5, four zeros and -3, and the order among the zeros is left open.
  ASSERT_EQ(chats.size(), 7u);
  EXPECT_EQ(chats[0], (Summary{"y", "", 0, 9, 0}));
  EXPECT_EQ(chats[1], (Summary{"x", "Plans", 1, 5, 2}));
  for (std::size_t i = 2; i < 6; ++i) EXPECT_EQ(chats[i].updated, 0) << chats[i].id;
  EXPECT_EQ(chats[6], (Summary{"neg", "", 0, -3, 0}));
  EXPECT_EQ(json::write_compact(to_json(chats[1])), R"({"id":"x","title":"Plans","created":1,"updated":5,"turns":2})");
  // The broken chat stays as it was, and loading it says why.
  EXPECT_EQ(root.read(".quillvane/chats/broken.json"), "{\"title\": ");
  EXPECT_TRUE(load(root.path(), "broken").error().sentence().starts_with(
      (root / ".quillvane/chats/broken.json").string() + " isn't valid: "));
  EXPECT_TRUE(list(root / "elsewhere").empty());
}

TEST(Chats, DeleteMovesToTheTrashAndNeverReplacesAnEarlierDeletedChat) {
  TempDir root;
  ASSERT_TRUE(save(root.path(), "c1", *json::parse(R"({"v":1})")));
  ASSERT_TRUE(remove(root.path(), "c1"));
  ASSERT_TRUE(save(root.path(), "c1", *json::parse(R"({"v":2})")));
  ASSERT_TRUE(remove(root.path(), "c1"));
  EXPECT_FALSE(std::filesystem::exists(root / ".quillvane/chats/c1.json"));
  // The first deleted chat keeps its name and the second gets .2 before the extension; the
  // contents show which is which.
  EXPECT_EQ(root.read(".trash/.quillvane-chats/c1.json"), "{\n  \"v\": 1\n}");
  EXPECT_EQ(root.read(".trash/.quillvane-chats/c1.2.json"), "{\n  \"v\": 2\n}");
  EXPECT_EQ(remove(root.path(), "gone").error().sentence(), "No such file or directory (os error 2)");
  EXPECT_TRUE(std::filesystem::is_directory(root / ".trash/.quillvane-chats"));
}

}  // namespace
}  // namespace qv::chats
