/*
 * Writes decisions as numbered notes and later closes them, by a successor or with a stated
 * reason. Both operations on decisions refuse a human actor, check the input and the referenced
 * note before touching a file, then write, sync the index and return the note as note_view reads
 * it back. supersede and file_stem also serve the facts code, which passes its own status.
 */
#include "core/ops/ops_decision.h"

#include <fmt/format.h>

#include "base/clock.h"
#include "base/ulid.h"
#include "base/unicode.h"
#include "core/cortex.h"
#include "core/index/lookups.h"
#include "core/index/sync.h"
#include "core/note/note.h"
#include "core/note/note_files.h"

namespace qv {

namespace ops {

std::string file_stem(std::string_view path) {
  std::string_view name = path.substr(path.rfind('/') + 1);  // npos + 1 == 0
  auto dot = name.rfind('.');
  // Only the last extension goes: "a/b.c.md" gives "b.c". A name whose only dot comes first, such
  // as ".md", stays whole.
  return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

std::string append_section(std::string_view text, std::string_view heading, std::string_view line) {
  return fmt::format("{}\n\n## {}\n\n{}\n", note::trim_end(text), heading, line);
}

}  // namespace ops

namespace {

Status require_folder(const NoteSummary& note, Folder folder) {
  if (note.folder == folder) return {};
  return fail(CoreError::invalid(fmt::format("{} is not in {}/", note.path, folder_name(folder))));
}

}  // namespace

Status supersede(Cortex& cortex, std::string_view old_path, std::string_view new_id, std::string_view status) {
  std::string day = core::today();
  QV_TRY_VOID(ops::rewrite_note(cortex, old_path, [&](std::string_view text) -> Result<std::string> {
    // Only these keys are passed, so the caller decides through `status` how a replaced note is
    // labelled.
    return note::update_frontmatter(
        text, {{"status", std::string(status)}, {"superseded_by", std::string(new_id)}, {"valid_to", day}});
  }));
  return sync_path(cortex, old_path);
}

Result<NoteSummary> record_decision(Cortex& cortex, const Actor& actor, const NewDecision& d) {
  if (actor.is_human()) return fail(ops::managed_folder_denied(Folder::decisions));
  if (unicode::trim(d.title).empty() || unicode::trim(d.decision).empty()) {
    return fail(CoreError::invalid("a decision needs a title and the decision itself"));
  }
  std::optional<NoteSummary> old;
  if (d.supersedes) {
    // Looked up before anything is written, so an unknown reference or one outside decisions/
    // leaves no new file behind.
    old = QV_TRY(note_view(cortex, *d.supersedes));
    QV_TRY_VOID(require_folder(*old, Folder::decisions));
  }

  // Made up front because it goes into two notes: the new one's `id` and the old one's
  // `superseded_by`.
  std::string id = core::new_ulid();
  // A callback, because the heading needs the name that create_numbered_note passes in.
  auto text_for = [&](std::string_view name) {
    // Read once, so `created` and `updated` are identical in a new note.
    std::string stamp = core::now_rfc3339();
    note::Updates keys{{"id", id},          {"status", "accepted"},  {"date", core::today()},
                       {"created", stamp},  {"updated", stamp},      {"source", actor.text()}};
    if (old) keys.emplace_back("supersedes", old->id);
    std::string text = note::update_frontmatter("", keys);
    text += fmt::format("\n# {}\n\n## Context\n\n{}\n\n## Decision\n\n{}\n\n## Consequences\n\n{}\n", name,
                        unicode::trim(d.context), unicode::trim(d.decision), unicode::trim(d.consequences));
    if (d.alternatives && !unicode::trim(*d.alternatives).empty()) {
      text += fmt::format("\n## Alternatives considered\n\n{}\n", unicode::trim(*d.alternatives));
    }
    // Links by file name: "decisions/0001 A.md" gives [[0001 A]].
    if (old) text += fmt::format("\nSupersedes [[{}]].\n", ops::file_stem(old->path));
    return text;
  };
  std::string path = QV_TRY(ops::create_numbered_note(cortex, Folder::decisions, "decisions", d.title, text_for));
  // The old decision is marked only after its successor has been written; if creating that fails,
  // the old one keeps its status.
  if (old) QV_TRY_VOID(supersede(cortex, old->path, id, "superseded"));
  QV_TRY_VOID(sync_path(cortex, path));
  return note_view(cortex, path);
}

Result<NoteSummary> deprecate_decision(Cortex& cortex, const Actor& actor, std::string_view reference,
                                       std::string_view reason) {
  if (actor.is_human()) return fail(ops::managed_folder_denied(Folder::decisions));
  NoteSummary note = QV_TRY(note_view(cortex, reference));
  QV_TRY_VOID(require_folder(note, Folder::decisions));
  // Both statuses are final here, so a second call can't add another closing section. A note
  // without a status passes this test, which is why *note.status can be read inside the branch.
  if (note.status == "superseded" || note.status == "deprecated") {
    return fail(CoreError::invalid(fmt::format("{} is already {}", note.path, *note.status)));
  }
  std::string_view why = unicode::trim(reason);
  if (why.empty()) return fail(CoreError::invalid("say why it no longer applies in reason"));
  QV_TRY_VOID(ops::rewrite_note(cortex, note.path, [&](std::string_view text) -> Result<std::string> {
    std::string day = core::today();
    // The keys and the closing section are built into one text and written in a single rewrite, so
    // the status isn't saved apart from its reason.
    std::string updated = note::update_frontmatter(
        text, {{"status", "deprecated"}, {"valid_to", day}, {"updated", core::now_rfc3339()}});
    return ops::append_section(updated, "Deprecated", fmt::format("{} \u00b7 {} \u00b7 {}", day, actor.text(), why));
  }));
  QV_TRY_VOID(sync_path(cortex, note.path));
  return note_view(cortex, note.path);
}

}  // namespace qv
