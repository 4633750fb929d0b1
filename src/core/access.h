// Who may write where. Agents own the managed folders memory/, decisions/ and facts/; the person
// owns every other folder; assets/ is filled only by the application's own import. Every note
// operation checks this before it touches a file or the index.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qv {

// Who performs a note operation: the person, or an agent with its (unvalidated) name.
class Actor {
 public:
  static Actor human() { return Actor(true, {}); }
  static Actor agent(std::string name) { return Actor(false, std::move(name)); }

  bool is_human() const { return human_; }
  bool is_agent() const { return !human_; }
  // The agent's name (empty for the person).
  const std::string& name() const { return name_; }
  // How an agent is named inside notes: "agent:" and its name (`source`, `verified_by`, the
  // authors of appended entries). Only agents are ever written into notes.
  std::string text() const { return "agent:" + name_; }

  bool operator==(const Actor&) const = default;

 private:
  Actor(bool human, std::string name) : human_(human), name_(std::move(name)) {}
  bool human_;
  std::string name_;
};

// The kind of a cortex folder; its text form is also the index's `folder` column.
enum class Folder { memory, decisions, facts, assets, user };

std::string_view folder_name(Folder folder);

namespace index {

// The kind named exactly "memory", "decisions", "facts", "assets" or "user"; none otherwise.
std::optional<Folder> folder_kind_from_name(std::string_view name);
// The kind of a cortex-relative path ("/" or "\" separated) by its first component; a path
// directly in the root, or one that does not start with a plain name, is `user`.
Folder folder_kind(std::string_view path);

}  // namespace index

namespace ops {

// Success, or AccessDenied with the exact refusal message.
Status check_write(const Actor& actor, Folder folder);
// The refusal of the person in a managed folder: "<folder>/ is managed by your agents; ask an
// agent to change it". The agent operations give it for their own folder.
CoreError managed_folder_denied(Folder folder);

}  // namespace ops
}  // namespace qv
