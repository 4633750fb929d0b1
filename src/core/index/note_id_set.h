// A set of note ids that statements on the index test rows against, bound under NOTE_ID_SET
// (Statement::bind_pointer). A structured filter finds its notes outside SQL; handed over as a
// JSON array, they were read by SQLite into a table of its own on every run of every statement
// that tested them, which for thousands of notes cost more than the search. note_in(?N, n.id)
// tests a row against the set itself; note_ids_json(?N) still gives the array, for a set small
// enough that SQLite had better look its notes up one by one than read through all of them.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "base/error.h"
#include "core/sqlite.h"

namespace qv::index {

class NoteIdSet {
 public:
  void insert(std::string id) { ids_.insert(std::move(id)); }
  bool contains(std::string_view id) const { return ids_.find(id) != ids_.end(); }
  auto begin() const { return ids_.begin(); }
  auto end() const { return ids_.end(); }
  bool operator==(const NoteIdSet&) const = default;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_set<std::string, Hash, std::equal_to<>> ids_;
};

inline constexpr char NOTE_ID_SET[] = "qv-note-id-set";

// The bound set as a statement parameter, for bind(): NULL when there is none.
inline sqlite::Pointer bound(const NoteIdSet* set) { return {set, NOTE_ID_SET}; }

// Registers note_in(SET, ID) on the connection, 1 when the set holds ID, else 0 (ID NULL
// included), and note_ids_json(SET), the set's ids as a JSON array. A call without a bound set
// is an error.
Status register_note_id_set(sqlite::Connection& db);

}  // namespace qv::index
