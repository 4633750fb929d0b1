/*
 * Turns the JSON arguments of a memory tool into a typed struct and publishes the matching JSON
 * schema. One constexpr table per tool drives both: read_fields fills one slot per row and
 * record_schema writes one property per row, so the names and types advertised are the ones read.
 * from_arguments then moves the slots into the struct by index, which ties the order of a table's
 * rows to those indexes and to the struct's members. Errors are plain texts, and the first one
 * ends the read.
 */
#include "agents/tools/params.h"

#include <span>
#include <string_view>
#include <variant>

#include "mcp/json_fields.h"

namespace qv::server {

namespace {

// A kind decides three things together: whether the field is required, which reader takes its
// value and which schema type it shows. A new kind needs a case in both read_kind and
// property_schema; without them its value would be dropped and its property would have no type.
enum class Kind {
  text,
  optional_text,
  flag,
  optional_flag,
  optional_count,
  optional_signed,
  optional_number,
  optional_text_list,
};

struct Field {
  std::string_view name;
  Kind kind;
  std::string_view description;  // empty: the property has no description
};

// The other kinds count as optional, so their fields may be absent or null.
bool required(Kind k) { return k == Kind::text || k == Kind::flag; }

// One field's value as read: monostate for a field not given (or null).
using Slot = std::variant<std::monostate, std::string, bool, std::uint64_t, std::int64_t, double,
                          std::vector<std::string>>;

// The reader chosen here fixes the type the slot holds: optional_count gives std::uint64_t and
// optional_signed std::int64_t. take and maybe must later ask for exactly that type.
std::expected<Slot, std::string> read_kind(Kind kind, const json::Value& v) {
  // The readers return different value types; this generic lambda moves each into the one variant
  // and passes refusals on unchanged.
  auto wrap = [](auto r) -> std::expected<Slot, std::string> {
    if (!r) return std::unexpected(std::move(r.error()));
    return Slot(std::move(*r));
  };
  switch (kind) {
    case Kind::text:
    case Kind::optional_text: return wrap(json::read_string(v));
    case Kind::flag:
    case Kind::optional_flag: return wrap(json::read_bool(v));
    // The bound is the full 64-bit range; a tool's own maximum, such as the 100 named for search,
    // is not applied here.
    case Kind::optional_count: return wrap(json::read_unsigned(v, UINT64_MAX, "u64"));
    case Kind::optional_signed: return wrap(json::read_i64(v));
    case Kind::optional_number: return wrap(json::read_f64(v));
    case Kind::optional_text_list: return wrap(json::read_string_list(v));
  }
  return Slot{};
}

// Slots come back in table order, whatever the order of the keys, and keys that no row names are
// ignored.
std::expected<std::vector<Slot>, std::string> read_fields(const json::Value& args,
                                                          std::span<const Field> fields) {
  std::vector<Slot> slots(fields.size());
  std::vector<bool> seen(fields.size(), false);
  if (!args.is_object()) return std::unexpected(json::invalid_type(args, "a map"));
  for (const auto& [key, value] : args.items()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name != key) continue;
      seen[i] = true;
      // Null leaves an optional slot at monostate, just like an absent key. For a required field
      // it goes on to the reader like other values.
      if (value.is_null() && !required(fields[i].kind)) break;
      auto slot = read_kind(fields[i].kind, value);
      // A refused value ends the read before absent fields are looked for: search called with
      // {"k": "x"} reports the type of k, not the missing query.
      if (!slot) return std::unexpected(std::move(slot.error()));
      slots[i] = std::move(*slot);
      break;
    }
  }
  // Optional fields need no check, as an empty slot already says the field wasn't given. With
  // several required ones absent, the first in table order is named.
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (required(fields[i].kind) && !seen[i]) return std::unexpected(json::missing_field(fields[i].name));
  return slots;
}

// nullable("string") gives ["string", "null"], in line with read_fields, which accepts null for
// optional fields.
json::Value nullable(const char* type) { return json::Value::array({type, "null"}); }

