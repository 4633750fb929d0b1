/*
 * Writes results as JSON replies and reads single values out of the checked arguments for command
 * bodies. The getters convert without testing the kind, so they rely on checked_args having run
 * with a signature that gives the key that type.
 */
#include "desktop/command.h"

#include "desktop/shell.h"
#include "mcp/json_writer.h"

namespace qv::desktop {

Reply Reply::json(const json::Value& value) { return json_text(json::write_compact(value)); }

std::optional<std::uint64_t> channel_id(const json::Value& v) {
  if (!v.is_string()) return std::nullopt;
  std::string_view text = v.get_ref<const std::string&>();
  constexpr std::string_view kPrefix = "__CHANNEL__:";
  // At most 19 digits are accepted, and the largest such number is below the 64-bit limit, so the
  // sum below can't overflow. "__CHANNEL__:42" gives 4, then 42.
  if (!text.starts_with(kPrefix) || text.size() == kPrefix.size() || text.size() > kPrefix.size() + 19) return std::nullopt;
  std::uint64_t id = 0;
  for (char c : text.substr(kPrefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return id;
}



const json::Value& Args::value(std::string_view key) const {
  // Static, so the reference returned for an absent key stays valid.
  static const json::Value kNull;
  auto it = object_.find(std::string(key));
  return it == object_.end() ? kNull : *it;
}

std::string Args::text(std::string_view key) const { return value(key).get<std::string>(); }

std::optional<std::string> Args::optional_text(std::string_view key) const {
  const auto& v = value(key);
  if (v.is_null()) return std::nullopt;
  return v.get<std::string>();
}

std::uint64_t Args::number(std::string_view key) const { return value(key).get<std::uint64_t>(); }

std::optional<std::uint64_t> Args::optional_number(std::string_view key) const {
  const auto& v = value(key);
  if (v.is_null()) return std::nullopt;
  return v.get<std::uint64_t>();
}

bool Args::boolean(std::string_view key) const { return value(key).get<bool>(); }

std::shared_ptr<Channel> Args::channel(std::string_view key) const {
  auto id = channel_id(value(key));
  return id && shell_ ? shell_->channel(*id) : nullptr;
}

}  // namespace qv::desktop
