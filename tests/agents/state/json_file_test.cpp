/*
 * Exercises the JSON layer below the state files: reading text into a struct through a list of
 * field descriptors, and reading and writing whole files. The two helpers flatten a record or its
 * error into one string, so a table can state either outcome. The file tests then separate what
 * counts as no data from what counts as a failure, and check the exact bytes written.
 */
#include "agents/state/json_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>

#include "testing/temp_dir.h"

namespace qv::lib {
namespace {

namespace fs = std::filesystem;

// A record with one required text, like a daily count file.
struct Sent {
  std::string day;
};

// The host's endpoint: required texts and pid, optional texts that may be left off an array.
struct Endpoint {
  std::string url, token;
  std::uint32_t pid = 0;
  std::optional<std::string> by, version;
};

std::string read_sent(std::string_view text) {
  Sent s;
  // The descriptor is bound to s.day, so read_record fills s in place and its own result matters
  // only for the error. Descriptor order is also the order of elements when the record is an
  // array.
  const std::array fields{text_field("day", s.day)};
  auto r = read_record(text, "Sent", fields);
  return r ? "day " + s.day : r.error().text();
}

std::string read_endpoint(std::string_view text) {
  Endpoint e;
  RecordField pid = u32_field("pid", e.pid, true);
  // An array may end before by or version but not before pid: ["u","t",7] is accepted, while
  // ["u","t"] is refused as length 2.
  pid.may_trail = false;
  const std::array fields{text_field("url", e.url), text_field("token", e.token), pid,
                          optional_text_field("by", e.by, true), optional_text_field("version", e.version, true)};
  auto r = read_record(text, "Endpoint", fields);
  if (!r) return r.error().text();
  return e.url + " " + e.token + " " + std::to_string(e.pid) + " " + e.by.value_or("-") + " " +
         e.version.value_or("-");
}

TEST(JsonFile, RecordRules) {
  struct Case {
    std::string text;
    std::string want;
  };
  // Columns count from 1. A value of the wrong type is reported at its last character: null fills
  // columns 8 to 11 of {"day":null}, hence 11. Leftover text is reported at its first character,
  // so the x after the closing brace is at 13. Unknown keys are skipped however deeply nested, but
  // a byte order mark is not.
  const Case sent[] = {
      {R"({"day":"2025-01-02"})", "day 2025-01-02"},
      {"{\"day\":\"d\"}\n\n", "day d"},
      {R"({"day":"d", "x": {"a": [null, [1, {"b": null}]]}})", "day d"},
      {"\xEF\xBB\xBF{\"day\":\"d\"}", "expected value at line 1 column 1"},
      {R"({"day":"d"} x)", "trailing characters at line 1 column 13"},
      {R"({"day":"d","day":"e"})", "duplicate field `day` at line 1 column 17"},
      {"{}", "missing field `day` at line 1 column 2"},
      {R"({"day":null})", "invalid type: null, expected a string at line 1 column 11"},
      {R"({"day":5})", "invalid type: integer `5`, expected a string at line 1 column 8"},
      {R"(["d"])", "day d"},
      {"[]", "invalid length 0, expected struct Sent with 1 element at line 1 column 2"},
      {R"("d")", "invalid type: string \"d\", expected struct Sent at line 1 column 3"},
      {R"(["d","e"])", "trailing characters at line 1 column 6"},
      {R"(["d",])", "trailing comma at line 1 column 6"},
  };
  for (const auto& c : sent) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_sent(c.text), c.want);
  }
  // 4294967295 is the largest value a u32 holds; one more, or -1, is an "invalid value". 12.0 is
  // an "invalid type" although it is whole, because it is written as a floating point number. A
  // null by reads as unset.
  const Case endpoint[] = {
      {R"({"url":"u","token":"t","pid":7})", "u t 7 - -"},
      {R"(["u","t",7])", "u t 7 - -"},
      {R"(["u","t",7,"app"])", "u t 7 app -"},
      {R"(["u","t"])", "invalid length 2, expected struct Endpoint with 5 elements at line 1 column 9"},
      {R"({"url":"u","token":"t","pid":4294967295})", "u t 4294967295 - -"},
      {R"({"url":"u","token":"t","pid":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 31"},
      {R"({"url":"u","token":"t","pid":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 39"},
      {R"({"url":"u","token":"t","pid":12.0})", "invalid type: floating point `12.0`, expected u32 at line 1 column 33"},
      {R"({"url":"u","token":"t","pid":1,"by":null})", "u t 1 - -"},
  };
  for (const auto& c : endpoint) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_endpoint(c.text), c.want);
  }
}

TEST(JsonFile, MissingBlankAndBrokenFiles) {
  testing::TempDir dir;
  dir.write("blank.json", "   \n");
  dir.write("empty.json", "");
  dir.write("array.json", "[1]");
  dir.write("bad.json", "\xff{}");
  fs::create_directories(dir / "folder.json");
  // A blank file, an empty one, an absent one and one in an absent folder all succeed with nothing
  // in them, so callers can treat them alike as no state yet.
  for (const char* name : {"blank.json", "empty.json", "none.json", "nowhere/none.json"}) {
    SCOPED_TRACE(name);
    auto r = read_json<json::Value>({dir / name});
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
  }
  // The text is valid JSON but not a map, so the error carries the path and a position.
  auto array = read_json<JsonObject>({dir / "array.json"});
  ASSERT_FALSE(array);
  EXPECT_EQ(array.error().text(),
            (dir / "array.json").string() + " isn't valid: invalid type: sequence, expected a map at line 1 column 3");
  auto bad = read_json<json::Value>({dir / "bad.json"});
  ASSERT_FALSE(bad);
  // The byte 0xff cannot occur in UTF-8, so this fails as a Read error, the same kind as for the
  // folder below, and not as a JSON error with a position.
  EXPECT_EQ(bad.error().kind, FileError::Kind::Read);
  auto folder = read_json<json::Value>({dir / "folder.json"});
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, FileError::Kind::Read);
}

TEST(JsonFile, WritesPrettyWithOrWithoutFinalLineFeedAndKeepsMode) {
  testing::TempDir dir;
  // Keys are written in the order they were added, so b stays ahead of a. An empty object stays on
  // one line as {}.
  json::Value v = json::Value::object();
  v["b"] = 1;
  v["a"] = json::Value::array({"x", nullptr});
  v["e"] = json::Value::object();
  // The flag beside the path decides the final line feed: false here, true for settings.json
  // below. The absent folder new is created on the way.
  ASSERT_TRUE(write_json<json::Value>({dir / "new/state.json", false}, v));
  EXPECT_EQ(dir.read("new/state.json"), "{\n  \"b\": 1,\n  \"a\": [\n    \"x\",\n    null\n  ],\n  \"e\": {}\n}");

  dir.write("settings.json", "{}");
  ::chmod((dir / "settings.json").c_str(), 0600);
  // The file already exists with mode 0600, and rewriting it must not open it to other users.
  ASSERT_TRUE(write_json<json::Value>({dir / "settings.json", true}, v));
  EXPECT_TRUE(dir.read("settings.json").ends_with("}\n"));
  struct stat st{};
  ASSERT_EQ(::stat((dir / "settings.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  dir.write("blocker", "x");
  // blocker is a plain file, so nothing can be created below it.
  auto blocked = write_json<json::Value>({dir / "blocker/state.json", false}, v);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind, FileError::Kind::Write);
}

}  // namespace
}  // namespace qv::lib
