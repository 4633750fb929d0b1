/*
 * Turns engine operations into compact JSON calls, posts them through the Client and reads the
 * replies into typed results. A public function usually packs its arguments into a host::op
 * struct; call() then serializes it, picks its resend rule, sends it and decodes the body with a
 * reader from replies.h. A failed send keeps its own error, while a body that does not decode
 * becomes an unreachable error. graph_text and the asset functions send for themselves, since they
 * carry or return raw text or bytes. The functions for the notes source also pass through as_core,
 * which converts client errors to core errors.
 */
#include "agents/client/operations.h"

#include <type_traits>

#include "agents/host/percent.h"
#include "mcp/json_writer.h"

namespace qv::client {

namespace {

using json::Value;

// Builds the nested object that the Query operation sends under its `query` key. An absent folder
// is written as null rather than left out, so the set of keys is the same for every query.
Value search_query(const SearchQuery& q) {
  Value v = Value::object();
  v["query"] = q.query;
  v["k"] = q.k;
  v["folder"] = json::or_null(q.folder);
  v["include_history"] = q.include_history;
  v["tags"] = json::Value(q.tags);
  v["min_relevance"] = q.min_relevance;  // not finite: written as null
  v["expand"] = q.expand;
  return v;
}

// Builds the object sent under `memory`. Only content, tags and links are written directly; the
// other fields are optional and go through or_null.
Value new_memory(const NewMemory& m) {
  Value v = Value::object();
  v["content"] = m.content;
  v["title"] = json::or_null(m.title);
  v["kind"] = json::or_null(m.kind);
  v["tags"] = json::Value(m.tags);
  v["links"] = json::Value(m.links);
  v["importance"] = json::or_null(m.importance);
  v["subfolder"] = json::or_null(m.subfolder);
  return v;
}

// The operation's keys after `op`, in their fixed order.
void operation_keys(Value& v, const host::Call& call) {
  // The lambda is instantiated once per operation type, so the branches must be `if constexpr`: a
  // plain `if` would have to compile o.path for types without that field. An operation that
  // matches no branch, such as Info or TrashEmpty, adds nothing and is sent with `op` alone. A new
  // operation with fields therefore needs a branch here, as the compiler will not ask for one.
  std::visit(
      [&](const auto& o) {
        using O = std::decay_t<decltype(o)>;
        namespace op = host::op;
        if constexpr (std::is_same_v<O, op::ReadNote> || std::is_same_v<O, op::RenameToTitle> ||
                      std::is_same_v<O, op::DeleteNote> || std::is_same_v<O, op::DeleteFolder> ||
                      std::is_same_v<O, op::CreateFolder> || std::is_same_v<O, op::TrashRestore> ||
                      std::is_same_v<O, op::TrashDelete>) {
          v["path"] = o.path;
        } else if constexpr (std::is_same_v<O, op::SaveNote>) {
          v["path"] = o.path;
          v["content"] = o.content;
          v["base"] = json::or_null(o.base);
        } else if constexpr (std::is_same_v<O, op::CreateNote>) {
          v["dir"] = o.dir;
          v["title"] = o.title;
          v["body"] = json::or_null(o.body);
        } else if constexpr (std::is_same_v<O, op::RenameNote>) {
          v["path"] = o.path;
          v["title"] = o.title;
        } else if constexpr (std::is_same_v<O, op::RenameFolder>) {
          v["path"] = o.path;
          v["name"] = o.name;
        } else if constexpr (std::is_same_v<O, op::MovePath>) {
          v["path"] = o.path;
          v["to"] = o.to;
        } else if constexpr (std::is_same_v<O, op::UndoMove>) {
          v["id"] = o.id;
        } else if constexpr (std::is_same_v<O, op::Search>) {
          v["query"] = o.query;
          // Here `query` is plain text and k may be null, whereas Query sends a whole object under
          // the same key.
          v["k"] = json::or_null(o.k);
        } else if constexpr (std::is_same_v<O, op::Query>) {
          v["query"] = search_query(o.query);
        } else if constexpr (std::is_same_v<O, op::Graph>) {
          v["notes_only"] = o.notes_only;
        } else if constexpr (std::is_same_v<O, op::FindNote>) {
          v["name"] = o.name;
        } else if constexpr (std::is_same_v<O, op::Passage>) {
          v["note_id"] = o.note_id;
          v["heading_path"] = o.heading_path;
          v["max_chars"] = o.max_chars;
        } else if constexpr (std::is_same_v<O, op::WriteMemory>) {
          v["memory"] = new_memory(o.memory);
        } else if constexpr (std::is_same_v<O, op::Usage>) {
          v["days"] = o.days;
        }
      },
      call);
}

// Operations that only read may be sent again after an exchange that may have arrived.
Resend resend_rule(const host::Call& call) {
  // The case numbers are positions in host::Call's list of alternatives. Inserting or reordering
  // alternatives there shifts them without a compile error, so this switch must be changed along
  // with that list.
  switch (call.index()) {
    case 0:   // info
    case 1:   // tree
    case 2:   // read_note
    case 13:  // trash_list
    case 17:  // search
    case 18:  // query
    case 19:  // graph
    case 20:  // find_note
    case 21:  // passage
    case 22:  // tags
    case 23:  // facts_due
    case 24:  // dated_notes
    case 26:  // model_download
    case 27:  // usage
      return Resend::always;
    default:
      // Writes land here, and so does any index not listed above. Sending a write again after it
      // may have arrived could carry it out twice, so an operation belongs in the list above only
      // if repeating it changes nothing.
      return Resend::only_unsent;
  }
}

// Posts the call and reads the reply with `read`.
template <typename T, typename ReadFn>
Result<T> call(const Client& c, const host::Call& op, ReadFn read) {
  // QV_TRY returns a send error to the caller at once, so `read` sees only the body of a
  // successful send.
  auto body = QV_TRY(c.send("/api", {}, serialize_call(op), false, resend_rule(op)));
  auto decoded = read(body);
  // The host has already answered at this point. For a write, an unreachable error from here does
  // not mean that the operation was not carried out.
  if (!decoded) return std::unexpected(Error::unreachable(std::move(decoded.error())));
  // A void result has no value to move out, so it needs a branch of its own that is chosen at
  // compile time.
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*decoded);
  }
}

