// The parameter records of the twelve memory tools: what each tool reads from the `arguments`
// object of a `tools/call`, and the JSON Schema published for it. One field table per record
// drives both, so the schema and the reading never disagree.
//
// Reading: members are visited in their order; a key that names no field is skipped unseen;
// null in an optional field means absent; the first refused value ends the reading ("invalid
// type: ...", "invalid value: ..."); then the first missing required field, in field order,
// fails with "missing field `<name>`". Records carry no defaults: the handlers give absence
// its meaning.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "mcp/json_reader.h"

namespace qv::server {

using OptText = std::optional<std::string>;
using OptList = std::optional<std::vector<std::string>>;

// Each record: `from_arguments` (the arguments object; an absent one reaches it as {}) yields
// the record or the reader's error text; `schema` is the record's JSON Schema ("type",
// "properties", "required" when any field is required), built on each call.
#define QV_PARAMS_RECORD(Name)                                                      \
  static std::expected<Name, std::string> from_arguments(const json::Value& args); \
  static json::Value schema();

struct WakeUpParams {
  std::optional<std::uint64_t> k;
  QV_PARAMS_RECORD(WakeUpParams)
};

struct SearchParams {
  std::string query;
  std::optional<std::uint64_t> k;
  OptText folder;
  std::optional<bool> include_history;
  std::optional<double> min_relevance;
  OptList tags;
  QV_PARAMS_RECORD(SearchParams)
};

struct GetNoteParams {
  std::string id;
  QV_PARAMS_RECORD(GetNoteParams)
};

struct WriteMemoryParams {
  std::string content;
  OptText title;
  OptText kind;
  OptList tags;
  OptList links;
  std::optional<std::int64_t> importance;
  OptText project;
  QV_PARAMS_RECORD(WriteMemoryParams)
};

struct AppendParams {
  std::string id;
  std::string content;
  QV_PARAMS_RECORD(AppendParams)
};

struct RecordDecisionParams {
  std::string title;
  std::string context;
  std::string decision;
  std::string consequences;
  OptText alternatives;
  OptText supersedes;
  QV_PARAMS_RECORD(RecordDecisionParams)
};

struct AddFactParams {
  std::string claim;
  std::string source_ref;
  OptText title;
  OptText supersedes;
  OptText topic;
  QV_PARAMS_RECORD(AddFactParams)
};

struct RevalidateParams {
  std::string id;
  bool still_true = false;
  std::string evidence;
  OptText correction;
  OptText correction_source;
  QV_PARAMS_RECORD(RevalidateParams)
};

struct RetireParams {
  std::string id;
  std::string reason;
  QV_PARAMS_RECORD(RetireParams)
};

struct DeprecateParams {
  std::string id;
  std::string reason;
  QV_PARAMS_RECORD(DeprecateParams)
};

struct RecentParams {
  OptText folder;
  std::optional<std::uint64_t> k;
  QV_PARAMS_RECORD(RecentParams)
};

struct RelatedParams {
  std::string id;
  QV_PARAMS_RECORD(RelatedParams)
};

#undef QV_PARAMS_RECORD

}  // namespace qv::server
