/*
 * Agents create memory notes and append dated entries to them here; a person is turned away on
 * both paths. write_memory picks a title and folder, lets create_free_note settle the name and
 * call memory_text back for the file's text, while append_to_note rewrites the text of an existing
 * memory. Both end in the same order: the file is written, sync_path brings the index up to date,
 * and note_view gives the summary that is returned.
 */
#include "core/ops/ops_memory.h"

#include <algorithm>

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
#include "core/note/yaml.h"

namespace qv {

namespace ops {

std::vector<std::string> wikilink_list(const std::vector<std::string>& links) {
  std::vector<std::string> out;
  for (const std::string& link : links) out.push_back(fmt::format("[[{}]]", unicode::trim(link)));
  return out;
}

}  // namespace ops

namespace {

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// The whole memory file for its chosen heading.
std::string memory_text(const Actor& actor, const NewMemory& memory, std::string_view content,
                        std::string_view heading) {
  // One stamp serves both keys, so a new memory starts with `created` equal to `updated`.
  std::string stamp = core::now_rfc3339();
  note::Updates keys{{"id", core::new_ulid()}, {"created", stamp}, {"updated", stamp}, {"source", actor.text()}};
  if (memory.kind && !memory.kind->empty()) keys.emplace_back("kind", *memory.kind);
  // An importance outside 1 to 5 is pulled to the nearer end: 0 is written as 1 and 9 as 5.
  if (memory.importance) keys.emplace_back("importance", std::to_string(std::clamp<std::int64_t>(*memory.importance, 1, 5)));
  std::string text = note::update_frontmatter("", keys);

  std::vector<std::string> tags;
  for (const std::string& tag : memory.tags) {
    auto clean = ops::normalize_tag(tag);
    if (!clean) continue;
    // Cleaned tags hold only letters, digits, "-", "/" and "_", so they go in plain; but one
    // that YAML reads as a number ("2024") would not read back as a tag, so it is quoted.
    bool plain = yaml::plain_scalar(*clean).kind == yaml::Value::Kind::string;
    tags.push_back(plain ? std::move(*clean) : fmt::format("\"{}\"", *clean));
  }
  // The insertion point, 4 bytes before the end, relies on the text so far ending in the closing
  // "---" and its newline, so the heading and body may be added only after the tags.
  if (!tags.empty()) {
    // The tags line goes in as written, a flow list, as the last key.
    text.insert(text.size() - 4, fmt::format("tags: [{}]\n", join(tags, ", ")));
  }
  text += fmt::format("\n# {}\n\n{}\n", heading, content);
  if (!memory.links.empty()) text += fmt::format("\nRelated: {}\n", join(ops::wikilink_list(memory.links), ", "));
  return text;
}

}  // namespace

Result<NoteSummary> write_memory(Cortex& cortex, const Actor& actor, const NewMemory& memory) {
  if (actor.is_human()) return fail(ops::managed_folder_denied(Folder::memory));
  std::string_view content = unicode::trim(memory.content);
  if (content.empty()) return fail(CoreError::invalid("content is empty"));
  // A title that is blank after trimming counts as missing, and one is then made from the content.
  std::string title = memory.title && !unicode::trim(*memory.title).empty() ? *memory.title
                                                                            : ops::title_from_content(content);
  std::string folder = ops::memory_folder("memory", memory.subfolder);
  // The heading depends on which name turns out to be free, so the text is built in a callback.
  // `content` is a view into `memory`, which outlives the call.
  std::string path = QV_TRY(ops::create_free_note(
      cortex, folder, ops::file_stem_for_title(title),
      [&](std::string_view heading) { return memory_text(actor, memory, content, heading); }));
  QV_TRY_VOID(sync_path(cortex, path));
  return note_view(cortex, path);
}

Result<NoteSummary> append_to_note(Cortex& cortex, const Actor& actor, std::string_view reference,
                                   std::string_view text) {
  NoteSummary note = QV_TRY(note_view(cortex, reference));
  switch (note.folder) {
    case Folder::user:
      return fail(CoreError::access_denied(
          note.path + " is one of the user's own notes; agents can read it but not change it"));
    case Folder::decisions:
    case Folder::facts:
    case Folder::assets:
      return fail(CoreError::invalid(fmt::format("{} is in {}/, which is never appended to: supersede it instead",
                                                 note.path, folder_name(note.folder))));
    case Folder::memory:
      break;
  }
  // User notes were already refused above with their own message, so this turns a person away from
  // memories.
  if (actor.is_human()) return fail(ops::managed_folder_denied(Folder::memory));
  QV_TRY_VOID(ops::rewrite_note(cortex, note.path, [&](std::string_view old) -> Result<std::string> {
    std::string out(old);
    // An old text ending in "x" becomes "x\n", and the newline that opens the entry then leaves a
    // blank line before its heading.
    if (out.empty() || out.back() != '\n') out += '\n';
    out += fmt::format("\n### {} \u00b7 {}\n\n{}\n", core::now_rfc3339(), actor.text(), unicode::trim(text));
    return note::update_frontmatter(out, {{"updated", core::now_rfc3339()}});
  }));
  QV_TRY_VOID(sync_path(cortex, note.path));
  return note_view(cortex, note.path);
}

}  // namespace qv
