/*
 * Creates facts as numbered notes and moves them between valid and retired as they are rechecked.
 * revalidate_fact is the junction: it confirms a fact in place, hands a correction to add_fact, or
 * falls through to retire_fact. A correction is written as a new note first, and then supersede
 * marks the old one retired. The public operations refuse a human actor, and each write is
 * followed by a sync before the note is read back.
 */
#include "core/ops/ops_fact.h"

#include <fmt/format.h>

#include "base/clock.h"
#include "base/ulid.h"
#include "base/unicode.h"
#include "core/cortex.h"
#include "core/index/lookups.h"
#include "core/index/sync.h"
#include "core/note/names.h"
#include "core/note/note.h"
#include "core/note/note_files.h"
#include "core/ops/ops_decision.h"

namespace qv {

namespace ops {

std::string append_verification_log(std::string_view text, std::string_view entry, const Actor& actor) {
  std::string out(note::trim_end(text));
  if (out.find("\n## Verification log\n") == std::string::npos) out += "\n\n## Verification log\n";
  // The leading line break does two jobs: below a freshly added heading it leaves one empty line,
  // and after an earlier entry, whose line end was trimmed above, it starts the next list line
  // directly beneath.
  out += fmt::format("\n- {} \u00b7 {} \u00b7 {}\n", core::today(), actor.text(), entry);
  return out;
}

}  // namespace ops

namespace {

// The fact a reference names, checked to be one.
Result<NoteSummary> find_fact(Cortex& cortex, std::string_view reference) {
  NoteSummary note = QV_TRY(note_view(cortex, reference));
  if (note.folder != Folder::facts) return fail(CoreError::invalid(fmt::format("{} is not in facts/", note.path)));
  return note;
}

}  // namespace

Result<NoteSummary> add_fact(Cortex& cortex, const Actor& actor, const NewFact& fact) {
  if (actor.is_human()) return fail(ops::managed_folder_denied(Folder::facts));
  // These are views into `fact`, not copies; the callback below uses them while `fact` is still
  // alive.
  std::string_view claim = unicode::trim(fact.claim);
  std::string_view source_ref = unicode::trim(fact.source_ref);
  if (claim.empty() || source_ref.empty()) return fail(CoreError::invalid("a fact needs a claim and a source_ref"));
  std::optional<NoteSummary> old;
  if (fact.supersedes) old = QV_TRY(find_fact(cortex, *fact.supersedes));

  // A blank title counts as missing and is taken from the claim instead.
  std::string title = fact.title && !unicode::trim(*fact.title).empty() ? *fact.title : ops::title_from_content(claim);
  std::string folder;
  if (old) {
    auto slash = old->path.rfind('/');
    // A correction stays in the folder of the fact it corrects, and `topic` is then ignored:
    // "facts/net/0004 X.md" gives "facts/net".
    folder = slash == std::string::npos ? "facts" : old->path.substr(0, slash);
  } else {
    folder = ops::memory_folder("facts", fact.topic);
  }

  std::string id = core::new_ulid();
  auto text_for = [&](std::string_view name) {
    std::string stamp = core::now_rfc3339();
    // One reading serves `verified` and `valid_from`, so a new fact counts as checked, by the
    // actor who wrote it, on the day it starts to hold.
    std::string day = core::today();
    note::Updates keys{{"id", id},
                       {"status", "valid"},
                       {"source_ref", std::string(source_ref)},
                       {"verified", day},
                       {"verified_by", actor.text()},
                       {"review_every", "180d"},
                       {"valid_from", day},
                       {"created", stamp},
                       {"updated", stamp},
                       {"source", actor.text()}};
    if (old) keys.emplace_back("supersedes", old->id);
    std::string text = note::update_frontmatter("", keys);
    text += fmt::format("\n# {}\n\n{}\n", name, claim);
    if (old) text += fmt::format("\nCorrects [[{}]].\n", ops::file_stem(old->path));
    return text;
  };
  std::string path = QV_TRY(ops::create_numbered_note(cortex, Folder::facts, folder, title, text_for));
  // Uses the id already written into the new note, and the status "retired" where decisions use
  // "superseded". This path adds no verification log entry to the old fact.
  if (old) QV_TRY_VOID(supersede(cortex, old->path, id, "retired"));
  QV_TRY_VOID(sync_path(cortex, path));
  return note_view(cortex, path);
}

Result<NoteSummary> revalidate_fact(Cortex& cortex, const Actor& actor, std::string_view reference,
                                    const FactCheck& check) {
  if (actor.is_human()) return fail(ops::managed_folder_denied(Folder::facts));
  NoteSummary note = QV_TRY(find_fact(cortex, reference));
  // A retired fact can't be confirmed or corrected through here, although retire_fact accepts one
  // again.
  if (note.status == "retired") return fail(CoreError::invalid(note.path + " is already retired"));
  std::string_view evidence = unicode::trim(check.evidence);
  if (evidence.empty()) return fail(CoreError::invalid("say what was checked in evidence"));

  // still_true decides first: when it is set, any correction passed along is ignored. Confirming
  // also sets the status, so a fact marked "needs-review" becomes "valid" again.
  if (check.still_true) {
    QV_TRY_VOID(ops::rewrite_note(cortex, note.path, [&](std::string_view text) -> Result<std::string> {
      std::string updated = note::update_frontmatter(
          text, {{"status", "valid"}, {"verified", core::today()}, {"verified_by", actor.text()}});
      return ops::append_verification_log(updated, fmt::format("confirmed: {}", evidence), actor);
    }));
    QV_TRY_VOID(sync_path(cortex, note.path));
    return note_view(cortex, note.path);
  }
  // A blank correction counts as none, so still_true = false with "  " ends in retirement below.
  if (check.correction && !unicode::trim(*check.correction).empty()) {
    return add_fact(cortex, actor,
                    {.claim = *check.correction,
                     .source_ref = check.correction_source ? *check.correction_source : check.evidence,
                     .supersedes = note.id});
  }
  return retire_fact(cortex, actor, note.id, check.evidence);
}

Result<NoteSummary> retire_fact(Cortex& cortex, const Actor& actor, std::string_view reference,
                                std::string_view reason) {
  if (actor.is_human()) return fail(ops::managed_folder_denied(Folder::facts));
  NoteSummary note = QV_TRY(find_fact(cortex, reference));
  QV_TRY_VOID(ops::rewrite_note(cortex, note.path, [&](std::string_view text) -> Result<std::string> {
    // Retiring again moves `valid_to` to today and adds a further log line; earlier entries stay.
    std::string updated = note::update_frontmatter(text, {{"status", "retired"}, {"valid_to", core::today()}});
    return ops::append_verification_log(updated, fmt::format("retired: {}", unicode::trim(reason)), actor);
  }));
  QV_TRY_VOID(sync_path(cortex, note.path));
  return note_view(cortex, note.path);
}

}  // namespace qv
