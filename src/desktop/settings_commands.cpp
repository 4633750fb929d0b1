/*
 * Builds the settings view and runs the commands that change settings. Each changing command calls
 * one setter of the store and passes its result to view_after, which answers either the error or a
 * freshly built view.
 */
#include "desktop/settings_commands.h"

#include "agents/ask/claude_code.h"
#include "base/unicode.h"
#include "desktop/answer_backend.h"
#include "desktop/app_state.h"
#include "desktop/shell_choice.h"

namespace qv::desktop {

SettingsView settings_view(AppState& state) {
  // One copy, taken at the start, so the saved values in the view belong to the same state even if
  // another thread saves meanwhile.
  Settings s = state.settings().settings();
  SettingsView v;
  v.cortex = state.cortex_root().string();
  v.recent_cortexes = s.recent_cortexes;
  v.shell = s.shell.value_or("");
  v.default_shell = pick_shell(std::nullopt);
  v.agent_command = s.agent_command.value_or("");
  v.ollama_url = s.ollama_url.value_or("");
  v.ollama_model = s.ollama_model.value_or("");
  v.answer_provider = s.answer_provider;
  // A stored key wins over one from the environment, which is looked up only when none is stored.
  v.anthropic_key = s.anthropic_api_key ? KeySource::settings : anthropic_env_key() ? KeySource::env : KeySource::none;
  v.anthropic_model = s.anthropic_model.value_or("");
  v.claude_code_command = s.claude_code_command.value_or("");
  // An unset command is looked up under the default name, though the view's command field stays
  // empty.
  v.claude_code_found = claude_code::which(s.claude_code_command.value_or(std::string(kDefaultClaudeCommand))).has_value();
  v.claude_code_model = s.claude_code_model.value_or("");
  v.answers_on = answer_backend(s).has_value();
  v.user_name = s.user_name.value_or("");
  return v;
}

namespace commands {

namespace {

// The view is built after the change, so the page gets the values as stored, for example trimmed.
Reply view_after(AppState& state, const std::expected<void, std::string>& changed) {
  if (!changed) return Reply::error(changed.error());
  return Reply::json(to_json(settings_view(state)));
}

}  // namespace

Reply settings(const CommandCall& call) { return Reply::json(to_json(settings_view(*call.state))); }

Reply save_settings(const CommandCall& call) {
  auto general = read_general(call.args.value("general"));  // checked by the dispatcher
  return view_after(*call.state, call.state->settings().set_general(*general));
}

Reply save_user_name(const CommandCall& call) {
  // Trimming here turns a name of spaces into an empty one, which the setter takes as unset.
  std::string name(unicode::trim(call.args.text("name")));
  return view_after(*call.state, call.state->settings().set_user_name(name));
}

Reply save_anthropic_key(const CommandCall& call) {
  std::string key(unicode::trim(call.args.text("key")));
  return view_after(*call.state, call.state->settings().set_anthropic_key(key));
}

}  // namespace commands

}  // namespace qv::desktop
