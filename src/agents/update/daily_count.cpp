/*
 * Decides whether a kind's count is still owed by comparing the date in a small per-kind JSON
 * record with today's. count_due only reads; the record changes when mark_counted is called, so a
 * caller that skips that call leaves the count due. Both take the date from today(), which keeps
 * the stored and the compared day on the same clock.
 */
#include "agents/update/daily_count.h"

#include <array>
#include <ctime>

#include "agents/state/json_file.h"
#include "base/clock.h"
#include "base/env_switch.h"

namespace qv {
namespace settings {

// The record of the last count: the day it went out.
struct Sent {
  std::string day;
};

}  // namespace settings

namespace lib {
template <>
struct JsonCodec<settings::Sent> {
  static std::expected<settings::Sent, json::ReadError> read(std::string_view text) {
    settings::Sent sent;
    const std::array fields{text_field("day", sent.day)};
    if (auto read = read_record(text, "Sent", fields); !read) return std::unexpected(read.error());
    return sent;
  }
  static json::Value write(const settings::Sent& sent) {
    json::Value v = json::Value::object();
    v["day"] = sent.day;
    return v;
  }
};
}  // namespace lib

namespace settings {
namespace {

lib::JsonFile count_file(const std::filesystem::path& data_dir, CountKind kind) {
  return {data_dir / ("daily-count-" + std::string(count_name(kind)) + ".json"), false};
}

}  // namespace

std::string_view count_name(CountKind kind) {
  switch (kind) {
    case CountKind::windows: return "windows";
    case CountKind::macos: return "macos";
    case CountKind::linux: return "linux";
    case CountKind::cli: return "cli";
  }
  return "cli";
}

bool count_opted_out() { return lib::switched_on("QUILLVANE_NO_COUNT") || lib::switched_on("DO_NOT_TRACK"); }

std::string today(CountKind kind) {
  if (kind != CountKind::cli) return core::today();
  const std::time_t now = std::chrono::system_clock::to_time_t(core::now());
  std::tm utc{};
  // Fills the local struct rather than the static buffer gmtime shares, so calls from several
  // threads don't disturb each other.
  gmtime_r(&now, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
  return text;
}

std::optional<std::string> count_due(const std::filesystem::path& data_dir, CountKind kind) {
  if (count_opted_out()) return std::nullopt;
  const auto sent = lib::read_json<Sent>(count_file(data_dir, kind));
  // The days are compared for equality, not order: a record of "2025-05-02" read on "2025-05-01",
  // after a clock was set back, makes the count due again.
  if (sent && *sent && (*sent)->day == today(kind)) return std::nullopt;
  return std::string(count_name(kind));
}

void mark_counted(const std::filesystem::path& data_dir, CountKind kind) {
  (void)lib::write_json(count_file(data_dir, kind), Sent{today(kind)});
}

}  // namespace settings
}  // namespace qv
