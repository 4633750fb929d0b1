/*
 * Turns a page's call into work on the Tray and the TrayProgram, and the outcome into a Reply.
 * serve looks the name up in a table that is built once; run then checks the arguments, calls the
 * row's body and answers, either before serve returns or on a thread of the dispatcher's pool.
 * Note bodies first ask the tray for a scope and pass its error on, and the dictation start and
 * download first make sure there is an engine. Task bodies share the Tray and the TrayProgram with
 * those run in place, so both are used from more than one thread.
 */
#include "tray/commands.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <type_traits>

#include "agents/host/blocking_pool.h"
#include "desktop/arg_check.h"
#include "desktop/dictation_commands.h"
#include "dictation/model.h"

namespace qv::tray {

using desktop::Prim;
using desktop::Reply;
using desktop::TypeExpr;

namespace {

// A failure's text reaches the page as the error reply, a value as JSON. as_json first brings the
// different result types to this one.
Reply answer(const std::expected<json::Value, std::string>& result) {
  if (!result) return Reply::error(result.error());
  return Reply::json(*result);
}

template <typename T>
std::expected<json::Value, std::string> as_json(std::expected<T, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  if constexpr (std::is_void_v<T>) {
    return json::Value(nullptr);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    // A missing note becomes null and an empty one "", so the page can tell the two apart.
    return *result ? json::Value(**result) : json::Value(nullptr);
  } else {
    return json::Value(std::move(*result));
  }
}

// The engine's status; without a data folder there is nowhere to keep the speech model.
Reply dictation_status(Tray& tray) {
  if (auto* engine = tray.dictation()) return Reply::json_text(desktop::status_json(engine->status()));
  dictation::DictationStatus none;
  none.available = false;
  none.reason = "There's no data folder to keep the speech model in.";
  none.model_bytes = dictation::kModelBytes;
  return Reply::json_text(desktop::status_json(none));
}

// The sense is inverted: nullopt means there is an engine. Bodies call this before they
// dereference tray.dictation(), which is null otherwise.
std::optional<std::string> no_engine(Tray& tray) {
  if (tray.dictation()) return std::nullopt;
  return "There's no data folder to keep the speech model in.";
}

// Each row gives the name, the arguments, whether it is a task, and the body. A body that waits
// needs true as the third field, since with false it runs inside serve and holds up serve's caller
// until it is done.
std::vector<TrayCommand> make_commands() {
  const TypeExpr text = TypeExpr::text();
  const TypeExpr u32 = TypeExpr::primitive(Prim::u32);
  const TypeExpr u64 = TypeExpr::primitive(Prim::u64);
  const TypeExpr channel = TypeExpr::channel(TypeExpr::json());
  std::vector<TrayCommand> out;
  out.push_back({"tray_status", {}, false, [](const TrayCall& c) { return Reply::json(c.tray.view()); }});
  out.push_back({"tray_act", {{"action", text}}, false, [](const TrayCall& c) {
                   const std::string action = c.args.text("action");
                   // The menu stays open for the overlay switch, so that it shows the new state.
                   if (action != "overlay") c.program.hide("menu");
                   c.program.act(action);
                   return Reply::json(c.tray.view());
                 }});
  out.push_back({"tray_theme", {}, false, [](const TrayCall& c) {
                   auto theme = read_theme(c.tray.config_dir());
                   return Reply::json(theme ? *theme : json::Value(nullptr));
                 }});
  out.push_back({"menu_fit", {{"width", u32}, {"height", u32}}, false, [](const TrayCall& c) {
                   // The u32 in the row's argument list is what keeps this cast from cutting a
                   // value short: arguments are checked against it before the body runs.
                   auto fitted = c.program.fit_menu(c.invocation.window, static_cast<std::uint32_t>(c.args.number("width")),
                                                    static_cast<std::uint32_t>(c.args.number("height")));
                   return fitted ? Reply::null() : Reply::error(fitted.error());
                 }});
  out.push_back({"menu_hide", {}, false, [](const TrayCall& c) {
                   c.program.hide(c.invocation.window);
                   return Reply::null();
                 }});
  out.push_back({"pill_fit", {{"width", u32}, {"height", u32}}, false, [](const TrayCall& c) {
                   auto fitted = c.program.fit_pill(c.invocation.window, static_cast<std::uint32_t>(c.args.number("width")),
                                                    static_cast<std::uint32_t>(c.args.number("height")));
                   return fitted ? Reply::null() : Reply::error(fitted.error());
                 }});
  out.push_back({"pill_open", {}, false, [](const TrayCall& c) {
                   c.program.spawn_quick();
                   return Reply::null();
                 }});
  out.push_back({"quick_hide", {}, false, [](const TrayCall& c) {
                   c.program.hide(c.invocation.window);
                   return Reply::null();
                 }});
  out.push_back({"quick_take_dictate", {}, false,
                 [](const TrayCall& c) { return Reply::json(json::Value(c.tray.take_dictation())); }});
  out.push_back({"quick_context", {}, false, [](const TrayCall& c) {
                   auto root = c.tray.cortex();
                   if (!root) return Reply::error(root.error());
                   return Reply::json(quick_context(*root));
                 }});
  out.push_back({"quick_list", {{"dir", text}, {"limit", u64}}, false, [](const TrayCall& c) {
                   auto root = c.tray.cortex();
                   if (!root) return Reply::error(root.error());
                   auto items = list_notes(*root, c.args.text("dir"), c.args.number("limit"));
                   if (!items) return Reply::error(items.error());
                   return Reply::json(to_json(*items));
                 }});
  out.push_back({"quick_read", {{"path", text}}, true, [](const TrayCall& c) {
                   const std::string path = c.args.text("path");
                   auto notes = c.tray.notes(path);
                   if (!notes) return Reply::error(notes.error());
                   return answer(as_json(read_note(notes->scope, path)));
                 }});
  // `base` (the digest of the text the page last read or wrote) may be left out by a page that
  // relies on the tray's own memory of the note.
  out.push_back({"quick_write", {{"path", text}, {"text", text}, {"base", TypeExpr::nullable(text)}}, true,
                 [](const TrayCall& c) {
                   const std::string path = c.args.text("path");
                   auto notes = c.tray.notes(path);
                   if (!notes) return Reply::error(notes.error());
                   return answer(
                       as_json(write_note(notes->scope, path, c.args.text("text"), c.args.optional_text("base"))));
                 }});
  out.push_back({"quick_append", {{"path", text}, {"new_note", text}, {"entry", text}}, true, [](const TrayCall& c) {
                   const std::string path = c.args.text("path");
                   auto notes = c.tray.notes(path);
                   if (!notes) return Reply::error(notes.error());
                   // Rows declare arguments in snake case, but bodies read them by the name the
                   // page sends, so new_note is read as newNote. An argument of several words
                   // needs both spellings.
                   return answer(
                       as_json(append_note(notes->scope, path, c.args.text("newNote"), c.args.text("entry"))));
                 }});
  out.push_back({"quick_create", {{"dir", text}, {"title", text}, {"text", text}}, true, [](const TrayCall& c) {
                   // No path is passed, because the new note's path is known only once create_note
                   // returns it.
                   auto notes = c.tray.notes(std::nullopt);
                   if (!notes) return Reply::error(notes.error());
                   return answer(
                       as_json(create_note(notes->scope, c.args.text("dir"), c.args.text("title"), c.args.text("text"))));
                 }});
  out.push_back({"dictation_status", {}, false, [](const TrayCall& c) { return dictation_status(c.tray); }});
  out.push_back({"dictation_start", {{"events", channel}}, true, [](const TrayCall& c) {
                   if (auto none = no_engine(c.tray)) return Reply::error(*none);
                   // The callback below may run after this body has returned, when c is gone, so
                   // it captures the objects behind these references and not c.
                   Tray& tray = c.tray;
                   TrayProgram& program = c.program;
                   // Counted before the microphone opens, so that the pill never misses an open one.
                   tray.recording_started();
                   auto started = desktop::start_dictation(*tray.dictation(), c.args.channel("events"), [&tray, &program] {
                     tray.recording_ended();
                     program.microphone_changed();
                   });
                   // A failed start takes back the count made above; otherwise the tray would go
                   // on counting a recording that never began.
                   if (started.kind == Reply::Kind::error) tray.recording_ended();
                   program.microphone_changed();
                   return started;
                 }});
  out.push_back({"dictation_stop", {}, false, [](const TrayCall& c) {
                   if (auto* engine = c.tray.dictation()) engine->stop();
                   return Reply::null();
                 }});
  out.push_back({"dictation_download", {{"progress", channel}}, true, [](const TrayCall& c) {
                   if (auto none = no_engine(c.tray)) return Reply::error(*none);
                   return desktop::download_speech_model(*c.tray.dictation(), c.args.channel("progress"));
                 }});
  return out;
}

}  // namespace

const std::vector<TrayCommand>& tray_commands() {
  // Built on the first call, once even when threads race for it, and not changed afterwards, so
  // references to its rows stay valid until the program exits.
  static const std::vector<TrayCommand> table = make_commands();
  return table;
}

TrayDispatcher::TrayDispatcher(Tray& tray, TrayProgram& program) : tray_(tray), program_(program) {
  host::BlockingPoolSettings pool;
  pool.kept = 2;
  pool.thread_name = "quillvane-task";
  tasks_ = std::make_unique<host::BlockingPool>(pool);
}

// Joins before any member is destroyed, since posted tasks hold this and use tray_ and program_.
// Both of those are references, so their owners must keep them alive longer than the dispatcher.
TrayDispatcher::~TrayDispatcher() { tasks_->join(); }

bool TrayDispatcher::serve(TrayInvocation invocation) {
  const auto& table = tray_commands();
  auto found = std::find_if(table.begin(), table.end(), [&](const TrayCommand& c) { return c.name == invocation.command; });
  if (found == table.end()) return false;
  const TrayCommand& command = *found;
  if (!command.task) {
    run(command, invocation);
  } else {
    // The row is captured by reference, which holds because the table is static; the invocation is
    // moved in, because serve's own copy ends when serve returns. The claim lives as long as the
    // posted function does.
    boost::asio::post(tasks_->executor(), [this, &command, claim = tasks_->claim(), invocation = std::move(invocation)] {
      run(command, invocation);
    });
  }
  return true;
}

void TrayDispatcher::run(const TrayCommand& command, const TrayInvocation& invocation) {
  auto args = desktop::checked_args(command.name, command.args, invocation.args);
  if (!args) {
    invocation.respond(Reply::error(std::move(args.error())));
    return;
  }
  desktop::Args typed(*args, invocation.shell);
  Reply reply;
  try {
    // The TrayCall is a temporary made of references to this function's locals and arguments, so a
    // body must not keep it past its return.
    reply = command.body(TrayCall{tray_, program_, invocation, typed});
  } catch (const std::exception& e) {
    // A std::exception becomes an error reply with the command's name, so the page still gets an
    // answer and a task doesn't throw it into the pool.
    reply = Reply::error("command " + command.name + " failed: " + e.what());
  }
  // Outside the try block, so that an exception thrown by respond itself doesn't lead to a second
  // answer.
  invocation.respond(std::move(reply));
}

}  // namespace qv::tray
