/*
 * Turns the bracketed titles in a reply into numbered sources and closes the answer with them.
 * finish merges the notes lit by earlier answers with those of this one, has cite resolve the
 * citations against that list, marks the cited notes as hits and sends the two closing events. The
 * conversation is changed after both events are accepted. memory_text stands apart and formats a
 * finished answer as note text.
 */
#include "core/ask/citations.h"

#include <algorithm>
#include <unordered_set>

#include "base/regex.h"
#include "base/unicode.h"

namespace qv::ask {
namespace {

// Group 1 is the target; a heading or an alias is matched but left out, so "[[Plans#June|the
// plan]]" yields "Plans". A citation can't run over a line break.
const Regex& citation_pattern() {
  // A fixed pattern: compiling it cannot fail. Built once; safe when threads race to it.
  static const Regex pattern = *Regex::compile(R"(\[\[([^\]|#\n]+)(?:#[^\]|\n]*)?(?:\|[^\]\n]*)?\]\])");
  return pattern;
}

// "plans/Trip.md" becomes "trip". Titles pass through here too, so a title holding a slash is
// compared by its last part on both sides.
std::string normalised(std::string_view name) {
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.ends_with(".md")) name.remove_suffix(3);
  return unicode::lower(unicode::trim(name));
}

}  // namespace

const trace::LitNote* resolve_citation(const trace::LitList& lit, std::string_view name) {
  const std::string wanted = normalised(name);
  // Titles are tried across the whole list before any path, so a title match further down beats an
  // earlier path match. The returned pointer points into lit and holds while that list is
  // unchanged.
  for (const auto& entry : lit)
    if (normalised(entry.note.title) == wanted) return &entry;
  for (const auto& entry : lit)
    if (normalised(entry.note.path) == wanted) return &entry;
  return nullptr;
}

std::vector<Source> cite(NotesSource& notes, std::string_view text, const trace::LitList& lit) {
  std::vector<Source> sources;
  for (const auto& match : citation_pattern().find_all(text)) {
    const std::string_view target = unicode::trim(match.group(1));
    std::optional<NoteSummary> note;
    if (const auto* entry = resolve_citation(lit, target)) {
      note = entry->note;
    } else if (auto found = notes.find_note(target); found && *found) {
      note = std::move(**found);
    }
    if (!note) continue;
    // Compared by id, so citing one note by title and again by path gives one source.
    if (std::any_of(sources.begin(), sources.end(), [&](const Source& s) { return s.note_id == note->id; })) continue;
    // Numbered by what was kept: "[[A]] [[Nope]] [[B]] [[A]]" gives A 1 and B 2 if "Nope" is
    // unknown.
    sources.push_back(Source{sources.size() + 1, note->id, note->path, note->title});
  }
  return sources;
}

std::optional<Answer> finish(NotesSource& notes, Conversation& conversation, std::string_view question,
                             std::string_view reply, const trace::LitList& answer_lit, const EventSink& sink) {
  std::string text(unicode::trim(reply));
  // A copy, so that a stop by the sink below leaves the conversation untouched.
  trace::LitList merged = conversation.lit;
  for (const auto& entry : answer_lit) trace::light(merged, entry.note, entry.strength, entry.hit);
  std::vector<Source> sources = cite(notes, text, merged);
  for (const auto& source : sources) {
    if (const auto* entry = resolve_citation(merged, source.title)) {
      const NoteSummary note = entry->note;  // light_hit may move the entry
      trace::light_hit(merged, note);
    }
  }
  // Notes of this answer, and cited notes of earlier ones; notes only earlier answers lit go.
  std::unordered_set<std::string> keep;
  for (const auto& entry : answer_lit) keep.insert(entry.note.id);
  for (const auto& source : sources) keep.insert(source.note_id);
  trace::LitList final_list;
  for (const auto& entry : merged)
    if (keep.contains(entry.note.id)) final_list.push_back(entry);

  if (!sink(event::Sources{sources})) return std::nullopt;
  if (!sink(event::Lit{trace::lit_event(final_list, notes, std::span<const Source>(sources))})) return std::nullopt;

  conversation.history.emplace_back(std::string(question), text);
  if (conversation.history.size() > kHistoryKept)
    conversation.history.erase(conversation.history.begin(),
                               conversation.history.end() - static_cast<std::ptrdiff_t>(kHistoryKept));
  // Takes answer_lit, not merged, so the hit marks added above for cited notes aren't carried
  // forward.
  for (const auto& entry : answer_lit) trace::light(conversation.lit, entry.note, entry.strength, entry.hit);
  return Answer{std::move(text), std::move(sources)};
}

std::string memory_text(std::string_view question, std::string_view answer, std::span<const std::string> sources,
                        const std::optional<Session>& session) {
  std::string out = "Asked: ";
  out += unicode::trim(question);
  out += "\n\n";
  out += unicode::trim(answer);
  out += "\n";
  if (!sources.empty()) {
    out += "\nSources:\n";
    // Written in the same bracket form that citation_pattern reads.
    for (const auto& title : sources) {
      out += "- [[";
      out += unicode::trim(title);
      out += "]]\n";
    }
  }
  if (session) {
    out += "\n" + session->agent + " session: `" + session->id + "`\n";
    if (session->resume) out += "\nResume it in a terminal:\n\n```\n" + *session->resume + "\n```\n";
  }
  return out;
}

}  // namespace qv::ask