// Converts from this namespace's Result, which holds a client Error, to qv::Result, which holds a
// core error. It moves the value out and so does not fit Result<void>.
template <typename T>
qv::Result<T> as_core(Result<T> r) {
  if (!r) return std::unexpected(to_core_error(r.error()));
  return std::move(*r);
}

}  // namespace

std::string serialize_call(const host::Call& call) {
  Value v = Value::object();
  // `op` is set before operation_keys runs because keys are written in the order they are added.
  // Usage{30} gives the operation's name under `op`, followed by "days":30.
  v["op"] = std::string(host::op_name(call));
  operation_keys(v, call);
  return json::write_compact(v);
}

// The wrappers from here on copy their string_view arguments into the operation struct, so a
// caller's text needs to stay alive only for the duration of the call.
Result<Info> info(const Client& c) { return call<Info>(c, host::op::Info{}, read_info); }
Result<std::vector<TreeEntry>> tree(const Client& c) {
  return call<std::vector<TreeEntry>>(c, host::op::Tree{}, read_tree);
}
Result<NoteView> read_note(const Client& c, std::string_view path) {
  return call<NoteView>(c, host::op::ReadNote{std::string(path)}, read_note_view);
}
Result<void> save_note(const Client& c, std::string_view path, std::string_view content,
                       std::optional<std::string> base) {
  // An absent base is still sent, as null. Success must come back as a JSON null; any other body
  // makes read_null fail.
  return call<void>(c, host::op::SaveNote{std::string(path), std::string(content), std::move(base)}, read_null);
}
Result<std::string> create_note(const Client& c, std::string_view dir, std::string_view title,
                                std::optional<std::string> body) {
  return call<std::string>(c, host::op::CreateNote{std::string(dir), std::string(title), std::move(body)}, read_text);
}
Result<Moved> rename_to_title(const Client& c, std::string_view path) {
  return call<Moved>(c, host::op::RenameToTitle{std::string(path)}, read_moved);
}
Result<Moved> rename_note(const Client& c, std::string_view path, std::string_view title) {
  return call<Moved>(c, host::op::RenameNote{std::string(path), std::string(title)}, read_moved);
}
Result<Moved> rename_folder(const Client& c, std::string_view path, std::string_view name) {
  return call<Moved>(c, host::op::RenameFolder{std::string(path), std::string(name)}, read_moved);
}
Result<std::string> delete_note(const Client& c, std::string_view path) {
  return call<std::string>(c, host::op::DeleteNote{std::string(path)}, read_text);
}
Result<std::string> delete_folder(const Client& c, std::string_view path) {
  return call<std::string>(c, host::op::DeleteFolder{std::string(path)}, read_text);
}
Result<std::string> create_folder(const Client& c, std::string_view path) {
  return call<std::string>(c, host::op::CreateFolder{std::string(path)}, read_text);
}
Result<Moved> move_path(const Client& c, std::string_view path, std::string_view to) {
  return call<Moved>(c, host::op::MovePath{std::string(path), std::string(to)}, read_moved);
}
Result<Moved> undo_move(const Client& c, std::uint64_t id) { return call<Moved>(c, host::op::UndoMove{id}, read_moved); }
Result<std::vector<TrashItem>> trash_list(const Client& c) {
  return call<std::vector<TrashItem>>(c, host::op::TrashList{}, read_trash);
}
Result<std::string> trash_restore(const Client& c, std::string_view path) {
  return call<std::string>(c, host::op::TrashRestore{std::string(path)}, read_text);
}
Result<void> trash_delete(const Client& c, std::string_view path) {
  return call<void>(c, host::op::TrashDelete{std::string(path)}, read_null);
}
Result<std::uint64_t> trash_empty(const Client& c) {
  return call<std::uint64_t>(c, host::op::TrashEmpty{}, read_count);
}
Result<std::vector<SearchHit>> search(const Client& c, std::string_view query, std::optional<std::uint64_t> k) {
  // An absent k is sent as null, which leaves the number of hits to the host.
  return call<std::vector<SearchHit>>(c, host::op::Search{std::string(query), k}, read_hits);
}
Result<std::string> graph_text(const Client& c) {
  // False asks for more than the notes, unlike notes_graph, which passes true. The variable is a
  // host::Call because both serialize_call and resend_rule take the variant.
  const host::Call op = host::op::Graph{false};
  auto body = QV_TRY(c.send("/api", {}, serialize_call(op), false, resend_rule(op)));
  // The decoded graph serves as a check and is then dropped; the caller gets the body exactly as
  // received. Going through call() would return the decoded Graph instead.
  if (auto decoded = read_graph(body); !decoded) return std::unexpected(Error::unreachable(std::move(decoded.error())));
  return body;
}
Result<std::vector<TagCount>> tags(const Client& c) {
  return call<std::vector<TagCount>>(c, host::op::Tags{}, read_tags);
}
Result<std::vector<NoteSummary>> facts_due(const Client& c) {
  return call<std::vector<NoteSummary>>(c, host::op::FactsDue{}, read_note_list);
}
Result<std::vector<NoteSummary>> dated_notes(const Client& c) {
  return call<std::vector<NoteSummary>>(c, host::op::DatedNotes{}, read_note_list);
}
Result<NoteSummary> write_memory(const Client& c, NewMemory memory) {
  return call<NoteSummary>(c, host::op::WriteMemory{std::move(memory)}, read_note_summary);
}
Result<std::optional<std::pair<std::uint64_t, std::uint64_t>>> model_download(const Client& c) {
  // A null reply is a success with no pair in it, so callers must test both the Result and the
  // optional.
  return call<std::optional<std::pair<std::uint64_t, std::uint64_t>>>(c, host::op::ModelDownload{}, read_progress_pair);
}
Result<UsageReport> usage(const Client& c, std::uint32_t days) {
  return call<UsageReport>(c, host::op::Usage{days}, read_usage);
}

