/*
 * Builds the application's command table, with the argument types, result type, way of running and
 * body of its commands. A row starts in the Row constructor, is adjusted by chained calls such as
 * async or body, and finally gives up its Command to the returned table. Record types are
 * registered in the caller's ExportTypes while the rows are written, so one call yields both the
 * table and the types the bindings need. Row order matters, because the typed commands appear in
 * the bindings in that order.
 */
#include "desktop/command_table.h"

#include <set>

#include "desktop/agents_commands.h"
#include "desktop/answer_commands.h"
#include "desktop/app_state.h"
#include "desktop/cortex_commands.h"
#include "desktop/dictation_commands.h"
#include "desktop/engine_status.h"
#include "desktop/feedback.h"
#include "desktop/note_commands.h"
#include "desktop/prefs.h"
#include "desktop/settings_commands.h"
#include "desktop/system_open.h"
#include "desktop/terminal_commands.h"
#include "desktop/theme.h"
#include "desktop/type_defs.h"
#include "desktop/updates.h"

namespace qv::desktop {

namespace {

using T = TypeExpr;

T text() { return T::text(); }
T boolean() { return T::primitive(Prim::boolean); }
T u16() { return T::primitive(Prim::u16); }
T u32() { return T::primitive(Prim::u32); }
T u64() { return T::primitive(Prim::u64); }
T size() { return T::primitive(Prim::size); }
// On an argument this lets the page leave the key out or send null; on a result it adds "| null"
// to the TypeScript type.
T maybe(T t) { return T::nullable(std::move(t)); }
T list(T t) { return T::list(std::move(t)); }
// The bindings show just the inner type, because an error rejects the promise instead of being
// returned.
T fallible(T t) { return T::result(std::move(t)); }
T nothing() { return T::unit(); }

// A table row being written; its body comes from the command's own module.
struct Row {
  Command c;
  // A row without a result type is written as Promise<null> in the bindings. State, asynchrony and
  // router keep Command's defaults until one of the calls below changes them.
  Row(std::string name, std::vector<std::pair<std::string, TypeExpr>> args, std::optional<TypeExpr> result,
      Runs runs, std::string doc_text = {}) {
    c.name = std::move(name);
    c.args = std::move(args);
    c.result = std::move(result);
    c.runs = runs;
    c.doc = std::move(doc_text);
  }
  // For commands that can be served with a null state, so the body must not touch call.state. Like
  // the other modifiers it works on a temporary row and hands it on, which lets the calls be
  // chained.
  Row&& stateless() && {
    c.takes_state = false;
    return std::move(*this);
  }
  Row&& async() && {
    c.asynchronous = true;
    return std::move(*this);
  }
  // Keeps the command out of the bindings, since typescript_bindings writes members for typed rows
  // alone.
  Row&& extra() && {
    c.router = Router::extra;
    return std::move(*this);
  }
  Row&& body(Body b) && {
    c.body = std::move(b);
    return std::move(*this);
  }
};

// Raising the counter from 7 to 8 makes answer_current(7) false. With no answer running it just
// skips a number, and the next answer gets 9.
Reply answer_cancel(const CommandCall& call) {
  call.state->ask_generation.fetch_add(1);  // the running answer stops at its next event
  return Reply::null();
}

// A body run in place holds up the commands behind it, which also keeps them in order. Tasks can
// overtake one another, so a body that cares about order has to compare call.arrival.
constexpr Runs here = Runs::in_place;
constexpr Runs task = Runs::task;

}  // namespace

// Pass the same ExportTypes on to typescript_bindings, which looks record names up in it by path.
std::vector<Command> command_table(ExportTypes& t) {
  // Registers the record and gives the type expression that refers to it, so naming a record in a
  // row is enough to export it.
  auto rec = [&](std::string_view path) { return record_type(t, path); };
  using namespace paths;
  std::vector<Row> rows;
  // Its root has the same form as the one in the "cortex-switched" event, so a page can compare
  // the two.
  rows.push_back(Row("cortex_info", {}, rec(kCortexInfo), here)
                     .body(commands::cortex_info));
  rows.push_back(Row("tree", {}, fallible(list(rec(kTreeEntry))), task)
                     .body(commands::tree));
  rows.push_back(Row("read_note", {{"path", text()}}, fallible(rec(kNoteView)), task)
                     .body(commands::read_note));
  // The doc lines are copied into the TypeScript bindings, so a change of wording here means
  // generating that file again.
  rows.push_back(Row("save_note", {{"path", text()}, {"content", text()}, {"base", maybe(text())}},
                     fallible(rec(kSaved)), task,
                     doc({"Saves a note. `base` is the SHA-256 (hex) of the text the edit started",
                          "from, the last version this editor read or wrote; with it, a note that",
                          "changed elsewhere since isn't overwritten."}))
                     .body(commands::save_note));
  // The root has to be sent as an empty `dir`, since leaving the key out is refused as missing.
  // `body` may be absent.
  rows.push_back(Row("create_note", {{"dir", text()}, {"title", text()}, {"body", maybe(text())}}, fallible(text()), task,
                     doc({"Creates a note in one of the user's folders (`\"\"` for the cortex root),",
                          "with `body` as its text when given (a template, a daily note)."}))
                     .body(commands::create_note));
  rows.push_back(Row("rename_to_title", {{"path", text()}}, fallible(rec(kMoved)), task,
                     doc({"Renames a note after its title, with links to it updated."}))
                     .body(commands::rename_to_title));
  rows.push_back(Row("delete_note", {{"path", text()}}, fallible(text()), task,
                     doc({"Moves one of the user's notes to the cortex's `.trash/`."}))
                     .body(commands::delete_note));
  rows.push_back(Row("create_folder", {{"path", text()}}, fallible(text()), task)
                     .body(commands::create_folder));
  rows.push_back(Row("rename_note", {{"path", text()}, {"title", text()}}, fallible(rec(kMoved)), task,
                     doc({"Gives one of the user's notes a new title and file name, with links to", "it updated."}))
                     .body(commands::rename_note));
  rows.push_back(Row("rename_folder", {{"path", text()}, {"name", text()}}, fallible(rec(kMoved)), task)
                     .body(commands::rename_folder));
  rows.push_back(Row("delete_folder", {{"path", text()}}, fallible(text()), task,
                     doc({"Moves one of the user's folders, notes and all, to the cortex's `.trash/`."}))
                     .body(commands::delete_folder));
  rows.push_back(Row("move_path", {{"path", text()}, {"to", text()}}, fallible(rec(kMoved)), task,
                     doc({"Moves one of the user's notes or folders into another of their folders",
                          "(`\"\"` for the cortex root), with links updated."}))
                     .body(commands::move_path));
  // Answers with the same record as the renames and moves, so the page can treat putting back like
  // another move.
  rows.push_back(Row("undo_move", {{"id", u64()}}, fallible(rec(kMoved)), task,
                     doc({"Puts the last rename or move back, links and all."}))
                     .body(commands::undo_move));
  rows.push_back(Row("trash_list", {}, fallible(list(rec(kTrashItem))), task)
                     .body(commands::trash_list));
  rows.push_back(Row("trash_restore", {{"path", text()}}, fallible(text()), task)
                     .body(commands::trash_restore));
  rows.push_back(Row("trash_delete", {{"path", text()}}, fallible(nothing()), task)
                     .body(commands::trash_delete));
  rows.push_back(Row("trash_empty", {}, fallible(size()), task)
                     .body(commands::trash_empty));
  rows.push_back(Row("reveal_path", {{"path", text()}}, fallible(nothing()), here,
                     doc({"Shows a note, file or folder of the cortex in the file manager, selected."}))
                     .body(commands::reveal_path));
  // Whether `k` is absent or null, optional_number gives the body no value, and the body picks the
  // number of hits.
  rows.push_back(Row("search", {{"query", text()}, {"k", maybe(size())}}, fallible(list(rec(kSearchHit))), task)
                     .body(commands::search));
  // Has to be a task: in place, a long answer would hold up answer_cancel, the command meant to
  // stop it. The reply carries no answer text, which arrives through `events`. A new chat must
  // still send an empty `history`, while `resume` may be left out.
  rows.push_back(Row("ask",
                     {{"question", text()},
                      {"history", list(rec(kHistoryTurn))},
                      {"resume", maybe(text())},
                      {"events", T::channel(rec(kEvent))}},
                     fallible(nothing()), task,
                     doc({"Answers `question` with the model chosen in Settings, which searches",
                          "and reads the cortex as it needs, streaming what it does to `events`.",
                          "The chat so far comes with it: `history` for models the app talks to,",
                          "`resume` for Claude Code, which keeps its own session. A newer question",
                          "or `answer_cancel` stops it. With no model chosen, the notes that match",
                          "are the sources, with no answer."}))
                     .body(commands::ask));
  // The chat rows run in place, so a save followed by a load is served in that order.
  rows.push_back(Row("chats_list", {}, list(rec(kChatSummary)), here).body(commands::chats_list));
  rows.push_back(Row("chat_load", {{"id", text()}}, fallible(T::json()), here).body(commands::chat_load));
  // `chat` passes the argument check with whatever JSON it holds, so its shape is for the body to
  // judge.
  rows.push_back(Row("chat_save", {{"id", text()}, {"chat", T::json()}}, fallible(nothing()), here)
                     .body(commands::chat_save));
  rows.push_back(Row("chat_delete", {{"id", text()}}, fallible(nothing()), here,
                     doc({"Moves a chat to the cortex's `.trash/`."}))
                     .body(commands::chat_delete));
  rows.push_back(Row("prefs_load", {{"name", text()}}, fallible(maybe(T::json())), here,
                     doc({"One of the cortex's own settings files in `.quillvane/`, or null before",
                          "it is first saved."}))
                     .body(commands::prefs_load));
  rows.push_back(Row("prefs_save", {{"name", text()}, {"value", T::json()}}, fallible(nothing()), here)
                     .body(commands::prefs_save));
  // Runs in place, so it is served while the answer's task is still at work and doesn't wait for a
  // free worker.
  rows.push_back(Row("answer_cancel", {}, std::nullopt, here, doc({"Stops the answer being written, if any."}))
                     .body(answer_cancel));
  // The page has three outcomes to handle: a rejection with a sentence, null, or the command.
  rows.push_back(Row("claude_code_resume", {{"id", text()}}, fallible(maybe(text())), task,
                     doc({"The command that continues Claude Code session `id` in a terminal, made",
                          "from Settings rather than taken from the chat, whose copy anything that",
                          "can write the cortex could change. None when `id` isn't a session id or",
                          "Claude Code isn't installed."}))
                     .body(commands::claude_code_resume));
  // The model lists are tasks because they wait for a provider's reply, however long that takes.
  rows.push_back(Row("ollama_models", {}, fallible(list(text())), task, doc({"The models the configured Ollama has."}))
                     .body(commands::ollama_models));
  rows.push_back(Row("anthropic_models", {}, fallible(list(text())), task,
                     doc({"The Claude models the configured key can use, newest first."}))
                     .body(commands::anthropic_models));
  // Leaving `key` out is refused as a missing argument, so forgetting it takes an explicit empty
  // text.
  rows.push_back(Row("save_anthropic_key", {{"key", text()}}, fallible(rec(kSettingsView)), here,
                     doc({"Keeps `key` for answers written by Claude; empty forgets it. Kept apart",
                          "from [`save_settings`] so the key never goes back to the window."}))
                     .body(commands::save_anthropic_key));
  // A `session` that is given but malformed is refused by the argument check, before a memory can
  // be written.
  rows.push_back(Row("save_answer",
                     {{"question", text()}, {"answer", text()}, {"sources", list(text())}, {"session", maybe(rec(kSession))}},
                     fallible(rec(kNoteSummary)), task,
                     doc({"Keeps an answer as a memory, linked to the notes it cites. `sources`",
                          "are their titles, in the order they are numbered; `session` is the",
                          "agent's session it came from, with how to resume it."}))
                     .body(commands::save_answer));
  rows.push_back(Row("graph", {}, fallible(rec(kGraph)), task, doc({"Notes, their links, and the files they use."}))
                     .body(commands::graph));
  rows.push_back(Row("open_asset", {{"path", text()}}, fallible(nothing()), here,
                     doc({"Opens a file a note uses (a spreadsheet, a PDF\u2026) in its default app.",
                          "The file is on this computer, so the app finds it itself."}))
                     .body(commands::open_asset));
  // The signature asks for nothing more than a text, so the http(s) rule is the body's to enforce.
  rows.push_back(Row("open_url", {{"url", text()}}, fallible(nothing()), here,
                     doc({"Opens a web link in the default browser. Only http(s), so a note's link",
                          "can't start a program."}))
                     .stateless()
                     .body(commands::open_url));
  rows.push_back(Row("tags", {}, fallible(list(rec(kTagCount))), task,
                     doc({"Every tag in the cortex with its note count, for tag completion."}))
                     .body(commands::tags));
  rows.push_back(Row("facts_due", {}, fallible(list(rec(kNoteSummary))), task,
                     doc({"Facts past their review date. The app only lists them: agents",
                          "revalidate, supersede or retire facts."}))
                     .body(commands::facts_due));
  rows.push_back(Row("dated_notes", {}, fallible(list(rec(kNoteSummary))), task,
                     doc({"Notes with a created date, for the calendar's counts per day."}))
                     .body(commands::dated_notes));
  // A whole number from 0 up: 30 passes, while -1 and 1.5 are refused before the body runs.
  rows.push_back(Row("usage", {{"days", u32()}}, fallible(rec(kUsageReport)), task,
                     doc({"How agents used the cortex over the last `days` days, for the activity", "tab."}))
                     .body(commands::usage));
  // In place, so that pieces of typed input keep their order; as tasks, two writes could swap.
  rows.push_back(Row("terminal_write", {{"id", u32()}, {"data", text()}}, fallible(nothing()), here)
                     .body(commands::terminal_write));
  // Columns and rows stop at 65535, and larger values are refused by the argument check.
  rows.push_back(Row("terminal_resize", {{"id", u32()}, {"cols", u16()}, {"rows", u16()}}, fallible(nothing()), here)
                     .body(commands::terminal_resize));
  // Unlike writing and resizing, closing has no error in its signature, so the page isn't told to
  // expect one.
  rows.push_back(Row("terminal_close", {{"id", u32()}}, std::nullopt, here)
                     .body(commands::terminal_close));
  rows.push_back(Row("terminal_shell", {}, rec(kShell), here,
                     doc({"The shell new terminals start, for the empty-pane hint."}))
                     .body(commands::terminal_shell));
  rows.push_back(Row("settings", {}, rec(kSettingsView), here)
                     .body(commands::settings));
  // read_general checks the whole record first, so one bad field refuses the call and nothing is
  // saved. The rows that change settings reply with the full view, which the page can put in place
  // of its own copy.
  rows.push_back(Row("save_settings", {{"general", rec(kGeneral)}}, fallible(rec(kSettingsView)), here)
                     .body(commands::save_settings));
  // The picker stays open until the user decides, so in place it would stop the other commands for
  // that long. Cancelling gives null, not an error.
  rows.push_back(Row("pick_folder", {}, maybe(text()), task,
                     doc({"Asks for a folder with the system's folder picker; `None` if cancelled."}))
                     .body(commands::pick_folder));
  // Opening can take a while, so this is a task, and two switches may finish in either order.
  // AppState::switch_to settles that by the arrival number, letting the later request win.
  rows.push_back(Row("switch_cortex", {{"path", text()}}, fallible(rec(kCortexInfo)), task,
                     doc({"Shows another folder as the cortex. The host opens it, creating its",
                          "managed folders and index if it is new. Terminals close: they belong to",
                          "the old cortex."}))
                     .body(commands::switch_cortex));
  rows.push_back(Row("forget_cortex", {{"path", text()}}, fallible(rec(kSettingsView)), here,
                     doc({"Drops a cortex from the recent list (the folder itself is untouched)."}))
                     .body(commands::forget_cortex));
  rows.push_back(Row("save_user_name", {{"name", text()}}, fallible(rec(kSettingsView)), here,
                     doc({"Keeps what to call the user; empty forgets it."}))
                     .body(commands::save_user_name));
  rows.push_back(Row("obsidian_vaults", {}, list(rec(kObsidianVault)), here,
                     doc({"The vaults Obsidian knows, from its `obsidian.json` in the system config",
                          "folder, most recently opened first. Gone folders are left out; no",
                          "Obsidian, or a file we can't read, gives none."}))
                     .stateless()
                     .body(commands::obsidian_vaults));
  rows.push_back(Row("reveal_cortex", {}, fallible(nothing()), here, doc({"Shows the cortex folder in the file manager."}))
                     .body(commands::reveal_cortex));
  // One row serves both directions, and `remove` is required: the page sends false to connect.
  rows.push_back(Row("connect_claude_code", {{"remove", boolean()}}, fallible(text()), task,
                     doc({"Connects Claude Code to the open cortex, making it the one agents use,",
                          "or with `remove` turns agents off. Returns what setup printed."}))
                     .body(commands::connect_claude_code));
  rows.push_back(Row("cortex_cards", {}, list(rec(kCortexCard)), task,
                     doc({"The cortexes opened before, most recent first, each summarised from its",
                          "index without opening it."}))
                     .body(commands::cortex_cards));
  // Needs no state because the path says which index to read. Null means the cortex has no graph
  // yet, while a failure rejects.
  rows.push_back(Row("cortex_graph", {{"path", text()}}, fallible(maybe(rec(kGraph))), task,
                     doc({"A cortex's graph from its index, for its card; none before it was ever", "opened."}))
                     .stateless()
                     .body(commands::cortex_graph));
  rows.push_back(Row("agents_status", {}, fallible(rec(kReport)), task,
                     doc({"The agent connection as `quillvane doctor` reports it."}))
                     .stateless()
                     .body(commands::agents_status));
  // In place, unlike agents_status, because it runs nothing and can be asked often without holding
  // up other commands.
  rows.push_back(Row("agents_brief", {}, rec(kBrief), here,
                     doc({"What changes often, without running anything: whether agents are on,",
                          "their cortex, and the servers running now."}))
                     .stateless()
                     .body(commands::agents_brief));
  // A task: it asks the host, which may take the whole host start-up wait, and in place it would
  // hold up every command after it, answer_cancel among them.
  rows.push_back(Row("engine_status", {}, rec(kEngineStatus), task,
                     doc({"For the developer panel: the host, which process embeds, and which",
                          "sessions go through the host."}))
                     .body(commands::engine_status));
  // This row and the next two reply with the report agents_status gives, so the page can show the
  // new connection without asking again.
  rows.push_back(Row("use_cortex_for_agents", {{"path", text()}}, fallible(rec(kReport)), task,
                     doc({"Makes `path` the cortex agents use and connects Claude Code; then the",
                          "connection as it is now."}))
                     .stateless()
                     .body(commands::use_cortex_for_agents));
  rows.push_back(Row("set_agents_enabled", {{"on", boolean()}}, fallible(rec(kReport)), task,
                     doc({"Turns agents on or off; then the connection as it is now."}))
                     .stateless()
                     .body(commands::set_agents_enabled));
  rows.push_back(Row("repair_agents", {}, fallible(rec(kReport)), task,
                     doc({"Repairs the connection; then the connection as it is now."}))
                     .stateless()
                     .body(commands::repair_agents));
  // Written as `[number, number] | null` in the bindings. It asks the host, so it is a task for
  // the same reason as engine_status.
  rows.push_back(Row("search_model_download", {}, maybe(T::tuple({u64(), u64()})), task,
                     doc({"The search model's first download, which the host makes: bytes done",
                          "and total, or `None` once it is on disk, semantic search is off, or the",
                          "host can't say."}))
                     .body(commands::search_model_download));
  // The update rows build on each other: the check finds a release, the download fetches it and
  // the install uses that download. AppState's Updates carries the release between the calls, so
  // none of the three is stateless.
  rows.push_back(Row("update_check", {{"count", boolean()}}, fallible(maybe(rec(kUpdateInfo))), task,
                     doc({"Looks for a newer version. With `count` (Settings \u203a General \u203a Updates),",
                          "the first check of the day also counts this install as one user on its",
                          "OS that day: one header, nothing else (see quillvane_agents::daily_count)."}))
                     .async()
                     .body(commands::update_check));
  // The page passes this channel as onProgress. The argument check looks just at the channel
  // reference; the record type describes what is sent over it.
  rows.push_back(Row("update_download", {{"on_progress", T::channel(rec(kProgress))}}, fallible(nothing()), task,
                     doc({"Downloads and verifies the update the last check found."}))
                     .async()
                     .body(commands::update_download));
  rows.push_back(Row("update_install", {}, fallible(nothing()), here,
                     doc({"Installs the downloaded update and starts the new version."}))
                     .body(commands::update_install));
  rows.push_back(Row("send_feedback", {{"kind", text()}, {"message", text()}, {"contact", maybe(text())}},
                     fallible(nothing()), task, doc({"Sends one message; the error is a sentence to show the user."}))
                     .async()
                     .stateless()
                     .body(commands::send_feedback));
  rows.push_back(Row("themes_list", {}, fallible(list(rec(kThemeFile))), here, doc({"Your themes, from the themes folder."}))
                     .stateless()
                     .body(commands::themes_list));
  // The argument check lets through whatever JSON is sent, so recognising a theme is up to the
  // body.
  rows.push_back(Row("theme_use", {{"theme", T::json()}}, fallible(nothing()), here,
                     doc({"Makes `theme`, a theme's file as it is, the one every window uses."}))
                     .stateless()
                     .body(commands::theme_use));
  rows.push_back(Row("themes_reveal", {}, fallible(nothing()), here,
                     doc({"Opens the themes folder in the file manager, making it if it's missing."}))
                     .stateless()
                     .body(commands::themes_reveal));

  // The seven commands outside the typed list: raw bodies, or served before it.
  rows.push_back(Row("read_asset", {{"path", text()}}, std::nullopt, task).extra()
                     .body(commands::read_asset));
  // The signature is empty because the file comes as the raw request body, with its details in the
  // headers; the body function reads call.body and call.headers.
  rows.push_back(Row("import_asset", {}, std::nullopt, task).extra()
                     .body(commands::import_asset));
  // The bindings get no member for this row, but its result still exports the kOpened record for
  // the page's hand-written call. The exit channel carries a whole number or null, so the page
  // must handle an end without a code.
  rows.push_back(Row("terminal_open",
                     {{"cols", u16()},
                      {"rows", u16()},
                      {"run", maybe(text())},
                      {"output", T::channel(text())},
                      {"exit", T::channel(maybe(T::primitive(Prim::i64)))}},
                     rec(kOpened), here)
                     .extra()
                     .body(commands::terminal_open));
  // With no binding written for it, the missing result type here says nothing about what the reply
  // holds.
  rows.push_back(Row("dictation_status", {}, std::nullopt, here).extra().body(commands::dictation_status));
  rows.push_back(Row("dictation_download", {{"progress", T::channel(T::tuple({u64(), u64()}))}}, std::nullopt, task)
                     .extra()
                     .body(commands::dictation_download));
  rows.push_back(Row("dictation_start", {{"events", T::channel(T::json())}}, std::nullopt, task)
                     .extra()
                     .body(commands::dictation_start));
  // In place, so a stop is served even while the start or a download is still running as a task.
  rows.push_back(Row("dictation_stop", {}, std::nullopt, here).extra().body(commands::dictation_stop));

  rec(kOpened);
  std::vector<Command> table;
  table.reserve(rows.size());
  // Moves the commands out in row order; the rows are left hollow and go away with this function.
  for (auto& row : rows) table.push_back(std::move(row.c));
  return table;
}

// Gives the first name that repeats an earlier one: for a, b, a it is "a". An empty table gives
// none. The set holds views into the table's own strings, which stay put during the loop.
std::optional<std::string> duplicate_name(const std::vector<Command>& table) {
  std::set<std::string_view> seen;
  for (const auto& c : table) {
    if (!seen.insert(c.name).second) return c.name;
  }
  return std::nullopt;
}

}  // namespace qv::desktop
