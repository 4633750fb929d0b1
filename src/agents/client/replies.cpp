/*
 * Decodes the host's JSON reply bodies from their text into the client's record types. A record
 * reader makes an empty record, builds a table of keys whose callbacks write into its fields, and
 * hands the table to decode::object; records nest by naming another reader for a key's value. The
 * public functions at the end apply a reader to the body as one value, as a list or as a value
 * that may be null. A failure at any level is passed up, so a caller gets a finished record or an
 * error, not a half-filled one.
 */
#include "agents/client/replies.h"

#include "agents/client/decode.h"

namespace qv::client {

namespace {

using decode::Key;
using decode::Read;
using json::Reader;

// A key whose value `read` (a reader function or callable) reads into `out`.
template <typename T, typename ReadFn>
Key key(std::string_view name, bool required, T& out, ReadFn read) {
  // The callback holds `out` by reference, so a Key must not outlive the record it fills. The
  // readers below keep both as locals of one function. `read` is copied, so a temporary lambda may
  // be passed for it.
  return Key{name, required, [&out, read](Reader& r, int depth) -> Read<void> {
               auto v = read(r, depth);
               if (!v) return std::unexpected(v.error());
               // Assigned only after the value has been read, so a failed read leaves the field as
               // it was. The field of an optional key that is missing likewise keeps its initial
               // value.
               out = std::move(*v);
               return {};
             }};
}

// An optional text: null and a missing key are none.
Key maybe_text(std::string_view name, std::optional<std::string>& out) {
  // decode::optional takes care of null, and `false` allows the key to be missing; both leave
  // `out` empty.
  return key(name, false, out, [](Reader& r, int depth) {
    return decode::optional<std::string>(r, depth, decode::string);
  });
}

// Turns a reader of one element into a reader of a list of them. It takes a plain function
// pointer, so T is deduced from the element reader, but a capturing lambda cannot be passed. The
// pointer is captured by value, so the returned reader does not depend on this call's locals.
template <typename T>
decode::ValueReader<std::vector<T>> list_of(Read<T> (*element)(Reader&, int)) {
  return [element](Reader& r, int depth) { return decode::list<T>(r, depth, element); };
}

Read<NoteSummary> note_summary(Reader& r, int depth) {
  NoteSummary s;
  // id, path, title and folder must be present; the other six may be null or missing. This reader
  // also serves the nested summaries of NoteView, so a change here affects those replies as well.
  const Key keys[] = {key("id", true, s.id, decode::string),
                      key("path", true, s.path, decode::string),
                      key("title", true, s.title, decode::string),
                      key("folder", true, s.folder, decode::folder),
                      maybe_text("kind", s.kind),
                      maybe_text("status", s.status),
                      maybe_text("source", s.source),
                      maybe_text("created", s.created),
                      maybe_text("updated", s.updated),
                      maybe_text("review_due", s.review_due)};
  if (auto read = decode::object(r, depth, "struct NoteSummary", keys); !read) return std::unexpected(read.error());
  return s;
}

// Calls itself through list_of for the children, so one call reads a whole subtree. `children` is
// required even for an entry that has none, which must then carry an empty list. A failure in a
// nested entry fails the entire tree.
Read<TreeEntry> tree_entry(Reader& r, int depth) {
  TreeEntry e;
  const Key keys[] = {key("path", true, e.path, decode::string), key("name", true, e.name, decode::string),
                      key("is_dir", true, e.is_dir, decode::boolean), key("folder", true, e.folder, decode::folder),
                      key("children", true, e.children, list_of(tree_entry))};
  if (auto read = decode::object(r, depth, "struct TreeEntry", keys); !read) return std::unexpected(read.error());
  return e;
}

Read<NoteView> note_view(Reader& r, int depth) {
  NoteView v;
  // The summary, the backlinks and the outgoing links all use note_summary, so one bad entry in
  // either list makes the whole note unreadable.
  const Key keys[] = {key("summary", true, v.summary, note_summary),
                      key("content", true, v.content, decode::string),
                      key("writable", true, v.writable, decode::boolean),
                      key("tags", true, v.tags, decode::strings),
                      key("backlinks", true, v.backlinks, list_of(note_summary)),
                      key("outgoing", true, v.outgoing, list_of(note_summary))};
  if (auto read = decode::object(r, depth, "struct NoteView", keys); !read) return std::unexpected(read.error());
  return v;
}

Read<Moved> moved(Reader& r, int depth) {
  Moved m;
  const Key keys[] = {key("path", true, m.path, decode::string), key("updated", true, m.updated, decode::strings),
                      key("undo", false, m.undo, [](Reader& rr, int d) {
                        // The field is an optional number, so decode::u64 is wrapped to accept
                        // null. With the key also not required, null and a missing key both leave
                        // undo empty, while 0 is a value.
                        return decode::optional<std::uint64_t>(rr, d, decode::u64);
                      })};
  if (auto read = decode::object(r, depth, "struct Moved", keys); !read) return std::unexpected(read.error());
  return m;
}

Read<TrashItem> trash_item(Reader& r, int depth) {
  TrashItem t;
  const Key keys[] = {key("path", true, t.path, decode::string), key("original", true, t.original, decode::string),
                      key("deleted", true, t.deleted, decode::i64)};
  if (auto read = decode::object(r, depth, "struct TrashItem", keys); !read) return std::unexpected(read.error());
  return t;
}

Read<ScoreBreakdown> breakdown(Reader& r, int depth) {
  ScoreBreakdown b;
  // The semantic key may be missing, and key() then leaves the field alone. Setting it first gives
  // such a record a defined score of 0.
  b.semantic = 0;
  const Key keys[] = {key("keyword", true, b.keyword, decode::f64), key("semantic", false, b.semantic, decode::f64),
                      key("boost", true, b.boost, decode::f64)};
  if (auto read = decode::object(r, depth, "struct ScoreBreakdown", keys); !read) return std::unexpected(read.error());
  return b;
}

Read<SearchHit> search_hit(Reader& r, int depth) {
  SearchHit h;
  // relevance and related_terms may be missing and then keep SearchHit's initial values. Unlike
  // status, they go straight to their value readers, with no decode::optional around them to turn
  // null into none.
  const Key keys[] = {key("note_id", true, h.note_id, decode::string),
                      key("path", true, h.path, decode::string),
                      key("title", true, h.title, decode::string),
                      key("folder", true, h.folder, decode::folder),
                      maybe_text("status", h.status),
                      key("heading_path", true, h.heading_path, decode::string),
                      key("snippet", true, h.snippet, decode::string),
                      key("score", true, h.score, decode::f64),
                      key("relevance", false, h.relevance, decode::f64),
                      key("breakdown", true, h.breakdown, breakdown),
                      key("related_terms", false, h.related_terms, decode::strings)};
  if (auto read = decode::object(r, depth, "struct SearchHit", keys); !read) return std::unexpected(read.error());
  return h;
}

Read<index::Passage> passage(Reader& r, int depth) {
  index::Passage p;
  // All five texts are required. That no passage was found is expressed one level up, by a null
  // body in read_passage, not by empty fields here.
  const Key keys[] = {key("note_id", true, p.note_id, decode::string), key("path", true, p.path, decode::string),
                      key("title", true, p.title, decode::string),
                      key("heading_path", true, p.heading_path, decode::string),
                      key("text", true, p.text, decode::string)};
  if (auto read = decode::object(r, depth, "struct Passage", keys); !read) return std::unexpected(read.error());
  return p;
}

Read<EmbeddingStatus> embedding_status(Reader& r, int depth) {
  EmbeddingStatus s;
  // The counts are required even when model is null or missing. They are stored as sent; nothing
  // here checks that embedded is at most total.
  const Key keys[] = {maybe_text("model", s.model), key("embedded", true, s.embedded, decode::u64),
                      key("total", true, s.total, decode::u64)};
  if (auto read = decode::object(r, depth, "struct EmbeddingStatus", keys); !read) return std::unexpected(read.error());
  return s;
}

Read<index::Lease> lease(Reader& r, int depth) {
  index::Lease l;
  const Key keys[] = {key("pid", true, l.pid, decode::u32), key("holder", true, l.holder, decode::string),
                      key("heartbeat", true, l.heartbeat, decode::i64)};
  if (auto read = decode::object(r, depth, "struct Lease", keys); !read) return std::unexpected(read.error());
  return l;
}

Read<Info> info(Reader& r, int depth) {
  Info i;
  // embedding must be present as an object, while the lease may be null or missing. When a lease
  // is given, it must be complete: one without its pid fails the whole Info.
  const Key keys[] = {key("root", true, i.root, decode::string), key("today", true, i.today, decode::string),
                      key("embedding", true, i.embedding, embedding_status),
                      key("lease", false, i.lease, [](Reader& rr, int d) {
                        return decode::optional<index::Lease>(rr, d, lease);
                      })};
  if (auto read = decode::object(r, depth, "struct Info", keys); !read) return std::unexpected(read.error());
  return i;
}

Read<GraphNode> graph_node(Reader& r, int depth) {
  GraphNode n;
  // superseded_by and status may be none. aliases may only be left out, which keeps GraphNode's
  // initial list, whereas tags must be sent even when empty.
  const Key keys[] = {key("id", true, n.id, decode::string),
                      key("title", true, n.title, decode::string),
                      key("path", true, n.path, decode::string),
                      key("folder", true, n.folder, decode::folder),
                      maybe_text("status", n.status),
                      maybe_text("superseded_by", n.superseded_by),
                      key("degree", true, n.degree, decode::u32),
                      key("tags", true, n.tags, decode::strings),
                      key("aliases", false, n.aliases, decode::strings)};
  if (auto read = decode::object(r, depth, "struct GraphNode", keys); !read) return std::unexpected(read.error());
  return n;
}

Read<GraphEdge> graph_edge(Reader& r, int depth) {
  GraphEdge e;
  const Key keys[] = {key("source", true, e.source, decode::string), key("target", true, e.target, decode::string)};
  if (auto read = decode::object(r, depth, "struct GraphEdge", keys); !read) return std::unexpected(read.error());
  return e;
}

Read<Graph> graph(Reader& r, int depth) {
  Graph g;
  // Edges name their ends by text. Nothing here matches source and target against the nodes, so
  // code that looks them up must handle a name it does not find.
  const Key keys[] = {key("nodes", true, g.nodes, list_of(graph_node)), key("edges", true, g.edges, list_of(graph_edge))};
  if (auto read = decode::object(r, depth, "struct Graph", keys); !read) return std::unexpected(read.error());
  return g;
}

Read<TagCount> tag_count(Reader& r, int depth) {
  TagCount t;
  const Key keys[] = {key("tag", true, t.tag, decode::string), key("count", true, t.count, decode::u32)};
  if (auto read = decode::object(r, depth, "struct TagCount", keys); !read) return std::unexpected(read.error());
  return t;
}

Read<UsageCount> usage_count(Reader& r, int depth) {
  UsageCount c;
  const Key keys[] = {key("name", true, c.name, decode::string), key("calls", true, c.calls, decode::u64),
                      key("failed", true, c.failed, decode::u64), maybe_text("last", c.last)};
  if (auto read = decode::object(r, depth, "struct UsageCount", keys); !read) return std::unexpected(read.error());
  return c;
}

Read<UsageDay> usage_day(Reader& r, int depth) {
  UsageDay d;
  // agents is a bare list of numbers here, not the named records that UsageReport has under the
  // same key. Its length is not checked.
  const Key keys[] = {key("date", true, d.date, decode::string), key("calls", true, d.calls, decode::u64),
                      key("agents", true, d.agents, list_of(decode::u64))};
  if (auto read = decode::object(r, depth, "struct UsageDay", keys); !read) return std::unexpected(read.error());
  return d;
}

Read<UsageReport> usage_report(Reader& r, int depth) {
  UsageReport u;
  // first_call and last_call may be none; all other keys are required, so a report without any
  // calls must still carry its lists and zero counts. The length of hours is taken as sent, so
  // callers should go by its size.
  const Key keys[] = {key("days", true, u.days, decode::u32),
                      key("since", true, u.since, decode::string),
                      key("total", true, u.total, decode::u64),
                      key("failed", true, u.failed, decode::u64),
                      maybe_text("first_call", u.first_call),
                      maybe_text("last_call", u.last_call),
                      key("agents", true, u.agents, list_of(usage_count)),
                      key("tools", true, u.tools, list_of(usage_count)),
                      key("daily", true, u.daily, list_of(usage_day)),
                      key("hours", true, u.hours, list_of(decode::u64)),
                      key("active_days", true, u.active_days, decode::u32),
                      key("current_streak", true, u.current_streak, decode::u32),
                      key("longest_streak", true, u.longest_streak, decode::u32)};
  if (auto read = decode::object(r, depth, "struct UsageReport", keys); !read) return std::unexpected(read.error());
  return u;
}

// Reads a two-element array as a pair: [5,10] gives first 5 and second 10.
Read<std::pair<std::uint64_t, std::uint64_t>> progress_pair(Reader& r, int depth) {
  auto numbers = decode::list<std::uint64_t>(r, depth, decode::u64);
  if (!numbers) return std::unexpected(numbers.error());
  // The length is known only once the whole list has been read. [5] gives "invalid length 1,
  // expected a tuple of size 2". The check must come before the two elements are indexed below.
  if (numbers->size() != 2) {
    return std::unexpected(r.error("invalid length " + std::to_string(numbers->size()) + ", expected a tuple of size 2"));
  }
  return std::pair((*numbers)[0], (*numbers)[1]);
}

// T is deduced from the reader's return type, so the public functions below name just the reader.
template <typename T>
Decoded<T> whole(std::string_view body, Read<T> (*read)(Reader&, int)) {
  return decode::whole<T>(body, read);
}

template <typename T>
Decoded<std::vector<T>> whole_list(std::string_view body, Read<T> (*read)(Reader&, int)) {
  return decode::whole<std::vector<T>>(body, list_of(read));
}

// For replies where null is a normal answer: a null body gives a success holding an empty
// optional, and anything else must read as a T.
template <typename T>
Decoded<std::optional<T>> whole_optional(std::string_view body, Read<T> (*read)(Reader&, int)) {
  return decode::whole<std::optional<T>>(
      body, [read](Reader& r, int depth) { return decode::optional<T>(r, depth, read); });
}

}  // namespace

// The functions from here on are what operations.cpp passes to call(). The record each returns
// must match the operation it is paired with there, since a reply does not name its own type.
Decoded<Info> read_info(std::string_view body) { return whole(body, info); }
Decoded<std::vector<TreeEntry>> read_tree(std::string_view body) { return whole_list(body, tree_entry); }
Decoded<NoteView> read_note_view(std::string_view body) { return whole(body, note_view); }
Decoded<NoteSummary> read_note_summary(std::string_view body) { return whole(body, note_summary); }
Decoded<std::optional<NoteSummary>> read_found_note(std::string_view body) { return whole_optional(body, note_summary); }
Decoded<std::vector<NoteSummary>> read_note_list(std::string_view body) { return whole_list(body, note_summary); }
Decoded<Moved> read_moved(std::string_view body) { return whole(body, moved); }
Decoded<std::vector<TrashItem>> read_trash(std::string_view body) { return whole_list(body, trash_item); }
Decoded<std::vector<SearchHit>> read_hits(std::string_view body) { return whole_list(body, search_hit); }
Decoded<std::optional<index::Passage>> read_passage(std::string_view body) { return whole_optional(body, passage); }
Decoded<Graph> read_graph(std::string_view body) { return whole(body, graph); }
Decoded<std::vector<TagCount>> read_tags(std::string_view body) { return whole_list(body, tag_count); }
Decoded<UsageReport> read_usage(std::string_view body) { return whole(body, usage_report); }
Decoded<std::string> read_text(std::string_view body) { return whole(body, decode::string); }
Decoded<std::uint64_t> read_count(std::string_view body) { return whole(body, decode::u64); }

Decoded<void> read_null(std::string_view body) {
  // There is no value to return, so this drives the Reader itself instead of going through
  // whole().
  json::Reader r(body);
  if (auto n = decode::null(r, 1); !n) return std::unexpected(n.error().text());
  // Rejects anything after the null, so a body such as null 1 is an error and not a success.
  if (auto end = r.end(); !end) return std::unexpected(end.error().text());
  return {};
}

Decoded<std::optional<std::pair<std::uint64_t, std::uint64_t>>> read_progress_pair(std::string_view body) {
  // A null body means no pair, which differs from a pair of zeros.
  return whole_optional(body, progress_pair);
}

}  // namespace qv::client
