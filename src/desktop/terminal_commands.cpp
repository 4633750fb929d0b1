/*
 * Turns the page's terminal requests into calls on the application's panes, and their outcomes
 * into replies. Opening a pane works out what to type and which shell to start from one copy of
 * the settings, then hands both channels over to the pane. Writing, resizing and closing find
 * their pane by the number the page sends. Nothing is kept here between calls.
 */
#include "desktop/terminal_commands.h"

#include "base/unicode.h"
#include "desktop/app_state.h"
#include "desktop/records.h"
#include "desktop/shell_choice.h"
#include "desktop/terminal.h"

namespace qv::desktop::commands {

namespace {

terminal::Size size_of(const Args& args) {
  return {static_cast<std::uint16_t>(args.number("cols")), static_cast<std::uint16_t>(args.number("rows"))};
}

Reply done(const std::expected<void, std::string>& outcome) {
  return outcome ? Reply::null() : Reply::error(outcome.error());
}

}  // namespace

std::optional<std::string> command_to_run(const std::optional<std::string>& run,
                                          const std::optional<std::string>& agent_command) {
  // An absent `run` also differs from "claude" and comes back absent. For "claude", an agent
  // command of "  claude -c " is typed as "claude -c", and one of spaces alone as "claude".
  if (run != "claude") return run;
  const std::string agent(agent_command ? unicode::trim(*agent_command) : "");
  return agent.empty() ? "claude" : agent;
}

Reply terminal_open(const CommandCall& call) {
  AppState& state = *call.state;
  const Settings settings = state.settings().settings();
  const auto run = command_to_run(call.args.optional_text("run"), settings.agent_command);
  auto output = call.args.channel("output");
  auto exit = call.args.channel("exit");
  // Checked before the shell is started, which would otherwise have nowhere to send its output or
  // its end.
  if (!output || !exit) return Reply::error("the window that asked for the terminal is gone");
  auto opened = state.terminals().open(pick_shell(settings.shell), state.cortex_root(), size_of(call.args), run,
                                       std::move(output), std::move(exit));
  if (!opened) return Reply::error(opened.error());
  return Reply::json(to_json(*opened));
}

Reply terminal_write(const CommandCall& call) {
  return done(call.state->terminals().write(static_cast<std::uint32_t>(call.args.number("id")), call.args.text("data")));
}

Reply terminal_resize(const CommandCall& call) {
  return done(call.state->terminals().resize(static_cast<std::uint32_t>(call.args.number("id")), size_of(call.args)));
}

Reply terminal_close(const CommandCall& call) {
  // close gives no outcome, so an unknown pane number gets null here, where a write to it gets an
  // error.
  call.state->terminals().close(static_cast<std::uint32_t>(call.args.number("id")));
  return Reply::null();
}

Reply terminal_shell(const CommandCall& call) {
  return Reply::json(to_json(pick_shell(call.state->settings().settings().shell)));
}

}  // namespace qv::desktop::commands
