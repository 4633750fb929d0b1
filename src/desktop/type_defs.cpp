/*
 * Describes as data the records and enums the desktop app shares with its pages: their names,
 * fields, variants and doc texts. record_type is the way in: it finds the maker for a path in one
 * table and hands both to ExportTypes::define. A maker builds its RecordDef with the small helpers
 * at the top and calls record_type for each record its fields refer to, so asking for one type
 * also asks for those it is built from. A path without a maker ends the process.
 */
#include "desktop/type_defs.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

namespace qv::desktop {
namespace {

using T = TypeExpr;

// Shorthands that let a maker read as a table of fields. The number type is part of the
// description: process ids are u32, moments in time are i64, scores are f64, and counts are mostly
// size.
T text() { return T::text(); }
T boolean() { return T::primitive(Prim::boolean); }
T u32() { return T::primitive(Prim::u32); }
T u64() { return T::primitive(Prim::u64); }
T i64() { return T::primitive(Prim::i64); }
T size() { return T::primitive(Prim::size); }
T f64() { return T::primitive(Prim::f64); }
// Takes its element by value and moves it on, so calls nest: list(record_type(t, path)) is a list
// of records, list(text()) a list of strings.
T list(T element) { return T::list(std::move(element)); }

// The plain case: a key, its type and perhaps a doc text, with the nullable, defaulted and
// skip_empty flags left as FieldDef starts them. The helpers below set those flags.
FieldDef field(std::string key, T type, std::string doc_text = {}) {
  return FieldDef{std::move(key), std::move(type), std::move(doc_text)};
}

// A field that may hold null.
FieldDef maybe(std::string key, T type, std::string doc_text = {}) {
  // Null is recorded twice, in the wrapped type and in the flag on the field. Build nullable
  // fields through this helper so the two can't disagree.
  FieldDef f{std::move(key), T::nullable(std::move(type)), std::move(doc_text)};
  f.nullable = true;
  return f;
}

// Takes a finished field and changes only the flag, so it goes around either helper:
// defaulted(maybe("cortex", text())) is both nullable and defaulted, while its key, type and doc
// text stay as they were.
FieldDef defaulted(FieldDef f) {
  f.defaulted = true;
  return f;
}

// Sets both flags, because a key that is left out when empty must also be one that may be missing.
// Used here for lists; graph_node sets the same pair by hand on a nullable text.
FieldDef skipped_when_empty(FieldDef f) {
  f.defaulted = true;
  f.skip_empty = true;
  return f;
}

// Splits the path at its last "::", so "a::b::C" gives the module "a::b" and the name "C". The
// path must contain "::", since both cuts are worked out from where it was found. The pieces are
// copied into the record, which therefore doesn't depend on the path's characters afterwards.
RecordDef fields_record(std::string_view path, std::string doc_text, std::vector<FieldDef> fields) {
  auto cut = path.rfind("::");
  RecordDef r;
  r.module = std::string(path.substr(0, cut));
  r.name = std::string(path.substr(cut + 2));
  r.doc = std::move(doc_text);
  r.fields = std::move(fields);
  return r;
}

// A variant that carries no data; ask_event adds fields to some of them afterwards. The wire
// string is given by hand because it can't be derived from the name: "ClaudeCode" is "claude_code"
// in provider but "claude-code" in harness.
VariantDef unit_variant(std::string name, std::string wire, std::string doc_text = {}) {
  return VariantDef{std::move(name), std::move(wire), std::move(doc_text), {}, {}};
}

// An enum is a record with variants in place of fields, so the path is split in the same way. The
// tag is left unset, which suits variants that are nothing but a name; ask_event, whose variants
// carry data, sets it.
RecordDef enum_record(std::string_view path, std::string doc_text, std::vector<VariantDef> variants) {
  RecordDef r = fields_record(path, std::move(doc_text), {});
  r.variants = std::move(variants);
  return r;
}

using Maker = RecordDef (*)(ExportTypes&);

// ---- the application's own records ----

RecordDef theme_file(ExportTypes&) {
  // The keys have to match the ones themes_list writes into its reply. The theme itself is plain
  // JSON because nothing on this side looks inside it.
  return fields_record(paths::kThemeFile,
                       doc({"One of your theme files: its id (the file's name) and what it holds."}),
                       {field("id", text()), field("theme", T::json())});
}

// Both general and settings_view refer to this enum, so a change to a wire string reaches what is
// edited and what is shown alike.
RecordDef provider(ExportTypes&) {
  return enum_record(paths::kProvider, doc({"Who writes answers in the AI chat."}),
                     {unit_variant("Ollama", "ollama", doc({"A local model through Ollama; nothing leaves the computer."})),
                      unit_variant("Anthropic", "anthropic", doc({"Claude through the Anthropic API, with the user's key."})),
                      unit_variant("ClaudeCode", "claude_code", doc({"Claude Code, with the user's Claude login."}))});
}

// Each field but answer_provider may be null. settings_view has the same eight keys but gives the
// seven others as plain text, where an empty string stands for "not set". Code that goes from one
// to the other has to turn null into empty text and back.
RecordDef general(ExportTypes& t) {
  return fields_record(paths::kGeneral, doc({"The parts of [`Settings`] the Settings panel edits directly."}),
                       {maybe("shell", text()), maybe("agent_command", text()), maybe("ollama_url", text()),
                        maybe("ollama_model", text()), field("answer_provider", record_type(t, paths::kProvider)),
                        maybe("anthropic_model", text()), maybe("claude_code_command", text()),
                        maybe("claude_code_model", text())});
}

// The absence of a key is a variant of its own, sent as the string "none" and not as null. That is
// why settings_view can hold it in a plain field and not in a nullable one.
RecordDef key_source(ExportTypes&) {
  return enum_record(paths::kKeySource, {},
                     {unit_variant("Settings", "settings"), unit_variant("Env", "env"), unit_variant("None", "none")});
}

// Saved values stand beside the defaults that apply when they are empty, so a page can show both
// without knowing the defaults itself. The shell pair differs in type: `shell` is the saved text,
// `default_shell` a whole Shell record. `agent_command` and `claude_code_command` share one
// default, `default_claude_command`.
RecordDef settings_view(ExportTypes& t) {
  return fields_record(
      paths::kSettingsView, {},
      {field("cortex", text(), doc({"The cortex open now."})), field("recent_cortexes", list(text())),
       field("shell", text(), doc({"As saved: empty when the shell is picked automatically."})),
       field("default_shell", record_type(t, paths::kShell), doc({"The shell picked when none is chosen."})),
       field("agent_command", text(), doc({"As saved: empty means `default_claude_command`."})),
       field("default_claude_command", text(), doc({"What starts Claude Code when no command is saved."})),
       field("ollama_url", text(), doc({"As saved: empty means the default."})), field("default_ollama_url", text()),
       field("ollama_model", text(), doc({"Empty when no model writes answers."})),
       field("answer_provider", record_type(t, paths::kProvider)),
       field("anthropic_key", record_type(t, paths::kKeySource),
             doc({"Where the Anthropic key comes from; the key itself stays here."})),
       field("anthropic_model", text(), doc({"As saved: empty means the default."})),
       field("default_anthropic_model", text()),
       field("known_anthropic_models", list(text()), doc({"Claude models always offered, before the ones the key lists."})),
       field("claude_code_command", text(), doc({"As saved: empty means `default_claude_command`."})),
       field("claude_code_found", boolean(), doc({"Whether that command was found."})),
       field("claude_code_model", text(), doc({"As saved: empty means Claude Code's own default."})),
       field("answers_on", boolean(), doc({"Whether the AI chat writes answers with these settings."})),
       field("user_name", text(), doc({"What to call the user; empty until onboarding asks."}))});
}

// Both outcomes are bare names without fields, so ChangedOnDisk doesn't bring the text now on disk
// along; whoever needs that text has to read the note again.
RecordDef saved(ExportTypes&) {
  // A longer doc text is passed as several strings, and the commas between them matter: two
  // literals with no comma between them are joined by the language into one, without a space.
  return enum_record(paths::kSaved, doc({"How a save went."}),
                     {unit_variant("Saved", "saved"),
                      unit_variant("ChangedOnDisk", "changed_on_disk",
                                   doc({"Not saved: the note on disk is no longer the text the edit started",
                                        "from (`base`), so something else changed it."}))});
}

// The two nullable texts are read together. Both null means the saved cortex opened; `missing`
// alone means its folder wasn't there; both set means the folder is there but couldn't be opened,
// and the second text says why.
RecordDef cortex_info(ExportTypes&) {
  return fields_record(
      paths::kCortexInfo, {},
      {field("root", text()), field("today", text()),
       maybe("missing", text(), doc({"The cortex Settings had, when it couldn't be opened at startup."})),
       maybe("missing_error", text(), doc({"Why, when the folder is there but this build can't open it."})),
       field("agents_repaired", boolean(), doc({"Claude Code's connection was repaired quietly at startup."}))});
}

RecordDef obsidian_vault(ExportTypes&) {
  return fields_record(paths::kObsidianVault, {},
                       {field("name", text(), doc({"The folder's name, as Obsidian shows it."})), field("path", text()),
                        maybe("last_opened", i64(), doc({"When Obsidian last opened it, in ms since the epoch."}))});
}

// `summary` isn't nullable, so a card has one even when its folder is gone or its index can't be
// read. Check `exists` and `problem` before trusting the numbers in it.
RecordDef cortex_card(ExportTypes& t) {
  return fields_record(paths::kCortexCard, doc({"A cortex in the picker."}),
                       {field("path", text()), field("name", text()),
                        field("exists", boolean(), doc({"The folder is still there."})),
                        field("open", boolean(), doc({"Open in the app now."})),
                        field("summary", record_type(t, paths::kCortexSummary)),
                        maybe("problem", text(), doc({"Why its index can't be read, as when a newer build migrated it."}))});
}

// The same three keys and types as engine(), but under a path of its own, so a change to one
// leaves the other as it was.
RecordDef host_view(ExportTypes&) {
  return fields_record(paths::kHostView, doc({"Where the host serves, without its token."}),
                       {field("url", text()), field("pid", u32(), doc({"Its process."})), maybe("version", text())});
}

// The host and the lease may each be null on their own, while `sessions` is a plain list that is
// empty when no server runs. The sessions are Presence records, which brief and report list as
// well, so a field added to presence shows up in all three.
RecordDef engine_status(ExportTypes& t) {
  return fields_record(
      paths::kEngineStatus, doc({"For the developer panel: the host, who embeds, and the sessions."}),
      {field("pid", u32(), doc({"The app's process."})),
       maybe("host", record_type(t, paths::kHostView),
             doc({"The host agents and the app use; none while it isn't running."})),
       maybe("lease", record_type(t, paths::kLease), doc({"Who holds the embed lease of the cortex the app shows."})),
       field("sessions", list(record_type(t, paths::kPresence)),
             doc({"The servers running now, with `via: \"app\"` on those going through", "the host."}))});
}

// Part of three descriptions: what terminal_shell answers with, the shell of an opened pane, and
// the default shell in the settings. `args` is a list with one string for each argument, not a
// command line to be split.
RecordDef shell(ExportTypes&) {
  return fields_record(paths::kShell, doc({"The shell a terminal runs, as shown in the pane."}),
                       {field("program", text()), field("args", list(text())),
                        field("name", text(), doc({"\"Git Bash\", \"bash\", \"PowerShell\"..."}))});
}

// What terminal_open replies with. `id` is the pane number the page sends back to write, resize
// and close the pane; it is u32 here because those commands convert it to 32 bits.
RecordDef opened(ExportTypes& t) {
  return fields_record(paths::kOpened, {}, {field("id", u32()), field("shell", record_type(t, paths::kShell))});
}

// `total` may be null, so a share such as 50 of 200 being 25% can be worked out only when it is
// there; without it, `received` is all there is to show.
RecordDef progress(ExportTypes&) {
  return fields_record(paths::kProgress, doc({"Download progress, sent as chunks arrive."}),
                       {field("received", u64()), maybe("total", u64())});
}

RecordDef update_info(ExportTypes&) {
  return fields_record(paths::kUpdateInfo, doc({"An update the check found, for the toast and Settings \u203a General."}),
                       {field("version", text()), field("current", text()), maybe("date", text())});
}

// Both times are i64 in milliseconds, though only the first one's doc text says so. `turns` is
// just a count; a turn itself is described by history_turn.
RecordDef chat_summary(ExportTypes&) {
  return fields_record(paths::kChatSummary, doc({"What the history list shows of a chat."}),
                       {field("id", text()), field("title", text()),
                        field("created", i64(), doc({"In ms since the epoch."})), field("updated", i64()),
                        field("turns", size())});
}

// `sources` is marked defaulted but not skip_empty, so a turn that cites nothing still has its
// empty list. The list holds bare note ids, unlike the Sources event, which brings a number, path
// and title for each note.
RecordDef history_turn(ExportTypes&) {
  return fields_record(paths::kHistoryTurn, doc({"A question answered earlier in the chat, as the AI panel keeps it."}),
                       {field("question", text()), field("answer", text()),
                        defaulted(field("sources", list(text()), doc({"The ids of the notes it cited."})))});
}

// ---- the core's records ----

RecordDef folder(ExportTypes&) {
  // Four other records refer to this enum: note_summary, search_hit, graph_node and tree_entry.
  // Renaming a wire string therefore changes what is sent for notes, search results, the graph and
  // the folder tree at once.
  return enum_record(
      paths::kFolder,
      doc({"Where a note lives. The three managed folders belong to the memory layer:",
           "agents write them, and the app shows them read-only. Everything else is",
           "the user's own space, organised however they like."}),
      {unit_variant("Memory", "memory", doc({"Shared working memory written by agents: events, insights, preferences."})),
       unit_variant("Decisions", "decisions", doc({"ADRs: key decisions, why they were made, what replaced them."})),
       unit_variant("Facts", "facts", doc({"Stable facts, one per note, revalidated over time."})),
       unit_variant("Assets", "assets",
                    doc({"Images, spreadsheets and other files used in notes. Never indexed as",
                         "notes; each one is linked from the notes that use it."})),
       unit_variant("User", "user", doc({"The user's own notes, in any folder they create."}))});
}

// The id, path, title and folder are there for each note; the other six may be null. note_view
// uses this record three times, for the note itself and for the notes on both sides of its links.
RecordDef note_summary(ExportTypes& t) {
  return fields_record(paths::kNoteSummary, doc({"A note's row in the index, as returned to callers."}),
                       {field("id", text()), field("path", text()), field("title", text()),
                        field("folder", record_type(t, paths::kFolder)), maybe("kind", text()), maybe("status", text()),
                        maybe("source", text()), maybe("created", text()), maybe("updated", text()),
                        maybe("review_due", text())});
}

// Two numbers with different uses: `score` orders one result list and means nothing outside it,
// while `relevance` runs from 0 to 1 and tells how well a note matches. `related_terms` is there
// only for an expanded query, so it is the one field here that is left out when empty.
RecordDef search_hit(ExportTypes& t) {
  return fields_record(
      paths::kSearchHit, {},
      {field("note_id", text()), field("path", text()), field("title", text()),
       field("folder", record_type(t, paths::kFolder)), maybe("status", text()), field("heading_path", text()),
       field("snippet", text()),
       field("score", f64(),
             doc({"Ranking score: boosted BM25 for keyword search; for hybrid search,",
                  "keyword and semantic relevance weighted by [`SEMANTIC_WEIGHT`]. Only",
                  "comparable within one result list. 0 for a note that follows the", "hit superseding it."})),
       defaulted(field("relevance", f64(),
                       doc({"How relevant the note is, 0..=1, the better of its keyword and",
                            "semantic relevance. Keyword relevance is boosted BM25 over the best",
                            "keyword match; semantic relevance places the boosted cosine between",
                            "the average chunk (0) and the best one (1). Unlike the rank fusion",
                            "score it falls off sharply once notes stop matching."}))),
       field("breakdown", record_type(t, paths::kScoreBreakdown)),
       skipped_when_empty(field("related_terms", list(text()),
                                doc({"The related terms this note was found by, when the query was",
                                     "expanded; the snippet marks them."})))});
}

// Only `semantic` is defaulted. Its 0 has two meanings, semantic search being off or the note
// being found by keywords alone, so it can't be used to tell whether semantic search ran. `boost`
// is a factor and not a share: 1 leaves a score as it is.
RecordDef score_breakdown(ExportTypes&) {
  return fields_record(
      paths::kScoreBreakdown, {},
      {field("keyword", f64(), doc({"Keyword relevance (negated BM25, higher is better; 0 if no keyword", "match)."})),
       defaulted(field("semantic", f64(),
                       doc({"Cosine similarity to the question (0 when semantic search is off or",
                            "the note was found by keywords alone)."}))),
       field("boost", f64(), doc({"Multiplier from folder rules (current facts and decisions rank higher)."}))});
}

// The graph can hold many nodes, and the two fields that apply to few of them, `superseded_by` and
// `aliases`, are the ones marked to be left out when empty. `status` is nullable without that
// mark, so it stays in as null.
RecordDef graph_node(ExportTypes& t) {
  FieldDef superseded =
      maybe("superseded_by", text(), doc({"The id of the note that replaced this one, when it was superseded."}));
  // skipped_when_empty would set the same two flags; here they are added to a field that is
  // already nullable, so it ends up with all three.
  superseded.defaulted = true;
  superseded.skip_empty = true;
  return fields_record(
      paths::kGraphNode, {},
      {field("id", text()), field("title", text()), field("path", text()),
       field("folder", record_type(t, paths::kFolder)), maybe("status", text()), superseded,
       field("degree", u32()), field("tags", list(text()), doc({"Frontmatter and inline tags, for filtering and coloring by tag."})),
       skipped_when_empty(field("aliases", list(text()), doc({"Other names from the frontmatter, for the quick switcher."})))});
}

RecordDef graph_edge(ExportTypes&) {
  return fields_record(paths::kGraphEdge, {}, {field("source", text()), field("target", text())});
}

RecordDef graph(ExportTypes& t) {
  // The elements of a braced list are evaluated from left to right, so GraphNode is asked for
  // before GraphEdge. In each maker the order of the fields is also the order in which the types
  // they refer to reach define.
  return fields_record(paths::kGraph, {},
                       {field("nodes", list(record_type(t, paths::kGraphNode))),
                        field("edges", list(record_type(t, paths::kGraphEdge)))});
}

RecordDef tag_count(ExportTypes&) {
  return fields_record(paths::kTagCount, doc({"A tag and how many notes carry it."}),
                       {field("tag", text()), field("count", u32())});
}

// `undo` is a number to hand back later, not a flag: null means there is nothing to undo, while 0
// would be a number like any other. Test it for null and not for being zero.
RecordDef moved(ExportTypes&) {
  return fields_record(
      paths::kMoved,
      doc({"What a rename or move did: where the note or folder is now, the other",
           "notes whose links were rewritten, and how to undo it."}),
      {field("path", text()), field("updated", list(text()), doc({"Notes whose links now point at the new place, by their paths."})),
       maybe("undo", u64(), doc({"Pass to [`Cortex::undo_move`] to put it back; `None` when nothing moved."}))});
}

// `deleted` counts seconds, while chat times, the vault's `last_opened` and the lease's heartbeat
// count milliseconds. The same moment is 1700000000 here and 1700000000000 there, so the two can't
// be compared without a factor of 1000.
RecordDef trash_item(ExportTypes&) {
  return fields_record(paths::kTrashItem, doc({"A deleted note in the cortex's `.trash/`."}),
                       {field("path", text(), doc({"Where it is, under `.trash/`."})),
                        field("original", text(), doc({"Where restoring puts it back."})),
                        field("deleted", i64(), doc({"When it was deleted, in seconds since the Unix epoch."}))});
}

// The lists follow different rules. `agents` and `tools` hold only those that were called, busiest
// first; `daily` has an entry for each day, even one without calls; `hours` has its meaning by
// position, with entry 13 counting the calls from 13:00 to 13:59. `first_call` can be earlier than
// `since`, as it looks at the whole log and not at the range.
RecordDef usage_report(ExportTypes& t) {
  return fields_record(
      paths::kUsageReport, doc({"How agents used a cortex over a range of days."}),
      {field("days", u32(), doc({"How many days it covers, today included."})),
       field("since", text(), doc({"Its first day, `YYYY-MM-DD`."})), field("total", size(), doc({"Calls in the range."})),
       field("failed", size(), doc({"Calls that came back with an error (not found, access denied\u2026)."})),
       maybe("first_call", text(), doc({"The first call ever logged, RFC 3339."})),
       maybe("last_call", text(), doc({"The last call in the range."})),
       field("agents", list(record_type(t, paths::kUsageCount)), doc({"Each agent that called, most calls first."})),
       field("tools", list(record_type(t, paths::kUsageCount)), doc({"Each tool called, most calls first."})),
       field("daily", list(record_type(t, paths::kUsageDay)), doc({"Every day in the range, oldest first, calls or not."})),
       field("hours", list(size()), doc({"Calls by local hour of the day, 0 to 23."})),
       field("active_days", u32(), doc({"Days in the range with at least one call."})),
       field("current_streak", u32(),
             doc({"Days in a row with calls, up to today (or yesterday, while today", "has none yet)."})),
       field("longest_streak", u32(), doc({"The most days in a row with calls in the range."}))});
}

// Serves for agents and for tools alike; which of the two `name` means depends on the list of the
// report it stands in.
RecordDef usage_count(ExportTypes&) {
  return fields_record(paths::kUsageCount, doc({"Calls by one agent, or to one tool."}),
                       {field("name", text()), field("calls", size()), field("failed", size()),
                        maybe("last", text(), doc({"The last of them, RFC 3339."}))});
}

// `agents` has no names in it: entry i belongs to entry i of the report's own `agents`. With the
// report listing A and then B, [3, 0] means three calls by A and none by B. Sorting or filtering
// the report's list without doing the same to each day would credit calls to the wrong agent.
RecordDef usage_day(ExportTypes&) {
  return fields_record(paths::kUsageDay, doc({"One day's calls."}),
                       {field("date", text(), doc({"`YYYY-MM-DD`, local."})), field("calls", size()),
                        field("agents", list(size()), doc({"Calls by each agent of [`UsageReport::agents`], in its order."}))});
}

// Reaches the pages only through engine_status, where it is null when nobody holds the lease. Use
// `holder` to tell whether two readings show the same engine, since the pid may by then belong to
// another process.
RecordDef lease(ExportTypes&) {
  return fields_record(paths::kLease, doc({"Who holds the embed lease, as the `meta` row says."}),
                       {field("pid", u32(), doc({"The holder's process id, to show."})),
                        field("holder", text(), doc({"The engine holding it; a pid can be reused, this can't."})),
                        field("heartbeat", i64(), doc({"Unix milliseconds of the last renewal."}))});
}

// The only record that refers to itself: its maker asks for its own path while it is still
// running. That ends only because define can give out the type of a path without first finishing
// its maker, so keep that in mind when changing how definitions are collected.
RecordDef tree_entry(ExportTypes& t) {
  return fields_record(paths::kTreeEntry, doc({"One entry of the folder tree shown in the app's left panel."}),
                       {field("path", text()), field("name", text()), field("is_dir", boolean()),
                        field("folder", record_type(t, paths::kFolder)),
                        field("children", list(record_type(t, paths::kTreeEntry)))});
}

// Linked notes come as summaries and not as views, so a note brings only its direct neighbours and
// none of their text, and two notes that link to each other don't unfold without end.
RecordDef note_view(ExportTypes& t) {
  return fields_record(paths::kNoteView, doc({"A note as returned to a reader, with its links."}),
                       {field("summary", record_type(t, paths::kNoteSummary)),
                        field("content", text(), doc({"The full file, frontmatter included, exactly as on disk."})),
                        field("writable", boolean(), doc({"Whether the reader may change this note."})),
                        field("tags", list(text()), doc({"Frontmatter tags, then inline `#tags`, as last indexed."})),
                        field("backlinks", list(record_type(t, paths::kNoteSummary))),
                        field("outgoing", list(record_type(t, paths::kNoteSummary)))});
}

// Read `indexed` before the counts: zero notes with `indexed` true is an empty cortex, while zero
// notes with it false only says that nothing has been counted yet. cortex_card carries this record
// for each cortex in the picker.
RecordDef cortex_summary(ExportTypes&) {
  return fields_record(
      paths::kCortexSummary,
      doc({"What a cortex holds, read from its index without opening the cortex:", "for picking one of several."}),
      {field("indexed", boolean(),
             doc({"False when the folder has no index yet (never opened in Quillvane);", "the counts are then zero."})),
       field("notes", size(), doc({"The user's own notes."})), field("memories", size()), field("decisions", size()),
       field("facts", size()), field("links", size(), doc({"Wikilinks between notes, as the graph draws them."})),
       field("facts_due", size(), doc({"Facts past their review date."})),
       maybe("updated", text(), doc({"When a note last changed."}))});
}

// `n` counts from 1, as the marks in the answer do, so it isn't the position in a list that starts
// at 0.
RecordDef ask_source(ExportTypes&) {
  return fields_record(paths::kSource, doc({"A note an answer cites."}),
                       {field("n", size(), doc({"Its number in the answer, from 1."})), field("note_id", text()),
                        field("path", text()), field("title", text())});
}

// Smaller than ask_source: a step only has to name a note and open it, so there is no citation
// number or id, and the path is what identifies the note.
RecordDef step_note(ExportTypes&) {
  return fields_record(paths::kStepNote,
                       doc({"The note a step reads or follows the links of; the label names it by", "this stored title."}),
                       {field("path", text()), field("title", text())});
}

// Not the type of a field anywhere: ask_event merges these three fields into its Session variant.
// A key added here thus becomes a key of that event and mustn't clash with the event's own tag.
RecordDef ask_session(ExportTypes&) {
  return fields_record(paths::kSession, doc({"An agent's session an answer came from, such as a Claude Code session."}),
                       {field("agent", text(), doc({"Who keeps the session: \"Claude Code\"."})), field("id", text()),
                        maybe("resume", text(), doc({"A command that continues it in a terminal, if there is one."}))});
}

// A step is an arrow between two notes. With `from` null it starts at the question. A note that
// merely lies on the way to a hit has `via` true and `strength` 0, so the two fields agree on
// which notes are hits.
RecordDef trace_step(ExportTypes&) {
  return fields_record(
      paths::kTraceStep, {},
      {maybe("from", text(), doc({"The lit note the spark leaves from; `None` means it starts at the", "question itself."})),
       field("to", text()),
       field("strength", f64(),
             doc({"Relevance of `to` relative to the best hit (0..=1); 0 for notes the", "spark only passes through."})),
       field("via", boolean(), doc({"`to` is on the route to a hit but is not a hit itself."}))});
}

// The one enum here whose variants carry data, so it needs a tag to tell them apart. The variants
// come in three kinds: with fields of their own, bare names such as Discard and Done, and Session,
// which borrows the fields of another record.
RecordDef ask_event(ExportTypes& t) {
  // Takes a bare variant by value, fills in its fields and gives it back, so that unit_variant can
  // stay the one place that sets the name, wire string and doc text.
  auto with = [](VariantDef v, std::vector<FieldDef> fields) {
    v.fields = std::move(fields);
    return v;
  };
  VariantDef session = unit_variant("Session", "session",
                                    doc({"The agent's own session behind the answer (Claude Code's), to", "continue it elsewhere."}));
  // Called for its effect alone, with the result dropped. `flattened` below holds just a path as
  // text, so no field type asks for the Session record, and without this call it might never be
  // defined.
  record_type(t, paths::kSession);
  session.flattened = std::string(paths::kSession);
  RecordDef r = enum_record(
      paths::kEvent, doc({"What the Ask bar hears while a question is answered."}),
      {with(unit_variant("Step", "step", doc({"What the model is doing: \"Searching \u201chouse\u201d\"."})),
            {field("label", text()),
             maybe("note", record_type(t, paths::kStepNote), doc({"The note the label names, if it names one."}))}),
       with(unit_variant("Lit", "lit", doc({"The notes it has looked at so far, for the graph."})),
            {field("trace", list(record_type(t, paths::kTraceStep)))}),
       with(unit_variant("Token", "token", doc({"The next piece of the answer."})), {field("text", text())}),
       unit_variant("Discard", "discard",
                    doc({"Throw away the text so far: the model was thinking aloud before", "using a tool."})),
       with(unit_variant("Sources", "sources", doc({"The notes the answer cites, in the order it first cites them."})),
            {field("notes", list(record_type(t, paths::kSource)))}),
       session, unit_variant("Done", "done"), with(unit_variant("Error", "error"), {field("message", text())})});
  // The key that holds the variant's wire string, so a piece of answer text reads {"kind":
  // "token", "text": "Hi"}. It shares the object with the variant's fields, so no field of a
  // variant, or of the flattened session, may be called "kind".
  r.tag = "kind";
  return r;
}

// ---- the agent side's records ----

RecordDef presence(ExportTypes&) {
  // The same as defaulted(maybe(...)), built ahead of the list because of its long doc text.
  // Unlike `superseded_by` in graph_node, it isn't marked to be left out when empty. It is a text,
  // and has nothing to do with the boolean `via` of a trace step.
  FieldDef via = maybe("via", text(),
                       doc({"`app` while it passes calls to the host instead of running",
                            "an engine of its own (decisions 0050, 0073); the name is kept so",
                            "older apps and trays read it."}));
  via.defaulted = true;
  return fields_record(
      paths::kPresence, doc({"A running server, as its file in the run folder describes it."}),
      {field("pid", u32()), field("client", text(), doc({"Who started it: `claude-code`, `ask`, or the name passed to `--agent`."})),
       maybe("client_info", text(), doc({"The client's own name and version, from the MCP handshake."})),
       field("version", text(), doc({"This server's version."})), field("exe", text(), doc({"The binary running."})),
       field("cortex", text()), maybe("cwd", text(), doc({"The folder the client started it in: its project."})),
       field("started", text()), field("seen", text(), doc({"Last refreshed."})),
       maybe("last_call", text(), doc({"The last tool call."})), via});
}

// Each of the three fields is defaulted, so an `agents.json` that has only some of the keys still
// fits this description. `cortex` may be null as well, which is how "none chosen" is written out.
RecordDef agent_settings(ExportTypes&) {
  return fields_record(
      paths::kAgentSettings, doc({"What `agents.json` holds."}),
      {defaulted(field("version", u32())),
       defaulted(field("enabled", boolean(),
                       doc({"Off: agents get no memory. Setup unregisters them, and a server",
                            "started anyway serves no tools."}))),
       defaulted(maybe("cortex", text(), doc({"The cortex every agent session gets; none until one is chosen."})))});
}

// A small part of what report tells: `enabled` and `cortex` are the fields of agent_settings
// lifted to the top level, and `live` is the same list of Presence records. It leaves out whatever
// would need a command to be run to find out.
RecordDef brief(ExportTypes& t) {
  return fields_record(paths::kBrief,
                       doc({"What changes often, without running anything: whether agents are on,",
                            "their cortex, and the servers running now."}),
                       {field("enabled", boolean()),
                        maybe("cortex", text(), doc({"The cortex agents use; none until one is chosen."})),
                        field("live", list(record_type(t, paths::kPresence)))});
}

// The wire strings use hyphens here, where provider writes underscores. The two enums name the
// same tool differently, "claude-code" here and "claude_code" there, so a value of one can't be
// passed as the other.
RecordDef harness(ExportTypes&) {
  return enum_record(paths::kHarness, {},
                     {unit_variant("ClaudeCode", "claude-code"), unit_variant("Codex", "codex"),
                      unit_variant("Cursor", "cursor"), unit_variant("Gemini", "gemini")});
}

// Three separate yes-or-no answers: a harness can be installed with neither the server nor the
// hooks, or have just one of them. `name` is the text to show, while `harness` is the value to
// test.
RecordDef harness_state(ExportTypes& t) {
  return fields_record(paths::kHarnessState, doc({"What one harness has of Quillvane now, as `doctor` reports it."}),
                       {field("harness", record_type(t, paths::kHarness)), field("name", text()),
                        field("installed", boolean()),
                        field("server", boolean(), doc({"Its configuration has the memory tools (the `quillvane` server)."})),
                        field("hooks", boolean(), doc({"Its configuration has Quillvane's hooks."}))});
}

// Both texts are always present, so a problem is reported together with what to do about it.
RecordDef problem(ExportTypes&) {
  return fields_record(paths::kProblem, {}, {field("message", text()), field("fix", text())});
}

// One value sums up the whole report, so the cases exclude each other. Agents being off and agents
// having no cortex have names of their own, which keeps a user's choice apart from a connection
// that is missing or wrong.
RecordDef status(ExportTypes&) {
  return enum_record(
      paths::kStatus, {},
      {unit_variant("Connected", "connected", doc({"A harness is connected through `serve`, to an agent cortex that exists."})),
       unit_variant("Off", "off", doc({"Agents are off, and nothing is connected."})),
       unit_variant("NoCortex", "no_cortex", doc({"Agents are on but no cortex is chosen yet."})),
       unit_variant("NotConnected", "not_connected", doc({"Nothing is connected."})),
       unit_variant("NeedsRepair", "needs_repair",
                    doc({"Something is connected the wrong way; `setup claude-code` fixes it."}))});
}

// Only registration refers to this enum. Its "user" has nothing to do with the "user" of folder;
// wire strings need to differ only within one enum.
RecordDef scope(ExportTypes&) {
  return enum_record(paths::kScope, doc({"Where Claude Code keeps a server."}),
                     {unit_variant("User", "user", doc({"For every project."})),
                      unit_variant("Local", "local", doc({"For one project."}))});
}

// `exe_exists` and `exe_version` are read together. A null version with `exe_exists` false means
// the binary is gone; with it true, the binary is there but too old to tell its version. `args`
// keeps the arguments apart from `command`, one string for each.
RecordDef registration(ExportTypes& t) {
  return fields_record(
      paths::kRegistration, doc({"A `quillvane` MCP server registered in Claude Code."}),
      {field("scope", record_type(t, paths::kScope)), maybe("project", text()), field("command", text()),
       field("args", list(text())),
       field("current", boolean(), doc({"Through `serve --client`, reading the agent cortex: what setup writes now."})),
       field("exe_exists", boolean()),
       maybe("exe_version", text(), doc({"The registered binary's version; none when it's missing or too old to say."}))});
}

// `file` tells which settings file the hook was found in, so the same event can appear more than
// once when several files have a hook for it.
RecordDef hook(ExportTypes&) {
  return fields_record(paths::kHook, doc({"One of the hooks setup installs, as found in a settings file."}),
                       {field("event", text()), field("command", text()), field("file", text()),
                        field("current", boolean())});
}

// A separate record from host_view despite the same keys: this one belongs to report and describes
// what `server.json` names, the other to engine_status.
RecordDef engine(ExportTypes&) {
  return fields_record(paths::kEngine, doc({"The background host, `quillvane mcp host`, as `server.json` names it."}),
                       {field("url", text()), field("pid", u32()), maybe("version", text())});
}

// The full picture, with more nested records than any other maker here. `cortex_exists` is a
// boolean that may also be null, so it has three answers, and a test for "not true" would mix up a
// missing folder with an unknown one. `agents` is null before the first choice, which differs from
// settings that say agents are off.
RecordDef report(ExportTypes& t) {
  return fields_record(
      paths::kReport, {},
      {field("exe", text(), doc({"The `quillvane` this build connects agents to."})), field("version", text()),
       field("status", record_type(t, paths::kStatus)),
       maybe("agents", record_type(t, paths::kAgentSettings),
             doc({"The agent settings, as `agents.json` has them (none before the first choice)."})),
       maybe("cortex_exists", boolean(), doc({"Whether the agent cortex's folder exists."})),
       field("claude_found", boolean(), doc({"Whether the `claude` command was found."})),
       field("registrations", list(record_type(t, paths::kRegistration)),
             doc({"Claude Code's `quillvane` servers, in detail."})),
       field("hooks", list(record_type(t, paths::kHook)), doc({"Claude Code's hooks from Quillvane, in detail."})),
       field("harnesses", list(record_type(t, paths::kHarnessState)),
             doc({"What each harness has of Quillvane: the memory tools, the hooks."})),
       field("live", list(record_type(t, paths::kPresence)), doc({"Servers running now, for any client."})),
       maybe("engine", record_type(t, paths::kEngine), doc({"The engine agents and the app use, while it runs."})),
       field("problems", list(record_type(t, paths::kProblem)))});
}

// The one list of the types that can be described: a new record needs its maker above and an entry
// here, or record_type ends the process when it is asked for. The keys are views, so the path
// constants must outlive the table. Keys are unique; a path entered twice would keep just one of
// its makers, without any complaint.
const std::map<std::string_view, Maker>& makers() {
  // Built on the first call and kept until the program ends, so it doesn't depend on the order in
  // which global objects are set up. The language makes sure it is built once even when threads
  // get here together.
  static const std::map<std::string_view, Maker> table = {
      {paths::kThemeFile, theme_file},       {paths::kProvider, provider},
      {paths::kGeneral, general},            {paths::kKeySource, key_source},
      {paths::kSettingsView, settings_view}, {paths::kSaved, saved},
      {paths::kCortexInfo, cortex_info},     {paths::kObsidianVault, obsidian_vault},
      {paths::kCortexCard, cortex_card},     {paths::kHostView, host_view},
      {paths::kEngineStatus, engine_status}, {paths::kShell, shell},
      {paths::kOpened, opened},              {paths::kProgress, progress},
      {paths::kUpdateInfo, update_info},     {paths::kChatSummary, chat_summary},
      {paths::kHistoryTurn, history_turn},   {paths::kFolder, folder},
      {paths::kNoteSummary, note_summary},   {paths::kSearchHit, search_hit},
      {paths::kScoreBreakdown, score_breakdown}, {paths::kGraphNode, graph_node},
      {paths::kGraphEdge, graph_edge},       {paths::kGraph, graph},
      {paths::kTagCount, tag_count},         {paths::kMoved, moved},
      {paths::kTrashItem, trash_item},       {paths::kUsageReport, usage_report},
      {paths::kUsageCount, usage_count},     {paths::kUsageDay, usage_day},
      {paths::kLease, lease},                {paths::kTreeEntry, tree_entry},
      {paths::kNoteView, note_view},         {paths::kCortexSummary, cortex_summary},
      {paths::kSource, ask_source},          {paths::kStepNote, step_note},
      {paths::kSession, ask_session},
      {paths::kTraceStep, trace_step},       {paths::kEvent, ask_event},
      {paths::kPresence, presence},          {paths::kAgentSettings, agent_settings},
      {paths::kBrief, brief},                {paths::kHarness, harness},
      {paths::kHarnessState, harness_state}, {paths::kProblem, problem},
      {paths::kStatus, status},              {paths::kScope, scope},
      {paths::kRegistration, registration},  {paths::kHook, hook},
      {paths::kEngine, engine},              {paths::kReport, report},
  };
  return table;
}

}  // namespace

// Finds the maker but doesn't run it: define gets the path and the function and decides when to
// call it. What comes back is the type to put in a field, so a maker can use the result at once,
// as in list(record_type(t, paths::kHook)).
TypeExpr record_type(ExportTypes& types, std::string_view path) {
  auto it = makers().find(path);
  // A path without an entry is a mistake in the program and not in its input, so it stops here
  // with the path named and no half-described type is passed on.
  if (it == makers().end()) {
    // A string_view needn't end in a zero byte, so the length is passed along with the characters;
    // printf takes that length as an int, hence the cast.
    std::fprintf(stderr, "quillvane: no record definition for %.*s\n", static_cast<int>(path.size()), path.data());
    std::abort();
  }
  return types.define(path, it->second);
}

}  // namespace qv::desktop