json::Value property_schema(const Field& f) {
  json::Value p = json::Value::object();
  switch (f.kind) {
    case Kind::text: p["type"] = "string"; break;
    case Kind::optional_text: p["type"] = nullable("string"); break;
    case Kind::flag: p["type"] = "boolean"; break;
    case Kind::optional_flag: p["type"] = nullable("boolean"); break;
    case Kind::optional_count:
      // The format and minimum only tell the client what to send; the check itself is made by
      // read_unsigned in read_kind.
      p["type"] = nullable("integer");
      p["format"] = "uint";
      p["minimum"] = 0;
      break;
    case Kind::optional_signed:
      p["type"] = nullable("integer");
      p["format"] = "int64";
      break;
    case Kind::optional_number:
      p["type"] = nullable("number");
      p["format"] = "double";
      break;
    case Kind::optional_text_list:
      p["type"] = nullable("array");
      p["items"] = json::Value::object({{"type", "string"}});
      break;
  }
  // A row with an empty description, such as `tags` in kWriteMemory, gets no description key at
  // all.
  if (!f.description.empty()) p["description"] = std::string(f.description);
  return p;
}

json::Value record_schema(std::span<const Field> fields) {
  json::Value s = json::Value::object();
  s["type"] = "object";
  json::Value props = json::Value::object();
  json::Value req = json::Value::array();
  for (const auto& f : fields) {
    props[std::string(f.name)] = property_schema(f);
    if (required(f.kind)) req.push_back(std::string(f.name));
  }
  s["properties"] = std::move(props);
  // Tables without a required row, such as kWakeUp and kRecent, get no `required` key; kSearch
  // gets ["query"].
  if (!req.empty()) s["required"] = std::move(req);
  return s;
}

// Typed views of the slots; a required slot always holds its value after read_fields.
template <typename T>
T take(Slot& s) {
  // Moves the value out, so take each slot once. Asking for a type the slot doesn't hold throws
  // std::bad_variant_access, which is what happens when an index and its row's kind disagree.
  return std::move(std::get<T>(s));
}
template <typename T>
std::optional<T> maybe(Slot& s) {
  // Only monostate means absent: false and 0 come back as given values.
  if (std::holds_alternative<std::monostate>(s)) return std::nullopt;
  return std::move(std::get<T>(s));
}

// Published as it stands, line breaks included. from_arguments hands the query on as one string
// without taking the filters apart, so this text must be kept in step with what the search
// understands.
constexpr std::string_view kQueryDescription =
    "What to look for, in natural language or keywords. It can also narrow\n"
    "by what a note is and carries: `tag:rust` or `#rust` (also matches\n"
    "tags under it, like rust/async), `type:decision` (memory, fact,\n"
    "decision, note), `status:accepted`, `path:memory/quillvane`. A comma\n"
    "gives a choice (`type:fact,decision`); a minus or NOT leaves notes\n"
    "out (`-tag:draft`, `NOT type:memory`); OR or | gives either;\n"
    "parentheses group; quotes keep words together (`tag:\"two words\"`).\n"
    "These narrow before ranking, and only the remaining words are\n"
    "searched for; a minus or NOT works on these terms, not on plain\n"
    "words. With no words left, the matching notes are listed, newest\n"
    "first.";

// The default is only told in words: an absent k leaves from_arguments as an empty optional, not
// as 10.
constexpr Field kWakeUp[] = {
    {"k", Kind::optional_count, "How many items of each kind to return (default 10)."},
};

// These rows are read as f[0] to f[5]. A row inserted before the end shifts the later indexes in
// SearchParams::from_arguments.
constexpr Field kSearch[] = {
    {"query", Kind::text, kQueryDescription},
    {"k", Kind::optional_count, "Maximum number of notes to return (default 10, max 100)."},
    {"folder", Kind::optional_text,
     "Limit to a folder or subfolder, e.g. \"facts\" or \"memory/quillvane\"."},
    {"include_history", Kind::optional_flag,
     "Also return retired facts and superseded or deprecated decisions."},
    {"min_relevance", Kind::optional_number,
     "Only return notes at least this relevant, 0 to 1 (default 0: no\ncutoff). 0.5 keeps notes "
     "closer to the best match than to an\naverage note."},
    {"tags", Kind::optional_text_list,
     "Only notes carrying all these tags, e.g. [\"mcp\"]. The briefing lists\nthe cortex's tags."},
};

constexpr Field kGetNote[] = {
    {"id", Kind::text, "Note id, its path inside the cortex (e.g. \"memory/foo.md\"), or its title."},
};