// The reply is the file itself, not JSON, so no reader runs and a send error is the only failure.
// Reading changes nothing, hence Resend::always.
Result<std::string> read_asset(const Client& c, std::string_view path) {
  Value v = Value::object();
  v["path"] = std::string(path);
  return c.send("/api/assets/read", {}, json::write_compact(v), true, Resend::always);
}

Result<std::string> import_asset(const Client& c, std::string_view file_name, std::string bytes) {
  // The body is taken up by the file's bytes, so the name travels in a header. It is
  // percent-encoded because a header value cannot carry arbitrary characters such as line breaks.
  auto body = QV_TRY(c.send("/api/assets/import", {{"x-file-name", host::percent_encode(file_name)}},
                            std::move(bytes), false, Resend::only_unsent));
  // Unlike the file that was sent, the reply is JSON: a single string with the stored path.
  auto stored = read_text(body);
  if (!stored) return std::unexpected(Error::unreachable(std::move(stored.error())));
  return std::move(*stored);
}

qv::Result<std::vector<SearchHit>> query(const Client& c, const SearchQuery& q) {
  return as_core(call<std::vector<SearchHit>>(c, host::op::Query{q}, read_hits));
}
qv::Result<Graph> notes_graph(const Client& c) { return as_core(call<Graph>(c, host::op::Graph{true}, read_graph)); }
qv::Result<std::optional<NoteSummary>> find_note(const Client& c, std::string_view name) {
  return as_core(call<std::optional<NoteSummary>>(c, host::op::FindNote{std::string(name)}, read_found_note));
}
// Sends the same operation as read_note, with the reference in its `path` key. It needs a name of
// its own because overloads cannot differ in return type alone.
qv::Result<NoteView> read_note_for_ask(const Client& c, std::string_view reference) {
  return as_core(read_note(c, reference));
}
qv::Result<std::optional<index::Passage>> passage(const Client& c, std::string_view note_id,
                                                  std::string_view heading_path, std::uint64_t max_chars) {
  // A null reply gives an empty optional, not an error.
  return as_core(call<std::optional<index::Passage>>(
      c, host::op::Passage{std::string(note_id), std::string(heading_path), max_chars}, read_passage));
}

}  // namespace qv::client
