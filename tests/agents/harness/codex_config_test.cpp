/*
 * Feeds TOML texts to codex_server and compares the entry read from them with the one a table row
 * expects. A row pairs a name and a text with the wanted entry, or with nothing where the text
 * must be refused or holds no such table. One loop runs the rows: it first checks that an entry is
 * present or absent as wanted, then compares the fields through a helper.
 */
#include "agents/harness/codex_config.h"

#include <gtest/gtest.h>

namespace qv::harness {
namespace {

struct Case {
  const char* name;
  std::string toml;
  // An entry with an empty command still counts as found, as in the env_vars row; nullopt means
  // codex_server must return nothing.
  std::optional<ServerEntry> want;
};

// A field added to ServerEntry has to be compared here too, or a difference in it would pass
// unnoticed.
bool same(const ServerEntry& a, const ServerEntry& b) {
  return a.command == b.command && a.args == b.args && a.env == b.env && a.passed == b.passed;
}

// The shapes Codex writes and people write by hand read alike; text outside the TOML read here
// gives none, never a guess.
TEST(CodexConfig, ReadsOurServerTableInEveryShape) {
  const ServerEntry full{"/opt/q/quillvane", {"mcp", "serve", "--client", "codex"}, {{"QUILLVANE_CONFIG_DIR", "/c"}}, {}};
  const std::vector<Case> cases = {
      {"as codex mcp add writes it",
       "model = \"o4\"\n\n[mcp_servers.quillvane]\ncommand = \"/opt/q/quillvane\"\nargs = [\"mcp\", \"serve\", "
       "\"--client\", \"codex\"]\n\n[mcp_servers.quillvane.env]\nQUILLVANE_CONFIG_DIR = \"/c\"\n\n[mcp_servers.other]\n"
       "command = \"x\"\n",
       full},
      {"dotted keys, an inline table, literal strings, comments, a multi-line array",
       "[mcp_servers] # servers\nquillvane.command = '/opt/q/quillvane'\nquillvane.args = [\n  'mcp', 'serve', # two\n"
       "  '--client', 'codex',\n]\nquillvane.env = { QUILLVANE_CONFIG_DIR = \"/c\" }\n",
       full},
      {"the whole entry inline, quoted keys, escapes",
       "mcp_servers.\"quillvane\" = { command = \"/opt/q/quill\\u0076ane\", args = [\"mcp\", \"serve\", \"--client\", "
       "\"codex\"], env.QUILLVANE_CONFIG_DIR = \"/c\" }\n",
       full},
      {"env_vars, with numbers, booleans, dates and multi-line strings around it",
       "notice = \"\"\"\n[mcp_servers.quillvane]\ncommand = \"no\"\n\"\"\"\n[mcp_servers.quillvane]\nstartup_timeout_sec = 20\n"
       "enabled = true\nwhen = 1979-05-27 07:32:00Z\nenv_vars = [\"XDG_CONFIG_HOME\", \"QUILLVANE_DATA_DIR\"]\n",
       ServerEntry{"", {}, {}, {"XDG_CONFIG_HOME", "QUILLVANE_DATA_DIR"}}},
      {"an array of tables of the same name is not the table", "[[mcp_servers.quillvane]]\ncommand = \"x\"\n",
       std::nullopt},
      {"no table of ours", "[mcp_servers.quillvane2]\ncommand = \"x\"\n", std::nullopt},
      {"an unclosed table header", "[mcp_servers.quillvane\ncommand = \"x\"\n", std::nullopt},
      {"a string across a line end", "[mcp_servers.quillvane]\ncommand = \"x\n\"\n", std::nullopt},
      {"a bad escape", "[mcp_servers.quillvane]\ncommand = \"\\q\"\n", std::nullopt},
      {"two values on a line", "[mcp_servers.quillvane]\ncommand = \"x\" args = []\n", std::nullopt},
      {"nesting without end", "[mcp_servers.quillvane]\nargs = " + std::string(100000, '['), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = codex_server(c.toml);
    // This has to be an ASSERT: it leaves the test on a mismatch, so `*c.want` below is never read
    // while empty.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_TRUE(same(*got, *c.want)) << got->command << " " << got->args.size() << " " << got->env.size() << " "
                                       << got->passed.size();
    }
  }
}

}  // namespace
}  // namespace qv::harness