// Only `content` is required. The list of kinds and the range 1 to 5 stand in the descriptions
// alone; the schema and read_fields deal with types.
constexpr Field kWriteMemory[] = {
    {"content", Kind::text, "The memory itself. Keep the original wording; do not paraphrase."},
    {"title", Kind::optional_text,
     "Short title, at most 6 words; it is also the file name. Defaults to\nthe first words of "
     "content."},
    {"kind", Kind::optional_text, "One of: event, insight, preference, howto."},
    {"tags", Kind::optional_text_list, ""},
    {"links", Kind::optional_text_list, "Titles of related notes to link with [[wikilinks]]."},
    {"importance", Kind::optional_signed, "1 (trivia) to 5 (critical)."},
    {"project", Kind::optional_text, "Subfolder inside memory/, e.g. a project name."},
};

// Both rows are texts, so swapping them without the indexes would still compile and run, and put
// the content where the id belongs.
constexpr Field kAppend[] = {
    {"id", Kind::text, "Id or path of a note in memory/."},
    {"content", Kind::text, ""},
};

// The four required texts come first and are taken from f[0] to f[3]; the two optional ones follow
// at f[4] and f[5].
constexpr Field kRecordDecision[] = {
    {"title", Kind::text,
     "Short title, at most 6 words (\"Index uses SQLite FTS5\"); longer\nones are cut. It is also "
     "the file name, after the decision's number."},
    {"context", Kind::text, "Why a decision was needed."},
    {"decision", Kind::text, "What was decided."},
    {"consequences", Kind::text, "What follows from it, good and bad."},
    {"alternatives", Kind::optional_text, ""},
    {"supersedes", Kind::optional_text,
     "Id or path of the decision this replaces; it is marked superseded."},
};

// `source_ref` is Kind::text like the claim, so a fact sent without a source is refused as a
// missing field.
constexpr Field kAddFact[] = {
    {"claim", Kind::text, "One single, stable claim."},
    {"source_ref", Kind::text,
     "Where it comes from: a URL, a file path, or \"user said on <date>\"."},
    {"title", Kind::optional_text,
     "Short title, at most 6 words; it is also the file name, after the\nfact's number. Defaults "
     "to the first words of the claim."},
    {"supersedes", Kind::optional_text, "Id or path of the fact this corrects; it is retired and kept."},
    {"topic", Kind::optional_text, "Subfolder inside facts/, e.g. \"people\"."},
};

// `still_true` is a required flag, so leaving it out is refused and can't be mistaken for false.
constexpr Field kRevalidate[] = {
    {"id", Kind::text, "Id or path of the fact."},
    {"still_true", Kind::flag, "Whether the fact still holds after checking."},
    {"evidence", Kind::text,
     "What you checked, e.g. \"read Cargo.toml\" or \"user confirmed today\"."},
    {"correction", Kind::optional_text,
     "When it no longer holds: the corrected claim. Leave empty to retire it."},
    {"correction_source", Kind::optional_text,
     "Source of the correction, if different from the evidence."},
};

// Has the same names and kinds as kDeprecate; only the descriptions differ, so each tool's schema
// speaks of its own kind of note.
constexpr Field kRetire[] = {
    {"id", Kind::text, "Id or path of the fact."},
    {"reason", Kind::text, "Why it no longer holds."},
};

constexpr Field kDeprecate[] = {
    {"id", Kind::text, "Id or path of the decision."},
    {"reason", Kind::text, "Why it no longer applies."},
};

// With no required row, an empty object is accepted and both members come out empty.
constexpr Field kRecent[] = {
    {"folder", Kind::optional_text, "One of: memory, decisions, facts."},
    {"k", Kind::optional_count, ""},
};

constexpr Field kRelated[] = {
    {"id", Kind::text, "Note id or path."},
};

}  // namespace

// Declares `read` and `f` in the calling function and returns from it on a refusal. It therefore
// fits once per function, and needs `args` in scope and a std::expected return type that takes the
// error text. `f` refers into `read`, so the slots live until that function ends. The last
// semicolon is part of the macro, which is why its uses have none.
#define QV_READ(fields)                       \
  auto read = read_fields(args, fields);      \
  if (!read) return std::unexpected(std::move(read.error())); \
  auto& f = *read;

// {} gives an empty k, and {"k": 5} gives 5.
std::expected<WakeUpParams, std::string> WakeUpParams::from_arguments(const json::Value& args) {
  QV_READ(kWakeUp)
  return WakeUpParams{maybe<std::uint64_t>(f[0])};
}
json::Value WakeUpParams::schema() { return record_schema(kWakeUp); }

