/*
 * Checks how the folder agents work in is chosen: an explicit path first, then agents.json in the
 * config folder, then the environment's value, which the test passes as an argument. The result is
 * a path, the state off, or an error, and the test turns each into one string so that a single
 * table covers them. The config folder is rebuilt for each case.
 */
#include "cli/agent_cortex.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace qv::cli {
namespace {

namespace fs = std::filesystem;

TEST(AgentCortex, ExplicitThenAgentsJsonThenEnvironment) {
  testing::TempDir dir;
  // Has to exist, because a path taken from agents.json is checked. The explicit path x is
  // accepted although the test never makes it.
  fs::create_directories(dir / "chosen");
  const std::string chosen = (dir / "chosen").string();
  const std::string no_cortex =
      "no cortex for agents yet: choose one in Quillvane, run quillvane init, or pass --cortex <path>";
  struct Case {
    std::string name;
    std::optional<fs::path> explicit_path;
    std::optional<std::string> agents_json;  // none: no file
    std::optional<std::string> env;
    std::string want;  // a path, "off", or "error: <message>"
  };
  // A file that says off, is broken or names a folder that is gone settles the answer, even with
  // /env on offer. The environment is reached when the cortex is null, the file is blank or there
  // is no file. Error columns count from 1: in {"enabled":"yes"} the wrong value ends at column
  // 16.
  const Case cases[] = {
      {"explicit wins over off", dir / "x", R"({"version":1,"enabled":false})", std::nullopt, (dir / "x").string()},
      {"off", std::nullopt, R"({"version":1,"enabled":false,"cortex":")" + chosen + "\"}", "/env", "off"},
      {"chosen", std::nullopt, R"({"version":1,"enabled":true,"cortex":")" + chosen + "\"}", "/env", chosen},
      {"chosen but gone", std::nullopt, R"({"version":1,"enabled":true,"cortex":"/nowhere/x"})", "/env",
       "error: the cortex agents use, /nowhere/x, doesn't exist any more; choose another in Quillvane, or run "
       "quillvane cortex use <path>"},
      {"no cortex: environment", std::nullopt, R"({"version":1,"enabled":true,"cortex":null})", "/env", "/env"},
      {"blank file", std::nullopt, "  \n", "/env", "/env"},
      {"no file", std::nullopt, std::nullopt, "/env", "/env"},
      {"nothing", std::nullopt, std::nullopt, std::nullopt, "error: " + no_cortex},
      {"broken", std::nullopt, "{", "/env",
       "error: invalid input: " + (dir / "config/agents.json").string() + " isn't valid: EOF while parsing an object at line 1 column 1"},
      {"wrong type", std::nullopt, R"({"enabled":"yes"})", "/env",
       "error: invalid input: " + (dir / "config/agents.json").string() + " isn't valid: invalid type: string \"yes\", expected a boolean at line 1 column 16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a case that has no file would read the one written by the case before it.
    fs::remove_all(dir / "config");
    fs::create_directories(dir / "config");
    if (c.agents_json) dir.write("config/agents.json", *c.agents_json);
    auto got = resolve_agent_cortex(c.explicit_path, dir / "config", c.env);
    // The error is tested first, because got may only be dereferenced when it holds a value.
    std::string shown = !got ? "error: " + got.error().message
                        : std::holds_alternative<AgentsOff>(*got) ? "off"
                                                                  : std::get<fs::path>(*got).string();
    EXPECT_EQ(shown, c.want);
  }
}

}  // namespace
}  // namespace qv::cli
