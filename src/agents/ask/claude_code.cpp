/*
 * Runs the program as a child process and turns its JSON lines into answer events while it works.
 * One loop polls the three pipes, feeds output to a line splitter, and lets the run's state
 * translate each line into queued events, which go to the sink before the next line is read. The
 * state also gathers the session id, the lit notes and the final result. Once output has closed
 * and the child has ended, the result line decides between failure and an answer, whose sources,
 * lights and session are sent last.
 */
#include "agents/ask/claude_code.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>

#include "agents/ask/json_at.h"
#include "agents/ask/line_stream.h"
#include "agents/harness/hook_entries.h"
#include "agents/harness/registry.h"
#include "base/atomic_write.h"
#include "base/hash.h"
#include "base/unicode.h"
#include "core/ask/answer_loop.h"
#include "core/ask/citations.h"
#include "mcp/json_writer.h"
#include "platform/process.h"

namespace qv::claude_code {
namespace {

using Json = json::Value;
using Clock = std::chrono::steady_clock;

constexpr const char* kAllowedTools = "mcp__quillvane__search_memory,mcp__quillvane__get_note,mcp__quillvane__related";
constexpr const char* kDisallowedTools =
    "mcp__quillvane__wake_up,mcp__quillvane__list_recent,mcp__quillvane__write_memory,"
    "mcp__quillvane__append_to_note,mcp__quillvane__record_decision,mcp__quillvane__add_fact,"
    "mcp__quillvane__revalidate_fact,mcp__quillvane__retire_fact,mcp__quillvane__deprecate_decision";
constexpr const char* kAgent = "Claude Code";
constexpr const char* kCutOff = "Claude Code's output was cut off";
// Strength of the first note a search finds; each later one gets 0.93 of the one before: 0.45,
// 0.4185, about 0.389.
constexpr double kFoundStrength = 0.45;
constexpr double kFoundDecay = 0.93;
// Longest wait of one poll, and so about the longest delay before a cancel, the silence limit or
// the child's end is noticed.
constexpr int kTickMs = 50;

// Cuts after the last "__": "mcp__quillvane__get_note" becomes "get_note". A name without "__"
// stays whole.
std::string short_name(std::string_view name) {
  const auto at = name.rfind("__");
  return std::string(at == std::string_view::npos ? name : name.substr(at + 2));
}

std::string mcp_config(const Config& config) {
  Json server{{"type", "stdio"},
              {"command", config.cli.string()},
              {"args", Json::array({"mcp", "serve", "--cortex", config.cortex.string(), "--client", "ask"})}};
  return json::write_compact(Json{{"mcpServers", Json{{"quillvane", std::move(server)}}}});
}

// The question is not among the arguments: `run` writes it to standard input.
std::vector<std::string> arguments(const Config& config, const std::filesystem::path& mcp_path,
                                   const std::optional<std::string>& resume) {
  std::vector<std::string> args{"-p",
                                "--output-format",
                                "stream-json",
                                "--verbose",
                                "--include-partial-messages",
                                "--system-prompt",
                                ask::system_prompt(),
                                "--strict-mcp-config",
                                "--mcp-config",
                                mcp_path.string(),
                                "--tools",
                                "",
                                "--allowedTools",
                                kAllowedTools,
                                "--disallowedTools",
                                kDisallowedTools};
  if (config.model) {
    // A blank model counts as none, so the option is never passed without a value.
    if (auto model = unicode::trim(*config.model); !model.empty()) {
      args.emplace_back("--model");
      args.emplace_back(model);
    }
  }
  if (resume) {
    args.emplace_back("--resume");
    args.push_back(*resume);
  }
  return args;
}

// What the stream of one run has told so far, and the events of the line being read.
struct RunState {
  ask::NotesSource& notes;
  // The latest id seen in the stream, which may differ from the one being resumed.
  std::optional<std::string> session;
  // A tool result names only its call's id, so the tool's name is kept from the call until the
  // result comes.
  std::map<std::string, std::string> tools;  // tool-use id -> short tool name
  trace::LitList lit;
  // Whether text has gone out since the last discard.
  bool streamed = false;
  enum class Result { none, success, failure } result = Result::none;
  // The answer's text after success, or the reason after failure.
  std::string result_text;
  std::vector<ask::Event> queue;

