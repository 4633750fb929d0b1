/*
 * Performs one decoded API operation and folds its outcome into either a JSON value or an
 * ApiError. run_call picks a branch by the operation's type, calls the core, and sends most
 * results through value_of or null_of; saving, searching, host info and the model probe have
 * helpers of their own. The state that lives between calls here is the table of per-note save
 * locks, which save takes before it looks at the note and holds until its write is done.
 */
#include "agents/api/run_call.h"

#include <mutex>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "base/hash.h"
#include "core/cortex.h"
#include "core/embed/embedder.h"
#include "core/index/text.h"
#include "core/ops/moves.h"
#include "core/ops/ops_memory.h"
#include "core/ops/reading.h"
#include "core/ops/trash.h"
#include "core/ops/tree.h"
#include "core/ops/user_notes.h"
#include "core/query/search.h"
#include "core/usage.h"

namespace qv::host {

namespace {

using Reply = std::expected<json::Value, ApiError>;

// T must convert to json::Value. For a Result holding an optional, overload resolution prefers the
// more specialised template below, so a branch in run_call can write value_of for both kinds.
template <typename T>
Reply value_of(Result<T> result) {
  if (!result) return std::unexpected(api_error_from(result.error()));
  return json::Value(*result);
}

// An optional record is its object, or null when there is none.
template <typename T>
Reply value_of(Result<std::optional<T>> result) {
  if (!result) return std::unexpected(api_error_from(result.error()));
  // The first star opens the Result and the second the optional. An empty optional is still a
  // success, so the client gets null here and not an error.
  return *result ? json::Value(**result) : json::Value(nullptr);
}

// Used where success carries no data to return, such as a finished save or a deletion from the
// trash.
Reply null_of(Status status) {
  if (!status) return std::unexpected(api_error_from(status.error()));
  return json::Value(nullptr);
}

// One lock per note path, so the base check of a save and its write cannot be raced by another
// save of the same note through this host.
std::mutex& save_lock(const std::string& path) {
  // The guard protects just the table and is released on return, before the caller waits for the
  // note's own lock. A slow save therefore doesn't hold up saves of other notes. The returned
  // reference stays usable because entries are not erased.
  static std::mutex guard;
  static std::unordered_map<std::string, std::unique_ptr<std::mutex>> locks;
  std::lock_guard lock(guard);
  auto& slot = locks[path];
  // A new path gets an empty slot from the lookup above. Filling it under the guard means two
  // first saves of one note end up with the same mutex.
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

// Three cases hang on the base. kNoNote means the note must not exist yet, another value must
// equal the hash of what is on disk now, and no base at all writes without a check.
Reply save(Cortex& cortex, const op::SaveNote& o) {
  const auto person = Actor::human();
  // The root is part of the key so that equal paths in two cortexes don't share a lock. The
  // newline keeps the two parts apart: without it, root "/n/a" with path "b.md" and root "/n/ab"
  // with path ".md" would both give "/n/ab.md".
  std::lock_guard lock(save_lock(cortex.root().string() + '\n' + o.path));
  if (o.base == kNoNote) {
    // Created, never written over: a note another writer made since the edit began stays.
    auto created = save_note(cortex, person, o.path, o.content, SaveMode::create_only);
    // An existing note is reported as a conflict, so the client handles it like a changed one.
    // Other failures keep their own error through null_of.
    if (!created && created.error().io_kind() == IoKind::already_exists) return std::unexpected(save_conflict(o.path));
    return null_of(std::move(created));
  }
  if (o.base) {
    auto current = read_note(cortex, person, o.path);
    if (!current) {
      // Only a missing note counts as a conflict, since the text the edit started from is gone. A
      // read that fails for another reason is reported as that failure.
      if (current.error().kind() != CoreError::Kind::NotFound)
        return std::unexpected(api_error_from(current.error()));
      return std::unexpected(save_conflict(o.path));
    }
    // If the edit began from text A and another writer has since stored B, the hash of B differs
    // from the base, the save is refused and B stays.
    if (core::sha256_hex(current->content) != *o.base) return std::unexpected(save_conflict(o.path));
  }
  return null_of(save_note(cortex, person, o.path, o.content));
}

// Serves both the plain search and the full query operation. Only the hits are returned, not the
// rest of the outcome.
Reply search(Cortex& cortex, const SearchQuery& query) {
  auto outcome = ops::search(cortex, query);
  if (!outcome) return std::unexpected(api_error_from(outcome.error()));
  return json::Value(outcome->hits);
}

// Nothing to wait for while semantic search is off: the model would never be fetched.
Reply model_probe(const Cortex& cortex) {
  if (!cortex.embedder()) return json::Value(nullptr);
  auto progress = embed::find_model_files(embed::model_dir());
  if (!progress) return json::Value(nullptr);
  // The reply is a pair in the order downloaded, total. Null covers both an absent embedder and a
  // lookup that yields no progress.
  return json::Value::array({progress->downloaded, progress->total});
}

// A failing embedding status fails the whole reply, while a failing lease lookup doesn't.
Reply info(Cortex& cortex) {
  auto status = embedding_status(cortex);
  if (!status) return std::unexpected(api_error_from(status.error()));
  json::Value v = json::Value::object();
  v["root"] = cortex.root().string();
  v["today"] = index::today();
  v["embedding"] = *status;
  auto lease = lease_holder(cortex);
  json::Value holder(nullptr);
  // The lookup can fail or find no holder. Both leave the "lease" key present with null.
  if (lease && *lease) {
    holder = json::Value::object();
    holder["pid"] = (*lease)->pid;
    holder["holder"] = (*lease)->holder;
    holder["heartbeat"] = (*lease)->heartbeat;
  }
  v["lease"] = std::move(holder);
  return v;
}

}  // namespace

ApiError save_conflict(std::string_view path) {
  return ApiError::make(ApiErrorKind::conflict, std::string(path) + " changed on disk since this edit started");
}

std::expected<json::Value, ApiError> run_call(Cortex& cortex, Call call) {
  const auto person = Actor::human();
  // The visitor names Reply as its return type because std::visit needs the same type from each
  // branch, and the branches return different things.
  return std::visit(
      [&](auto& o) -> Reply {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, op::Info>) {
          return info(cortex);
        } else if constexpr (std::is_same_v<T, op::Tree>) {
          return value_of(cortex.tree());
        } else if constexpr (std::is_same_v<T, op::ReadNote>) {
          return value_of(read_note(cortex, person, o.path));
        } else if constexpr (std::is_same_v<T, op::SaveNote>) {
          return save(cortex, o);
        } else if constexpr (std::is_same_v<T, op::CreateNote>) {
          return value_of(create_note(cortex, person, o.dir, o.title, o.body));
        } else if constexpr (std::is_same_v<T, op::RenameToTitle>) {
          return value_of(rename_to_title(cortex, person, o.path));
        } else if constexpr (std::is_same_v<T, op::RenameNote>) {
          return value_of(rename_note(cortex, person, o.path, o.title));
        } else if constexpr (std::is_same_v<T, op::RenameFolder>) {
          return value_of(rename_folder(cortex, person, o.path, o.name));
        } else if constexpr (std::is_same_v<T, op::DeleteNote>) {
          return value_of(delete_note(cortex, person, o.path));
        } else if constexpr (std::is_same_v<T, op::DeleteFolder>) {
          return value_of(delete_folder(cortex, person, o.path));
        } else if constexpr (std::is_same_v<T, op::CreateFolder>) {
          return value_of(create_folder(cortex, person, o.path));
        } else if constexpr (std::is_same_v<T, op::MovePath>) {
          return value_of(move_path(cortex, person, o.path, o.to));
        } else if constexpr (std::is_same_v<T, op::UndoMove>) {
          return value_of(undo_move(cortex, person, o.id));
        } else if constexpr (std::is_same_v<T, op::TrashList>) {
          // The trash listing comes back as a plain value with no error to unwrap, so it is
          // converted directly.
          return json::Value(cortex.list_trash());
        } else if constexpr (std::is_same_v<T, op::TrashRestore>) {
          return value_of(cortex.restore_from_trash(person, o.path));
        } else if constexpr (std::is_same_v<T, op::TrashDelete>) {
          return null_of(cortex.delete_from_trash(person, o.path));
        } else if constexpr (std::is_same_v<T, op::TrashEmpty>) {
          return value_of(cortex.empty_trash(person));
        } else if constexpr (std::is_same_v<T, op::Search>) {
          SearchQuery query;
          query.query = o.query;
          // A request without k asks for 20 hits.
          query.k = o.k.value_or(20);
          return search(cortex, query);
        } else if constexpr (std::is_same_v<T, op::Query>) {
          return search(cortex, o.query);
        } else if constexpr (std::is_same_v<T, op::Graph>) {
          return value_of(o.notes_only ? graph(cortex) : graph_with_assets(cortex));
        } else if constexpr (std::is_same_v<T, op::FindNote>) {
          return value_of(find_note(cortex, o.name));
        } else if constexpr (std::is_same_v<T, op::Passage>) {
          return value_of(passage(cortex, o.note_id, o.heading_path, o.max_chars));
        } else if constexpr (std::is_same_v<T, op::Tags>) {
          return value_of(tags(cortex));
        } else if constexpr (std::is_same_v<T, op::FactsDue>) {
          return value_of(facts_due(cortex));
        } else if constexpr (std::is_same_v<T, op::DatedNotes>) {
          return value_of(dated_notes(cortex));
        } else if constexpr (std::is_same_v<T, op::WriteMemory>) {
          return value_of(write_memory(cortex, Actor::agent("quillvane-app"), o.memory));
        } else if constexpr (std::is_same_v<T, op::ModelDownload>) {
          return model_probe(cortex);
        } else {
          // The last branch is checked at compile time. An operation added to Call without a
          // branch above lands here and stops the build instead of running as a usage report.
          static_assert(std::is_same_v<T, op::Usage>);
          return value_of(cortex.usage_report(o.days));
        }
      },
      call);
}

}  // namespace qv::host
