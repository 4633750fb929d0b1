// The two skills this program gives agent harnesses, as their SKILL.md files hold them.
#include "agents/harness/skills.h"

namespace qv::harness {

// Each element pairs a skill's name with its whole text. The name also stands in the `name:` line
// of the text, so a rename must change both. In the raw strings every character counts: the
// opening `---` follows the bracket directly, so the front matter begins at the first byte, and a
// line break or indent added for looks would end up in the skill. Quotes and backslashes, as in
// the table row with `\|`, need no escaping; only `)SKILL"` ends a text. A third skill means
// changing the array size here and in the return type.
const std::array<Skill, 2>& skills() {
  static const std::array<Skill, 2> kSkills{{
      {"quillvane-save", R"SKILL(---
name: quillvane-save
description: Save what this session learned to Quillvane, the user's long-term memory. Use when the user asks to save, remember or wrap up, or before a session ends or is cleared.
---

Review this session and save to Quillvane (the `quillvane` MCP server) what a future session would need and could not get from the code or git history.

1. Search first with `search_memory`, so you extend or supersede notes instead of duplicating them.
2. Save:
   - Key decisions, with the context, the alternatives and why: `record_decision`. To change an earlier decision, record the new one with `supersedes`; to drop one that nothing replaces, use `deprecate_decision` with the reason.
   - Insights, gotchas, non-obvious causes of bugs, how-tos, events and the user's preferences: `write_memory` with a `kind` (insight, howto, event, preference). Keep the user's wording where it matters. To add to an existing memory, use `append_to_note`.
   - Stable facts about the project, toolchain or user, one claim each, with a source (a file path, commit, URL or "user said on <date>"): `add_fact`. To correct one, add the new fact with `supersedes`.
   - A fact you found out of date or confirmed: `revalidate_fact`.
3. Skip what the code, git history or project docs already say, and details that only mattered to this conversation.

Finish with a short list of what you saved, or say nothing was worth keeping.
)SKILL"},
      {"quillvane-search", R"SKILL(---
name: quillvane-search
description: How to write Quillvane search queries that narrow by tag, type, status and path (#rust, type:decision, -tag:draft, OR, parentheses). Use before calling search_memory when you want only some kinds of notes, want to leave notes out, or want to list every note with a tag or status.
---

# Searching Quillvane

`search_memory` takes one `query` string. Besides words, it can hold **field terms** that narrow which notes are searched. The same language works in the app's Explorer search box and in Ask.

A query has two parts:

- **Words** are searched for, by keyword and by meaning, and the results are ranked.
- **Field terms** (`#rust`, `type:decision`, `status:accepted`, `path:memory/quillvane`) decide which notes can be found at all. They're applied before ranking, so a note that matches the fields is found by meaning even if it shares no words with the query.

```
sqlite storage #index type:decision
└── words ───┘ └── field terms ───┘
```

A query with no field terms is searched exactly as written, as before. Field terms only change things when you use them.

## Field terms

| Term | Keeps notes that… | Examples |
|---|---|---|
| `#tag` or `tag:tag` (also `tags:`) | carry the tag, **or a tag under it** | `#rust`, `tag:project` also matches `project/atlas` |
| `type:` (also `is:`) | are of this kind | `type:decision`, `is:fact` |
| `status:` | have exactly this status | `status:accepted`, `status:needs-review` |
| `path:` (also `in:`) | have a path that **contains** this text | `path:memory/quillvane`, `in:daily` |

**Types:** `memory` (agents' memories in `memory/`), `fact` (`facts/`), `decision` or `adr` (`decisions/`), `note` (the user's own notes, outside those folders). Plurals work too (`memories`, `facts`, `decisions`, `notes`). Search never returns files (images and other assets), so `type:file` finds nothing.

**Statuses:**
- Facts: `valid`; `needs-review` (valid but overdue for a recheck); `retired`.
- Decisions: `accepted`, `proposed`, `superseded`, `deprecated`.
- The user's own notes can have any status in their frontmatter, such as `status:done`.

**Matching rules:**
- Keys and values ignore case: `TAG:Rust` is the same as `#rust`.
- Tags match whole tags, not the start of a word: `#proj` does not match `project`. They match frontmatter tags and inline `#tags` in the body.
- `#` starts a tag only when a letter (or a quote) follows it. `#7` and `#42` are plain words, so "PR #42" searches for 42.
- `path:` matches anywhere in the path: `path:atlas` matches `projects/atlas/plan.md` and `memory/atlas-notes.md`. To limit to a folder by prefix, use the `folder` parameter instead.
- A term with nothing after the colon (`tag:`) filters nothing.
- A key the language doesn't know is a plain word: `http://x`, `foo:bar` and `Why:` are all searched as text.

## Combining terms

| Write | Means |
|---|---|
| `a b` | both: terms side by side must all match |
| `tag:rust,go` | any of these values (no spaces around the comma) |
| `a OR b`, `a \| b` | either (**OR must be uppercase**; `or` is a word) |
| `-tag:draft`, `NOT #draft`, `- #draft` | leave these notes out (**NOT must be uppercase**) |
| `( … )` | group |
| `tag:"two words"`, `path:"2026 trips"` | quotes keep a value with spaces together |

Side by side binds tighter than OR: `#a #b OR #c` means `(#a AND #b) OR #c`. Use parentheses when in doubt: `(#storage OR #search) type:decision`.

## How words and field terms mix

- **Only words:** an ordinary search, exactly as typed.
- **Words and field terms:** the field terms pick the notes, and the words rank them. Only the words are searched for: `sqlite #storage` ranks storage-tagged notes by "sqlite".
- **Only field terms:** every note they keep is listed, **newest first**, up to `k`. Use this to list things: `type:decision status:proposed`.
- **A minus or NOT works on field terms, not on words.** `-draft` can't leave out notes that mention "draft". When a query has field terms, `-word` is dropped. When it has none, the whole query is searched as typed, so `-draft` searches *for* "draft". To leave notes out, use a field: `-#draft`, `-path:archive`, `-type:memory`.
- **An OR between a word and a field term doesn't make an either/or.** In `graph OR #travel`, the field part keeps travel notes and "graph" ranks them. Put alternatives on the same side: `graph OR editor`, or `#graph OR #travel`.
- **Quotes around words don't search for an exact phrase.** `"live preview"` searches for live and preview. Quotes only matter in field values.

## The other parameters still apply

They narrow on top of the query:

- `folder`: path prefix, e.g. `facts` or `memory/quillvane`.
- `tags`: all of these tags, matched exactly (no sub-tags).
- `include_history`: also show retired facts and superseded or deprecated decisions. **Without it, those notes are hidden even if you ask for them**: `status:superseded` finds nothing unless `include_history` is true.
- `min_relevance` and `k`: as before. A field-only listing counts every note as fully relevant, so `min_relevance` doesn't cut it.

When a strong hit replaced older notes, the notes it superseded still follow it in the results, marked by their status, whatever the field terms say.

## Recipes

| You want | Query |
|---|---|
| Decisions about storage | `storage type:decision` |
| What was decided on a tagged topic, including what was replaced | `#search type:decision`, with `include_history: true` |
| Every proposed decision | `type:decision status:proposed` |
| Facts that need a recheck | `type:fact status:needs-review` |
| Gotchas about the tray, but not drafts | `tray #gotcha -#draft` |
| Anything tagged rust or wasm | `tag:rust,wasm` (or `#rust OR #wasm`) |
| Memories about a project, without its archive | `release plan path:projects/atlas -path:archive` |
| The user's own notes about a trip | `crete trip type:note` |
| Decisions and facts, not memories | `embedding model -type:memory` (or `type:decision,fact`) |
| Everything recent under a tag | `#mobile` (fields only: a newest-first list) |
| A tag with a space in it | `tag:"open source"` |
| Notes in a folder whose name has a space | `in:"future plans"` |
| Storage or search decisions that are still in force | `(#storage OR #search) type:decision status:accepted` |
| Notes that are neither facts nor the user's own | `NOT (type:fact OR type:note)` |
| Text that happens to contain `#` and numbers | `PR #42 regression` (`#42` is a word) |

## Pitfalls

- `or` and `not` in lowercase are words. Write `OR` and `NOT`, or use `|` and `-`.
- `type:decisions,facts` works, but `type:decisions, facts` doesn't: the space ends the term, and `facts` becomes a word.
- `#proj` doesn't match `#project`. Use the full tag. A parent tag matches its children (`#project` matches `project/atlas`), not the other way round.
- `-word` never leaves out notes that contain the word. Use a field term.
- Hidden history: superseded, deprecated and retired notes need `include_history: true`.
- Too narrow? If a filtered search finds nothing, drop a field term before changing the words. The briefing lists the cortex's tags.
)SKILL"},
  }};
  // The array is a function-local static: it is built on the first call, which the language makes
  // safe across threads, and lives until the program ends. Callers may therefore keep the
  // reference, and each call gives the same object. The texts name the `quillvane` server, its
  // tools and their parameters, such as `search_memory` and `include_history`, as plain words that
  // no compiler checks, so a renamed tool or a changed query rule has to be carried over by hand.
  return kSkills;
}

}  // namespace qv::harness