  // Translates one line into state and queued events. Lines that aren't JSON, or have no type or
  // an unknown one, add no events and don't end the run.
  void line(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return;
    const Json& v = *parsed;
    // Read before the type is checked, so a line of any type can supply the session.
    if (auto id = answers::string_at(v, {"session_id"})) session = std::string(*id);
    const auto type = answers::string_at(v, {"type"});
    if (!type) return;
    if (*type == "stream_event") {
      stream_event(v);
    } else if (*type == "assistant" || *type == "user") {
      const Json* content = answers::json_at(v, {"message", "content"});
      if (!content || !content->is_array()) return;
      for (const auto& element : *content) {
        const auto kind = answers::string_at(element, {"type"});
        if (*type == "assistant" && kind == "tool_use") tool_call(element);
        if (*type == "user" && kind == "tool_result") tool_result(element);
      }
    } else if (*type == "result") {
      result_line(v);
    }
  }

  void stream_event(const Json& v) {
    static const Json kNull;
    const Json* e = answers::json_at(v, {"event"});
    // Lookups in a null value find nothing, so a line without an event falls through without a
    // special case.
    if (!e) e = &kNull;
    const auto type = answers::string_at(*e, {"type"});
    if (type == "content_block_delta") {
      if (answers::string_at(*e, {"delta", "type"}) != "text_delta") return;
      auto piece = answers::string_at(*e, {"delta", "text"});
      if (!piece || piece->empty()) return;
      streamed = true;
      queue.emplace_back(ask::event::Token{std::string(*piece)});
    } else if (type == "content_block_start") {
      // A tool call after streamed text means that text was not the final answer, so the reader is
      // told to drop it. Clearing the flag keeps a second tool block in the same message from
      // sending another discard.
      if (answers::string_at(*e, {"content_block", "type"}) == "tool_use" && streamed) {
        streamed = false;
        queue.emplace_back(ask::event::Discard{});
      }
    }
  }

  // Queues a step for the call and, when it names a known note, lights that note at once without
  // waiting for the result. The step goes first, so the light follows the action that caused it.
  void tool_call(const Json& element) {
    const std::string name(answers::string_at(element, {"name"}).value_or(""));
    const std::string tool = short_name(name);
    if (auto id = answers::string_at(element, {"id"})) tools[std::string(*id)] = tool;
    static const Json kNull;
    const Json* input = answers::json_at(element, {"input"});
    if (!input) input = &kNull;
    std::optional<NoteSummary> found;
    ask::event::Step step;
    if (tool == "get_note" || tool == "related") {
      const std::string reference(answers::string_at(*input, {"id"}).value_or(""));
      // A failed lookup and an unknown note are treated alike: the label shows the raw reference
      // and nothing is lit.
      if (auto note = notes.find_note(reference); note && *note) found = **note;
      const std::string title = found ? found->title : reference;
      step.label = (tool == "get_note" ? "Reading " : "Following links from ") + title;
      if (found) step.note = ask::StepNote{found->path, found->title};
    } else if (tool == "search_memory") {
      step.label = "Searching \u201c" + std::string(answers::string_at(*input, {"query"}).value_or("")) + "\u201d";
    } else {
      step.label = "Using " + tool;
    }
    queue.emplace_back(std::move(step));
    if (found) {
      trace::light_hit(lit, *found);
      queue.emplace_back(ask::event::Lit{trace::lit_event(lit, notes)});
    }
  }

  // Lights the notes a search found. Results of the other tools are passed over, since get_note
  // and related light their note when called.
  void tool_result(const Json& element) {
    const std::string id(answers::string_at(element, {"tool_use_id"}).value_or(""));
    auto tool = tools.find(id);
    if (tool == tools.end() || tool->second != "search_memory") return;
    static const Json kNull;
    const Json* content = answers::json_at(element, {"content"});
    const auto found = result_note_ids(content ? *content : kNull, notes);
    if (found.empty()) return;
    // The order of the results sets the strength, so the list must keep the search's ranking.
    for (std::size_t i = 0; i < found.size(); ++i)
      trace::light(lit, found[i], kFoundStrength * std::pow(kFoundDecay, static_cast<double>(i)), false);
    queue.emplace_back(ask::event::Lit{trace::lit_event(lit, notes)});
  }

