/*
 * Lets SQL statements consult a C++ id set through two functions registered on a connection. The
 * set travels as a typed SQLite pointer, is only borrowed for the call, and must outlive the
 * statement's run.
 */
#include "core/index/note_id_set.h"

#include <sqlite3.h>

#include <nlohmann/json.hpp>

namespace qv::index {
namespace {

const NoteIdSet* bound_set(sqlite3_context* ctx, sqlite3_value* value) {
  // SQLite returns null here unless the value was bound as a pointer under the same type string,
  // so a plain text or NULL argument ends in the error below.
  const auto* set = static_cast<const NoteIdSet*>(sqlite3_value_pointer(value, NOTE_ID_SET));
  if (!set) sqlite3_result_error(ctx, "no note id set is bound", -1);
  return set;
}

void note_in(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const NoteIdSet* set = bound_set(ctx, argv[0]);
  if (!set) return;
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
  // sqlite3_value_text runs first because it may convert the value, and the byte count must
  // describe the converted text.
  const std::string_view id(text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(argv[1])));
  sqlite3_result_int(ctx, text && set->contains(id) ? 1 : 0);
}

void note_ids_json(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const NoteIdSet* set = bound_set(ctx, argv[0]);
  if (!set) return;
  // The ids were read from the index as UTF-8, so the array holds them byte for byte.
  auto ids = nlohmann::json::array();
  for (const std::string& id : *set) ids.push_back(id);
  const std::string text = ids.dump();
  // `text` dies with this call, so SQLITE_TRANSIENT makes SQLite take its own copy.
  sqlite3_result_text64(ctx, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

Status register_note_id_set(sqlite::Connection& db) {
  struct Function {
    const char* name;
    int args;
    void (*call)(sqlite3_context*, int, sqlite3_value**);
  };
  for (const Function& f : {Function{"note_in", 2, note_in}, Function{"note_ids_json", 1, note_ids_json}}) {
    const int rc = sqlite3_create_function_v2(db.raw(), f.name, f.args, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                              f.call, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return fail(CoreError::sqlite(db.error_message()));
  }
  return {};
}

}  // namespace qv::index
