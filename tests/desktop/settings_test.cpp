/*
 * Pins the exact text of the settings record and what its readers accept. The default record is
 * compared character by character, deserialize is run over texts that read and texts that fail
 * with an exact message and position, and a round trip ties it to serialize. read_general takes an
 * already parsed value instead of text, so its errors carry no line or column. The tests share no
 * state and can run in any order.
 */
#include "desktop/settings.h"

#include <gtest/gtest.h>

namespace qv::desktop {
namespace {

TEST(SettingsFile, DefaultRecordIsThirteenLinesWithoutAFinalLineBreak) {
  // The API key's line is left out when there is no key, not written as null like the other unset
  // texts: eleven keys and two braces make the thirteen lines.
  EXPECT_EQ(serialize(Settings{}),
            "{\n"
            "  \"cortex\": null,\n"
            "  \"recent_cortexes\": [],\n"
            "  \"shell\": null,\n"
            "  \"agent_command\": null,\n"
            "  \"ollama_url\": null,\n"
            "  \"ollama_model\": null,\n"
            "  \"answer_provider\": \"ollama\",\n"
            "  \"anthropic_model\": null,\n"
            "  \"claude_code_command\": null,\n"
            "  \"claude_code_model\": null,\n"
            "  \"user_name\": null\n"
            "}");
}

TEST(SettingsFile, KeyOnlyWhenHeldAndRecentListOnLinesOfItsOwn) {
  Settings s;
  s.cortex = "/home/a/Notes \"x\"";
  s.recent_cortexes = {"/home/a/Notes \"x\"", "/srv/b"};
  s.answer_provider = Provider::claude_code;
  s.anthropic_api_key = "sk-1";
  s.shell = "";
  std::string text = serialize(s);
  EXPECT_NE(text.find("  \"recent_cortexes\": [\n    \"/home/a/Notes \\\"x\\\"\",\n    \"/srv/b\"\n  ],\n"),
            std::string::npos);
  // Pins the place of the key's line as well: between the provider and the model.
  EXPECT_NE(text.find("  \"answer_provider\": \"claude_code\",\n  \"anthropic_api_key\": \"sk-1\",\n"
                      "  \"anthropic_model\": null,"),
            std::string::npos);
  EXPECT_NE(text.find("  \"shell\": \"\",\n"), std::string::npos);  // an empty text stays a text
  auto back = deserialize(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, s);
}

TEST(SettingsFile, ReadsWhatItCanAndRefusesTheWholeFileOtherwise) {
  struct Case {
    const char* text;
    const char* error;  // "" when it reads
  };
  // Columns count from 1 and give the character where reading stopped: the second cortex key ends
  // with its closing quote at column 25, and a trailing comma is reported at the brace after it,
  // column 19. The array form takes the fields in the order serialize writes them, so its seventh
  // element is the provider, and the fields after that may be missing.
  const Case cases[] = {
      {"{}", ""},
      {"{\"user_name\": \"Ada\", \"extra\": {\"deep\": [1, 2]}}", ""},
      {"{\"answer_provider\": {\"claude_code\": null}}", ""},
      {"[\"/c\", [\"/c\"], null, null, null, null, \"anthropic\"]", ""},
      {"{\"cortex\": \"/a\", \"cortex\": \"/a\"}", "duplicate field `cortex` at line 1 column 25"},
      {"{\"answer_provider\": \"Anthropic\"}",
       "unknown variant `Anthropic`, expected one of `ollama`, `anthropic`, `claude_code` at line 1 column 31"},
      {"{\"answer_provider\": null}", "invalid type: null, expected enum Provider at line 1 column 24"},
      {"{\"recent_cortexes\": null}", "invalid type: null, expected a sequence at line 1 column 24"},
      {"{\"shell\": 3}", "invalid type: integer `3`, expected a string at line 1 column 11"},
      {"{\"user_name\": \"x\",}", "trailing comma at line 1 column 19"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"\"ollama\"", "invalid type: string \"ollama\", expected struct Settings at line 1 column 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = deserialize(c.text);
    if (*c.error == '\0') {
      EXPECT_TRUE(read) << read.error().text();
    } else {
      // ASSERT here, because error() may be called only when there is no value; a text that reads
      // by mistake ends the test.
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().text(), c.error);
    }
  }
  auto provider = deserialize("{\"answer_provider\": {\"claude_code\": null}}");
  EXPECT_EQ(provider->answer_provider, Provider::claude_code);
  auto array = deserialize("[\"/c\", [\"/c\"], null, null, null, null, \"anthropic\"]");
  EXPECT_EQ(array->recent_cortexes, std::vector<std::string>{"/c"});
  EXPECT_EQ(array->answer_provider, Provider::anthropic);
}

TEST(SettingsFile, GeneralNeedsItsProviderAndTakesTextsOrNull) {
  auto g = read_general(*json::parse(R"({"answer_provider":"ollama","ollama_model":"  llama  ","shell":null})"));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->ollama_model, "  llama  ");  // trimming is the store's
  EXPECT_EQ(g->shell, std::nullopt);
  EXPECT_EQ(read_general(*json::parse(R"({"shell":"bash"})")).error(), "missing field `answer_provider`");
  EXPECT_EQ(read_general(*json::parse(R"({"answer_provider":"ollama","shell":1})")).error(),
            "invalid type: integer `1`, expected a string");
  // The array form must be complete: seven elements are refused although the provider is there as
  // the fifth, while the first object above leaves out several keys and still reads.
  EXPECT_EQ(read_general(*json::parse(R"([null,null,null,null,"anthropic",null,null])")).error(),
            "invalid length 7, expected struct General with 8 elements");
  EXPECT_TRUE(read_general(*json::parse(R"([null,null,null,null,"anthropic",null,null,null])")));
}

}  // namespace
}  // namespace qv::desktop