std::expected<SearchParams, std::string> SearchParams::from_arguments(const json::Value& args) {
  QV_READ(kSearch)
  return SearchParams{take<std::string>(f[0]), maybe<std::uint64_t>(f[1]), maybe<std::string>(f[2]),
                      maybe<bool>(f[3]), maybe<double>(f[4]), maybe<std::vector<std::string>>(f[5])};
}
json::Value SearchParams::schema() { return record_schema(kSearch); }

std::expected<GetNoteParams, std::string> GetNoteParams::from_arguments(const json::Value& args) {
  QV_READ(kGetNote)
  return GetNoteParams{take<std::string>(f[0])};
}
json::Value GetNoteParams::schema() { return record_schema(kGetNote); }

// f[3] and f[4] are both text lists, tags and then links, so the compiler won't notice if they
// change places.
std::expected<WriteMemoryParams, std::string> WriteMemoryParams::from_arguments(const json::Value& args) {
  QV_READ(kWriteMemory)
  return WriteMemoryParams{take<std::string>(f[0]),
                           maybe<std::string>(f[1]),
                           maybe<std::string>(f[2]),
                           maybe<std::vector<std::string>>(f[3]),
                           maybe<std::vector<std::string>>(f[4]),
                           maybe<std::int64_t>(f[5]),
                           maybe<std::string>(f[6])};
}
json::Value WriteMemoryParams::schema() { return record_schema(kWriteMemory); }

std::expected<AppendParams, std::string> AppendParams::from_arguments(const json::Value& args) {
  QV_READ(kAppend)
  return AppendParams{take<std::string>(f[0]), take<std::string>(f[1])};
}
json::Value AppendParams::schema() { return record_schema(kAppend); }

std::expected<RecordDecisionParams, std::string> RecordDecisionParams::from_arguments(
    const json::Value& args) {
  QV_READ(kRecordDecision)
  return RecordDecisionParams{take<std::string>(f[0]), take<std::string>(f[1]), take<std::string>(f[2]),
                              take<std::string>(f[3]), maybe<std::string>(f[4]), maybe<std::string>(f[5])};
}
json::Value RecordDecisionParams::schema() { return record_schema(kRecordDecision); }

std::expected<AddFactParams, std::string> AddFactParams::from_arguments(const json::Value& args) {
  QV_READ(kAddFact)
  return AddFactParams{take<std::string>(f[0]), take<std::string>(f[1]), maybe<std::string>(f[2]),
                       maybe<std::string>(f[3]), maybe<std::string>(f[4])};
}
json::Value AddFactParams::schema() { return record_schema(kAddFact); }

// f[1] is the one slot here that holds a bool; the others hold texts, so moving `still_true` in
// the table means moving take<bool> too.
std::expected<RevalidateParams, std::string> RevalidateParams::from_arguments(const json::Value& args) {
  QV_READ(kRevalidate)
  return RevalidateParams{take<std::string>(f[0]), take<bool>(f[1]), take<std::string>(f[2]),
                          maybe<std::string>(f[3]), maybe<std::string>(f[4])};
}
json::Value RevalidateParams::schema() { return record_schema(kRevalidate); }

std::expected<RetireParams, std::string> RetireParams::from_arguments(const json::Value& args) {
  QV_READ(kRetire)
  return RetireParams{take<std::string>(f[0]), take<std::string>(f[1])};
}
json::Value RetireParams::schema() { return record_schema(kRetire); }

// With {"id": "x"} the read ends in the missing-field text for `reason`, and no struct is built.
std::expected<DeprecateParams, std::string> DeprecateParams::from_arguments(const json::Value& args) {
  QV_READ(kDeprecate)
  return DeprecateParams{take<std::string>(f[0]), take<std::string>(f[1])};
}
json::Value DeprecateParams::schema() { return record_schema(kDeprecate); }

std::expected<RecentParams, std::string> RecentParams::from_arguments(const json::Value& args) {
  QV_READ(kRecent)
  return RecentParams{maybe<std::string>(f[0]), maybe<std::uint64_t>(f[1])};
}
json::Value RecentParams::schema() { return record_schema(kRecent); }

// Arguments that are not an object are refused before `id` is looked for.
std::expected<RelatedParams, std::string> RelatedParams::from_arguments(const json::Value& args) {
  QV_READ(kRelated)
  return RelatedParams{take<std::string>(f[0])};
}
json::Value RelatedParams::schema() { return record_schema(kRelated); }

#undef QV_READ

}  // namespace qv::server