  // Success needs both signs: is_error not true, and the subtype "success". Text in the line's
  // result field wins over the fallback sentences, in a failure as well.
  void result_line(const Json& v) {
    const Json* is_error = answers::json_at(v, {"is_error"});
    const auto subtype = answers::string_at(v, {"subtype"});
    const bool success = !(is_error && is_error->is_boolean() && is_error->get<bool>()) && subtype == "success";
    result = success ? Result::success : Result::failure;
    if (auto text = answers::string_at(v, {"result"}); text && !text->empty()) {
      result_text = *text;
    } else if (success) {
      // Drops text kept from an earlier result line, so a later empty success doesn't show it.
      result_text.clear();
    } else if (!subtype) {
      result_text = "the answer failed";
    } else if (*subtype == "error_max_turns") {
      result_text = "it ran out of turns";
    } else {
      // An unlisted subtype is made readable: "error_during_execution" becomes "error during
      // execution".
      result_text = *subtype;
      std::replace(result_text.begin(), result_text.end(), '_', ' ');
    }
  }
};

std::string exit_status(platform::PipedChild::Ended ended) {
  return (ended.by_signal ? "signal: " : "exit code: ") + std::to_string(ended.code);
}

// Adds the flag to those already set, so the descriptor's other modes stay.
bool set_nonblocking(int fd) { return ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0; }

enum class ReadResult { data, end, again };

// Replaces the content of `into` only when data came. An interrupted or not yet ready read is
// reported as `again`, so the caller doesn't take it for the end of the stream.
ReadResult read_some(int fd, std::string& into) {
  char buffer[8192];
  ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got > 0) {
    into.assign(buffer, static_cast<std::size_t>(got));
    return ReadResult::data;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return ReadResult::again;
  return ReadResult::end;  // end of stream, or a read error: both end the stream
}

}  // namespace

// Hashing the path gives a short name that fits any cortex path. The same cortex gets the same
// file each time, so a printed resume command still points at its configuration.
std::filesystem::path config_path(const Config& config) {
  return config.dir / ("mcp-" + core::sha256_hex(config.cortex.string()).substr(0, 16) + ".json");
}

Outcome run(const Config& config, ask::NotesSource& notes, std::string_view prompt,
            const std::optional<std::string>& resume, const ask::EventSink& sink, const RunOptions& options) {
  std::error_code ec;
  std::filesystem::create_directories(config.dir, ec);
  if (ec) return std::unexpected(Failure{IoError::from_errno(ec.value()).message, {}});
  const std::filesystem::path mcp_path = config_path(config);
  // Must be on disk before the child starts, because the child gets only its path.
  if (auto written = lib::write_atomic(mcp_path, mcp_config(config)); !written)
    return std::unexpected(Failure{written.error().message, {}});
  // Checked before it becomes an argument: a text starting with "-" could be read as an option.
  if (resume && !is_session_id(*resume)) return std::unexpected(Failure{"Not a Claude Code session: " + *resume, {}});

  auto started = platform::PipedChild::start(config.program.string(), arguments(config, mcp_path, resume), config.dir);
  if (!started) return std::unexpected(Failure{"Couldn't run " + config.program.string(), {IoError::from_errno(started.error().value()).message}});
  platform::PipedChild& child = *started;  // dropped on every way out: a child still running is ended
  const std::string input(unicode::trim(prompt));
  std::size_t written = 0;
  // With nothing to send, closing the pipe at once gives the child its end of input.
  if (input.empty()) child.input.reset();
  // All pipes must be non-blocking. Otherwise a long question could block in write while the child
  // blocks on a full output pipe, and neither would go on.
  if ((child.input && !set_nonblocking(child.input.get())) || !set_nonblocking(child.output.get()) ||
      !set_nonblocking(child.error.get()))
    return std::unexpected(Failure{"no output from Claude Code", {}});

  RunState state{notes};
  answers::LineStream lines;
  bool refused = false;
  // The queue is moved out and cleared before the sink sees it, so no event is sent twice.
  // Returning false stops the line splitter; `refused` records that the sink was the cause and not
  // bad input.
  const answers::LineStream::OnLine on_line = [&](std::string_view text) {
    state.line(text);
    std::vector<ask::Event> queue = std::move(state.queue);
    state.queue.clear();
    for (auto& event : queue) {
      if (!sink(std::move(event))) {
        refused = true;
        return false;
      }
    }
    return true;
  };
  std::string errors;
  bool out_open = true, err_open = true;
  // Only standard output resets this clock. Messages on the error stream don't keep a silent run
  // alive.
  auto last_output = Clock::now();
  std::optional<Clock::time_point> ended_at;
  std::string piece;
  for (;;) {
    if (options.cancelled && options.cancelled()) return std::optional<Answer>();
    if (out_open && Clock::now() - last_output > options.silence_limit)
      return std::unexpected(
          Failure{kCutOff, {"nothing arrived for " + std::to_string(options.silence_limit.count()) + " seconds"}});
    // Both conditions are needed: the child may end with output still in the pipe, or close its
    // output before it ends.
    const bool ended = child.poll().has_value();
    if (!out_open && ended) {
      // The answer is read and Claude Code has ended. Its error stream may stay open with a
      // program it left behind, so that is read only a moment longer.
      if (!ended_at) ended_at = Clock::now();
      if (!err_open || Clock::now() - *ended_at > std::chrono::milliseconds(500)) break;
    }
    // Closed streams are left out, so a stream's slot varies and its index is kept, -1 meaning not
    // polled. With no streams left, poll just waits out the tick until the child ends.
    pollfd fds[3];
    nfds_t count = 0;
    int out_at = -1, err_at = -1, in_at = -1;
    if (out_open) out_at = static_cast<int>(count), fds[count++] = {child.output.get(), POLLIN, 0};
    if (err_open) err_at = static_cast<int>(count), fds[count++] = {child.error.get(), POLLIN, 0};
    if (child.input) in_at = static_cast<int>(count), fds[count++] = {child.input.get(), POLLOUT, 0};
    // After an interruption the revents are still the zeros set above, so the round reads and
    // writes nothing and the loop goes on.
    if (::poll(fds, count, kTickMs) < 0 && errno != EINTR)
      return std::unexpected(Failure{kCutOff, {IoError::last().message}});
    if (in_at >= 0 && fds[in_at].revents) {
      const ssize_t n = ::write(child.input.get(), input.data() + written, input.size() - written);
      if (n < 0 && errno != EAGAIN && errno != EINTR) return std::unexpected(Failure{IoError::last().message, {}});
      // The pipe may take only part of the question; `written` marks where the next round
      // continues.
      if (n > 0) written += static_cast<std::size_t>(n);
      // Closing the pipe tells the child the question is complete.
      if (written == input.size()) child.input.reset();
    }
    if (err_at >= 0 && fds[err_at].revents) {
      const ReadResult r = read_some(child.error.get(), piece);
      // Kept whole, since its last line becomes the failure sentence if no result line arrives.
      if (r == ReadResult::data) errors += piece;
      if (r == ReadResult::end) err_open = false;
    }
    if (out_at >= 0 && fds[out_at].revents) {
      const ReadResult r = read_some(child.output.get(), piece);
      bool go_on = true;
      if (r == ReadResult::data) {
        last_output = Clock::now();
        go_on = lines.feed(piece, on_line);
      } else if (r == ReadResult::end) {
        out_open = false;
        // Finishing can still pass a line to the sink, so its return value is checked like that of
        // a feed.
        go_on = lines.finish(on_line);
      }
      if (!go_on) {
        // A sink that refused is a stop by the caller and gives an empty outcome, not an error.
        if (refused) return std::optional<Answer>();
        return std::unexpected(Failure{kCutOff, {lines.bad_text().value_or("")}});
      }
    }
  }
  // The loop is left by break only after poll has reported a status, so there is a value to read.
  const auto status = *child.poll();

  // The result line decides, not the exit status, which appears only in the message for a run with
  // neither a result nor error text.
  switch (state.result) {
    case RunState::Result::none: {
      const std::string_view text = unicode::trim(errors);
      if (!text.empty()) return std::unexpected(Failure{"Claude Code: " + last_line(text), {}});
      return std::unexpected(Failure{"Claude Code stopped without answering (" + exit_status(status) + ")", {}});
    }
    case RunState::Result::failure:
      return std::unexpected(Failure{"Claude Code: " + state.result_text, {}});
    case RunState::Result::success:
      break;
  }
  Answer answer;
  answer.text = std::string(unicode::trim(state.result_text));
  // Sources are chosen against the notes lit during the run, and only then lit themselves, so the
  // last light event includes them.
  answer.sources = ask::cite(notes, answer.text, state.lit);
  for (const auto& source : answer.sources)
    if (auto note = notes.find_note(source.note_id); note && *note) trace::light_hit(state.lit, **note);
  if (!sink(ask::event::Sources{answer.sources})) return std::optional<Answer>();
  if (!sink(ask::event::Lit{trace::lit_event(state.lit, notes, std::span<const ask::Source>(answer.sources))}))
    return std::optional<Answer>();
  // Sent after the sources and lights; a run that reported no session skips it.
  if (state.session) {
    if (!sink(ask::event::SessionOf{ask::Session{kAgent, *state.session, command_line(config, mcp_path, *state.session)}}))
      return std::optional<Answer>();
  }
  answer.session = state.session;
  return std::optional<Answer>(std::move(answer));
}

std::optional<std::string> command_line(const Config& config, const std::filesystem::path& mcp_path,
                                        std::string_view id) {
  if (!is_session_id(id)) return std::nullopt;
  std::string program = harness::command_path(config.program);
  const std::string stem = config.program.stem().string();
  if (!stem.empty()) {
    // The short name is used only if PATH leads to this very program; otherwise the terminal might
    // start another one, so the full path stays.
    if (auto found = which(stem); found && *found == config.program) program = stem;
  }
  std::string line = program + " --resume " + std::string(id) + " --mcp-config " + harness::command_path(mcp_path);
  if (config.model) {
    if (auto model = unicode::trim(*config.model); !model.empty())
      line += " --model " + harness::command_path(std::filesystem::path(std::string(model)));
  }
  return line;
}

std::optional<std::filesystem::path> which(std::string_view name) {
  const std::string_view trimmed = unicode::trim(name);
  if (trimmed.empty()) return std::nullopt;
  return lib::find_on_path(std::filesystem::path(std::string(trimmed)));
}

// The first character must be a letter or digit, which keeps an id from looking like an option on
// a command line.
bool is_session_id(std::string_view text) {
  if (text.empty() || text.size() > 128) return false;
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (!alnum(text.front())) return false;
  return std::all_of(text.begin(), text.end(), [&](char c) { return alnum(c) || c == '-' || c == '_'; });
}

// The content is either a string or an array of blocks. Text pieces are joined before parsing,
// since one JSON array may be split over several blocks. Anything else gives an empty list.
std::vector<NoteSummary> result_note_ids(const Json& content, ask::NotesSource& notes) {
  std::string text;
  if (content.is_string()) {
    text = content.get<std::string>();
  } else if (content.is_array()) {
    for (const auto& element : content)
      if (auto piece = answers::string_at(element, {"text"})) text += *piece;
  } else {
    return {};
  }
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<NoteSummary> found;
  for (const auto& element : *parsed) {
    auto id = answers::string_at(element, {"note_id"});
    if (!id) continue;
    // A note named by several hits keeps its first and strongest place.
    if (std::any_of(found.begin(), found.end(), [&](const NoteSummary& n) { return n.id == *id; })) continue;
    if (auto note = notes.find_note(*id); note && *note) found.push_back(std::move(**note));
  }
  return found;
}

// For "a\r\nb\n\n" the lines are "a", "b" and an empty one, and the search from the end returns
// "b".
std::string last_line(std::string_view whole) {
  std::string_view text = whole;
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (!unicode::trim(*it).empty()) return std::string(unicode::trim(*it));
  return std::string(unicode::trim(whole));
}

}  // namespace qv::claude_code
