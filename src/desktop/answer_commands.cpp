/*
 * Answers the chat page's commands: writing an answer, listing models, resuming a Claude Code
 * session, saving an answer as a memory and keeping chats. An answer travels as events over the
 * channel the page passes in, and its reply is only null; the other commands carry their result or
 * error in the reply. Each answer gets a number when it begins, and that number decides whether
 * its events still count. Settings are read at each call, and chats are looked up under the cortex
 * open at that moment.
 */
#include "desktop/answer_commands.h"

#include "agents/ask/answers.h"
#include "agents/ask/chats.h"
#include "agents/ask/ollama.h"
#include "agents/client/notes_source.h"
#include "agents/client/operations.h"
#include "core/ask/citations.h"
#include "core/folders.h"
#include "desktop/answer_backend.h"
#include "desktop/app_state.h"
#include "desktop/records.h"
#include "desktop/shell.h"
#include "desktop/side_paths.h"

namespace qv::desktop::commands {

namespace {

// Claude Code's run for the open cortex: its working folder (with the MCP configurations) is
// the "ask" folder of the data folder, and the memory tools it reads the cortex with are the
// command-line program's. The sentence without a data folder or that program.
std::expected<claude_code::Config, std::string> claude_code_config(const ClaudeCodeBackend& choice,
                                                                   const std::filesystem::path& cortex) {
  auto data = core::data_dir();
  if (!data) return std::unexpected("no data folder for Claude Code's configuration");
  auto cli = cli_program();
  if (!cli) return std::unexpected(cli.error());
  return claude_code::Config{choice.program, std::move(*cli), *data / "ask", cortex, choice.model};
}

// A template because each provider's list has its own model type; that type must convert to JSON.
template <typename T>
Reply list_or_sentence(const std::expected<std::vector<T>, Failure>& r) {
  if (!r) return Reply::error(r.error().sentence());
  return Reply::json(json::Value(*r));
}

}  // namespace

Reply ask(const CommandCall& call) {
  AppState& state = *call.state;
  answers::Question question{call.args.text("question"), {}, call.args.optional_text("resume")};
  for (const auto& turn : call.args.value("history")) question.history.push_back(*answers::read_history_turn(turn));
  auto events = call.args.channel("events");

  // The root and the client used below both come from this one start, not from the state again, so
  // Claude Code's run and the notes source concern the same cortex even if another is opened
  // meanwhile.
  const AppState::AnswerStart start = state.begin_answer();
  const Settings settings = state.settings().settings();
  // Stays in place when the settings give no usable back end, so a question without a model still
  // gets a search. A Claude Code program that was found but cannot be configured is different:
  // that ends in an error reply.
  answers::Backend backend = answers::SearchOnly{};
  if (auto choice = answer_backend(settings)) {
    if (auto* claude = std::get_if<ClaudeCodeBackend>(&*choice)) {
      auto config = claude_code_config(*claude, start.open.root);
      if (!config) return Reply::error(config.error());
      backend = answers::ClaudeCodeBackend{std::move(*config)};
    } else if (auto* ollama = std::get_if<OllamaBackend>(&*choice)) {
      backend = *ollama;
    } else {
      // The only alternative left after the two tests. With a fourth type in AnswerBackend,
      // std::get would throw here for it, so a new back end needs its own branch above.
      backend = std::get<AnthropicBackend>(*choice);
    }
  }

  // Keeps the number by value and asks the state afresh each time, so the result turns false once
  // the state no longer counts this answer as current.
  const auto current = [&state, number = start.number] { return state.answer_current(number); };
  // The gate every event of this answer passes: a stale answer's events are dropped, and a
  // refused one stops the answer.
  const ask::EventSink emit = [&](ask::Event event) {
    // Currency is tested before the send, so a stale answer puts nothing more on the channel. A
    // call without a channel is refused in the same way.
    if (!current() || !events) return false;
    return events->send(ask::to_json(event).dump());
  };
  client::NotesSource notes(start.open.client);
  answers::answer(backend, notes, question, emit, current);
  // Also the reply for an answer that was stopped; the events are what tell the page how it went.
  return Reply::null();
}

Reply ollama_models(const CommandCall& call) {
  const Settings settings = call.state->settings().settings();
  // The same address and default as answer_backend uses, so the models listed are those of the
  // server that would answer.
  return list_or_sentence(ollama::models(settings.ollama_url.value_or(std::string(kDefaultOllamaUrl))));
}

Reply anthropic_models(const CommandCall& call) {
  const Settings settings = call.state->settings().settings();
  auto credentials = anthropic_credentials(settings);
  if (!credentials) return Reply::error("Add an Anthropic API key first.");
  return list_or_sentence(anthropic::models(*credentials));
}

Reply claude_code_resume(const CommandCall& call) {
  const Settings settings = call.state->settings().settings();
  auto program = claude_code::which(settings.claude_code_command.value_or(std::string(kDefaultClaudeCommand)));
  if (!program) return Reply::null();
  // Built as for an answer, but with the cortex open now. No program means a null reply, while a
  // missing data folder or command-line program is an error.
  auto config = claude_code_config(ClaudeCodeBackend{*program, settings.claude_code_model}, call.state->cortex_root());
  if (!config) return Reply::error(config.error());
  auto line = claude_code::command_line(*config, claude_code::config_path(*config), call.args.text("id"));
  return line ? Reply::json(json::Value(*line)) : Reply::null();
}

Reply save_answer(const CommandCall& call) {
  const std::string question = call.args.text("question");
  std::vector<std::string> sources;
  for (const auto& title : call.args.value("sources")) sources.push_back(title.get<std::string>());
  std::optional<ask::Session> session;
  // A null session leaves the optional empty, and the memory text is then made without one.
  if (const auto& s = call.args.value("session"); !s.is_null()) session = *answers::read_session(s);

  NewMemory memory;
  memory.content = ask::memory_text(question, call.args.text("answer"), sources, session);
  memory.title = answers::memory_title(question);
  memory.kind = "insight";
  auto client = call.state->client();
  auto written = client::write_memory(*client, std::move(memory));
  if (!written) return Reply::error(written.error().text());
  return Reply::json(json::Value(*written));
}

Reply chats_list(const CommandCall& call) {
  // Made an array from the start, so a cortex without chats answers [] and not null.
  json::Value list = json::Value::array();
  for (const auto& summary : chats::list(call.state->cortex_root())) list.push_back(chats::to_json(summary));
  return Reply::json(list);
}

Reply chat_load(const CommandCall& call) {
  auto chat = chats::load(call.state->cortex_root(), call.args.text("id"));
  if (!chat) return Reply::error(chat.error().sentence());
  return Reply::json(*chat);
}

Reply chat_save(const CommandCall& call) {
  auto saved = chats::save(call.state->cortex_root(), call.args.text("id"), call.args.value("chat"));
  // Success has nothing to report, so the page gets null; only a failure carries text.
  return saved ? Reply::null() : Reply::error(saved.error().sentence());
}

Reply chat_delete(const CommandCall& call) {
  auto removed = chats::remove(call.state->cortex_root(), call.args.text("id"));
  return removed ? Reply::null() : Reply::error(removed.error().sentence());
}

}  // namespace qv::desktop::commands
