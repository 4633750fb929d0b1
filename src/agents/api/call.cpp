/*
 * Turns a request body into a filled Call. read_call walks the JSON once, turning the operation's
 * name into an index and holding the other members aside, because in an object they may come
 * before `op`. The index then picks the alternative to build, and FieldsOf gives a list of fields
 * whose readers write straight into that alternative. The shared matchers for object and array
 * forms run those readers, and read_record does the same for the two nested records. The two name
 * tables and the variant share one order, on which the whole path depends.
 */
#include "agents/api/call.h"

#include <array>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "mcp/json_fields.h"

namespace qv::host {

namespace {

// An entry's position must equal the index of its alternative in Call: read_op turns a name into a
// position, make_call builds from it, and op_name goes the other way. "save_note" is entry 3, as
// op::SaveNote is alternative 3. An entry too many does not compile, but one too few leaves an
// empty name at the end.
constexpr std::array<std::string_view, std::variant_size_v<Call>> kOps = {
    "info",        "tree",          "read_note",    "save_note",     "create_note",
    "rename_to_title", "rename_note", "rename_folder", "delete_note", "delete_folder",
    "create_folder", "move_path",   "undo_move",    "trash_list",    "trash_restore",
    "trash_delete", "trash_empty",  "search",       "query",         "graph",
    "find_note",   "passage",       "tags",         "facts_due",     "dated_notes",
    "write_memory", "model_download", "usage"};

// Same order as kOps. Used only to name the alternative when an array body has the wrong length.
constexpr std::array<std::string_view, std::variant_size_v<Call>> kAlternatives = {
    "Info",        "Tree",          "ReadNote",     "SaveNote",      "CreateNote",
    "RenameToTitle", "RenameNote",  "RenameFolder", "DeleteNote",    "DeleteFolder",
    "CreateFolder", "MovePath",     "UndoMove",     "TrashList",     "TrashRestore",
    "TrashDelete", "TrashEmpty",    "Search",       "Query",         "Graph",
    "FindNote",    "Passage",       "Tags",         "FactsDue",      "DatedNotes",
    "WriteMemory", "ModelDownload", "Usage"};

using Read = std::expected<void, std::string>;

// Field readers: each stores the value it reads, or refuses with the reader's message.
auto text(std::string& dst) {
  // The destination is captured by reference, as in the readers below, so the object being filled
  // must stay in place until its fields have been read.
  return [&dst](const Member& m) -> Read {
    auto v = json::read_string(m.value);
    if (!v) return std::unexpected(v.error());
    dst = std::move(*v);
    return {};
  };
}
auto text_or_null(std::optional<std::string>& dst) {
  return [&dst](const Member& m) -> Read {
    // Null counts as read and leaves the destination alone; in a freshly built record that means
    // no value, the same as leaving the key out.
    if (m.value.is_null()) return {};
    auto v = json::read_string(m.value);
    if (!v) return std::unexpected(v.error());
    dst = std::move(*v);
    return {};
  };
}
template <typename T>
auto unsigned_int(T& dst, std::string_view name) {
  // `name` is captured as a view, so it must outlive the reader; the callers pass literals.
  return [&dst, name](const Member& m) -> Read {
    // The limit is the destination type's own maximum, 4294967295 for the 32-bit `days`, so that
    // the cast below loses nothing.
    auto v = json::read_unsigned(m.value, std::numeric_limits<T>::max(), name);
    if (!v) return std::unexpected(v.error());
    dst = static_cast<T>(*v);
    return {};
  };
}
auto usize_or_null(std::optional<std::uint64_t>& dst) {
  return [&dst](const Member& m) -> Read {
    if (m.value.is_null()) return {};
    auto v = json::read_unsigned(m.value, std::numeric_limits<std::uint64_t>::max(), "usize");
    if (!v) return std::unexpected(v.error());
    dst = *v;
    return {};
  };
}
auto boolean(bool& dst) {
  return [&dst](const Member& m) -> Read {
    auto v = json::read_bool(m.value);
    if (!v) return std::unexpected(v.error());
    dst = *v;
    return {};
  };
}
auto text_list(std::vector<std::string>& dst) {
  return [&dst](const Member& m) -> Read {
    auto v = json::read_string_list(m.value);
    if (!v) return std::unexpected(v.error());
    dst = std::move(*v);
    return {};
  };
}
auto i64_or_null(std::optional<std::int64_t>& dst) {
  return [&dst](const Member& m) -> Read {
    if (m.value.is_null()) return {};
    auto v = json::read_i64(m.value);
    if (!v) return std::unexpected(v.error());
    dst = *v;
    return {};
  };
}
auto f64(double& dst) {
  return [&dst](const Member& m) -> Read {
    auto v = json::read_f64(m.value);
    if (!v) return std::unexpected(v.error());
    dst = *v;
    return {};
  };
}

// The two flags are separate: the first demands the key in the object form, the second demands the
// element in the array form.
Field required(std::string_view name, std::function<Read(const Member&)> read) {
  return {name, true, true, std::move(read)};
}
// May be left out of either form, in which case the destination keeps the default it was built
// with.
Field optional(std::string_view name, std::function<Read(const Member&)> read) {
  return {name, false, false, std::move(read)};
}

// `k` and `folder` may be missing from an object but not from an array, where only the last four
// can be dropped. So {"query":"x"} reads, while ["x", 5] is refused at index 2, the place of
// `folder`.
std::vector<Field> search_query_fields(SearchQuery& q) {
  return {required("query", text(q.query)),
          {"k", false, true, unsigned_int(q.k, "usize")},
          {"folder", false, true, text_or_null(q.folder)},
          optional("include_history", boolean(q.include_history)),
          optional("tags", text_list(q.tags)),
          optional("min_relevance", f64(q.min_relevance)),
          optional("expand", boolean(q.expand))};
}

std::vector<Field> new_memory_fields(NewMemory& m) {
  // In the array form every value must be there, null where null is allowed.
  return {required("content", text(m.content)),
          {"title", false, true, text_or_null(m.title)},
          {"kind", false, true, text_or_null(m.kind)},
          {"tags", false, true, text_list(m.tags)},
          {"links", false, true, text_list(m.links)},
          {"importance", false, true, i64_or_null(m.importance)},
          {"subfolder", false, true, text_or_null(m.subfolder)}};
}

// The fields of each operation, in wire order, bound to the alternative being filled.
struct FieldsOf {
  // Catches the alternatives without an overload of their own, since a non-template overload wins
  // when both match. An alternative that gains fields needs its own overload, or an object's keys
  // for them are silently ignored.
  template <typename Fieldless>
  std::vector<Field> operator()(Fieldless&) const { return {}; }
  std::vector<Field> operator()(op::ReadNote& o) const { return {required("path", text(o.path))}; }
  std::vector<Field> operator()(op::SaveNote& o) const {
    return {required("path", text(o.path)), required("content", text(o.content)),
            optional("base", text_or_null(o.base))};
  }
  std::vector<Field> operator()(op::CreateNote& o) const {
    return {required("dir", text(o.dir)), required("title", text(o.title)),
            optional("body", text_or_null(o.body))};
  }
  std::vector<Field> operator()(op::RenameToTitle& o) const { return {required("path", text(o.path))}; }
  std::vector<Field> operator()(op::RenameNote& o) const {
    return {required("path", text(o.path)), required("title", text(o.title))};
  }
  std::vector<Field> operator()(op::RenameFolder& o) const {
    return {required("path", text(o.path)), required("name", text(o.name))};
  }
  std::vector<Field> operator()(op::DeleteNote& o) const { return {required("path", text(o.path))}; }
  std::vector<Field> operator()(op::DeleteFolder& o) const { return {required("path", text(o.path))}; }
  std::vector<Field> operator()(op::CreateFolder& o) const { return {required("path", text(o.path))}; }
  std::vector<Field> operator()(op::MovePath& o) const {
    return {required("path", text(o.path)), required("to", text(o.to))};
  }
  std::vector<Field> operator()(op::UndoMove& o) const { return {required("id", unsigned_int(o.id, "u64"))}; }
  std::vector<Field> operator()(op::TrashRestore& o) const { return {required("path", text(o.path))}; }
  std::vector<Field> operator()(op::TrashDelete& o) const { return {required("path", text(o.path))}; }
  std::vector<Field> operator()(op::Search& o) const {
    return {required("query", text(o.query)), optional("k", usize_or_null(o.k))};
  }
  std::vector<Field> operator()(op::Query& o) const {
    // The nested record is read into a separate object and moved in only when all of it was
    // accepted.
    return {required("query", [&o](const Member& m) -> Read {
      auto q = read_search_query(m);
      if (!q) return std::unexpected(q.error());
      o.query = std::move(*q);
      return {};
    })};
  }
  std::vector<Field> operator()(op::Graph& o) const { return {optional("notes_only", boolean(o.notes_only))}; }
  std::vector<Field> operator()(op::FindNote& o) const { return {required("name", text(o.name))}; }
  std::vector<Field> operator()(op::Passage& o) const {
    return {required("note_id", text(o.note_id)), required("heading_path", text(o.heading_path)),
            required("max_chars", unsigned_int(o.max_chars, "usize"))};
  }
  std::vector<Field> operator()(op::WriteMemory& o) const {
    return {required("memory", [&o](const Member& m) -> Read {
      auto memory = read_new_memory(m);
      if (!memory) return std::unexpected(memory.error());
      o.memory = std::move(*memory);
      return {};
    })};
  }
  std::vector<Field> operator()(op::Usage& o) const { return {required("days", unsigned_int(o.days, "u32"))}; }
};

// Turns a run-time index into a default-built alternative through a table with one maker per
// variant index. There is no bounds check: the index must come from read_op, which returns only
// positions in kOps.
template <std::size_t... I>
Call make_call(std::size_t index, std::index_sequence<I...>) {
  static constexpr Call (*makers[])() = {[]() -> Call { return std::variant_alternative_t<I, Call>{}; }...};
  return makers[index]();
}

// Lists the names in table order, each in backquotes: unknown variant `x`, expected one of `info`,
// `tree` and so on.
std::string unknown_op(std::string_view name) {
  std::string list;
  for (auto op : kOps) {
    if (!list.empty()) list += ", ";
    list += fmt::format("`{}`", op);
  }
  return fmt::format("unknown variant `{}`, expected one of {}", name, list);
}

// Reads the operation's name at the reader's place: a string naming one of the operations.
// Like every fault of the body's frame, a refusal carries the position it was noticed at.
std::expected<std::size_t, json::ReadError> read_op(json::Reader& r) {
  // An array or object is refused on its opening character, before its contents are read, so a
  // fault inside it cannot be reported instead.
  int c = r.peek();
  if (c == '[' || c == '{') {
    return std::unexpected(r.error(fmt::format("invalid type: {}, expected variant identifier",
                                               c == '[' ? "sequence" : "map")));
  }
  auto v = r.nested_value();
  if (!v) return std::unexpected(v.error());
  if (!v->is_string()) return std::unexpected(r.error(json::invalid_type(*v, "variant identifier")));
  const auto& name = v->get_ref<const std::string&>();
  // The match is exact, case included.
  for (std::size_t i = 0; i < kOps.size(); ++i) {
    if (kOps[i] == name) return i;
  }
  return std::unexpected(r.error(unknown_op(name)));
}

// Reads one member's value and keeps its text, so a nested record can be read key by key.
std::expected<Member, json::ReadError> read_member(json::Reader& r, std::string key, std::string_view body) {
  // The result is dropped: the call is there so that the offset is taken at the value itself and
  // not at blanks before it. The kept text is a view into `body`, which must outlive the Member.
  r.peek();
  std::size_t begin = r.offset();
  auto v = r.nested_value();
  if (!v) return std::unexpected(v.error());
  return Member{std::move(key), std::move(*v), body.substr(begin, r.offset() - begin)};
}

}  // namespace

std::string_view op_name(const Call& call) { return kOps[call.index()]; }

// The field list refers to the local record, which is returned only after every reader has
// finished; a refusal discards whatever was filled so far.
std::expected<NewMemory, std::string> read_new_memory(const Member& m) {
  NewMemory memory;
  auto read = read_record(m, new_memory_fields(memory), "struct NewMemory");
  if (!read) return std::unexpected(read.error());
  return memory;
}

std::expected<SearchQuery, std::string> read_search_query(const Member& m) {
  SearchQuery query;
  auto read = read_record(m, search_query_fields(query), "struct SearchQuery");
  if (!read) return std::unexpected(read.error());
  return query;
}

// Faults surface in a fixed order: the syntax of the object or array and faults of `op` first,
// then the fields, then text after the closing bracket.
std::expected<Call, ApiError> read_call(std::string_view body) {
  auto refuse = [](const json::ReadError& e) { return std::unexpected(ApiError::make(ApiErrorKind::invalid, e.text())); };
  json::Reader r(body);
  std::optional<std::size_t> op;
  std::vector<Member> held;
  bool positional = false;

  int c = r.peek();
  if (c == '{') {
    auto read = r.members([&](std::string key) -> std::expected<void, json::ReadError> {
      // A second `op` is refused here, before its value is read. Other repeated keys are held as
      // they come and left to read_object_fields, which refuses them only if they name a field.
      if (key == "op") {
        if (op) {
          r.peek();
          return std::unexpected(r.error("duplicate field `op`"));
        }
        auto sep = r.colon();
        if (!sep) return sep;
        auto found = read_op(r);
        if (!found) return std::unexpected(found.error());
        op = *found;
        return {};
      }
      auto sep = r.colon();
      if (!sep) return sep;
      // In {"path":"a.md","op":"read_note"} the path arrives before its operation is known, so it
      // can only be held here and matched later.
      auto member = read_member(r, std::move(key), body);
      if (!member) return std::unexpected(member.error());
      held.push_back(std::move(*member));
      return {};
    });
    if (!read) return refuse(read.error());
  } else if (c == '[') {
    positional = true;
    auto read = r.elements([&](std::size_t i) -> std::expected<void, json::ReadError> {
      // Element 0 is not held, so held[0] lines up with the first field. ["save_note","a.md","hi"]
      // gives index 3 and two held elements; the third field, `base`, may be absent and stays
      // empty.
      if (i == 0) {
        auto found = read_op(r);
        if (!found) return std::unexpected(found.error());
        op = *found;
        return {};
      }
      auto member = read_member(r, {}, body);
      if (!member) return std::unexpected(member.error());
      held.push_back(std::move(*member));
      return {};
    });
    if (!read) return refuse(read.error());
  } else {
    // The value is read before its type is refused, so malformed text is reported as a syntax
    // fault.
    auto v = r.value();
    if (!v) return refuse(v.error());
    return refuse(r.error(json::invalid_type(*v, "internally tagged enum Call")));
  }
  // Reached by an object without the key and also by an empty array, whose callback never ran.
  if (!op) return refuse(r.error(json::missing_field("op")));

  // `call` must exist before the field list is made and must not be moved or reassigned until the
  // fields are read, because the readers hold references into the alternative inside it.
  Call call = make_call(*op, std::make_index_sequence<std::variant_size_v<Call>>{});
  auto fields = std::visit(FieldsOf{}, call);
  auto read = positional
                  ? read_array_fields(held, fields, fmt::format("struct variant Call::{}", kAlternatives[*op]))
                  : read_object_fields(held, fields);
  if (!read) return std::unexpected(ApiError::make(ApiErrorKind::invalid, read.error()));
  // Refuses anything left after the object or array, even when every field was read.
  auto end = r.end();
  if (!end) return refuse(end.error());
  return call;
}

}  // namespace qv::host
