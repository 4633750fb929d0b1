// Command dispatch.
#include "cli/dispatch.h"

#include <cstdio>
#include <string>

#include "cli/agent_commands.h"
#include "cli/colour.h"
#include "cli/completions.h"
#include "cli/cortex_command.h"
#include "cli/entry.h"
#include "cli/host_daemon.h"
#include "cli/install_command.h"
#include "cli/init.h"
#include "cli/model.h"
#include "cli/serve.h"
#include "cli/update_command.h"
#include "cli/status.h"
#include "cli/usage_command.h"

namespace qv::main {
namespace {

// Runs the parsed command and returns its outcome to the caller. The command is a variant, and one
// visitor built from a set of lambdas sends each kind to its handler; without a command, the
// status and a pointer to the help are printed instead. The release settings travel by reference
// to the update and host handlers, which need them.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
// Lets the template arguments be deduced from the lambdas, whose types have no names to write out.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

void write_stdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

cli::Outcome host(const args::HostArgs& args, const update::ReleaseSettings& build) {
  // The hook holds a reference to `build`, not a copy, so `build` must outlive every call of the
  // hook.
  daemon::HostHooks hooks{[&build](const std::filesystem::path& data_dir) {
    return update::spawn_update_check(data_dir, build.download_base);
  }};
  return daemon::host_main({args.idle_after, args.cortex}, hooks);
}

}  // namespace

cli::Outcome dispatch(std::optional<args::Command> command, const update::ReleaseSettings& build) {
  if (!command) {
    // A failed status is returned at once, so the pointer to the help only follows a status that
    // succeeded.
    if (auto report = cli::status(false); !report) return report;
    bool colour = cli::stdout_colour_choice() != cli::ColourChoice::never;
    write_stdout("\n" + cli::paint_sgr(colour, "90", "quillvane help for the commands") + "\n");
    return {};
  }
  // Every kind of command needs a lambda that accepts it, and all must return the same type, or
  // this doesn't compile. That is why the lambdas ending in `return {}` spell out cli::Outcome.
  return std::visit(
      Overloaded{
          [](const args::cmd::Init& c) { return cli::init(c.args); },
          [](const args::cmd::Cortex& c) { return cli::cortex(c.command); },
          [](const args::cmd::Status& c) { return cli::status(c.args.json); },
          [](const args::cmd::Usage& c) { return usage::usage_command(c.args); },
          [](const args::cmd::Agents& c) { return cli::agents(c.state); },
          [](const args::cmd::Setup& c) { return cli::setup(c.args); },
          [](const args::cmd::Doctor& c) { return cli::doctor(c.args.json); },
          [](const args::cmd::Install& c) { return cli::install_command(c.args); },
          [&build](const args::cmd::Update& c) { return cli::update_command(c.args, build); },
          [](const args::cmd::Model& c) { return cli::model(c.command == args::ModelCommand::Download); },
          [&build](const args::cmd::Mcp& c) {
            // Any kind other than Serve goes to the host.
            return c.command.kind == args::McpCommand::Kind::Serve ? serve(c.command.serve)
                                                                   : host(c.command.host, build);
          },
          [](const args::cmd::Hook& c) { return cli::hook(c.command); },
          [](const args::cmd::Completions& c) -> cli::Outcome {
            write_stdout(args::completion_script(args::command_tree(), c.shell));
            return {};
          },
          [](const args::cmd::Help&) -> cli::Outcome {
            print_help();
            return {};
          },
          [](const args::cmd::Serve& c) { return serve(c.args); },
          [&build](const args::cmd::Host& c) { return host(c.args, build); },
      },
      *command);
}

}  // namespace qv::main
