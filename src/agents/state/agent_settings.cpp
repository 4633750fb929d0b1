/*
 * Keeps the agents' settings, decides which cortex a session serves, and gathers the known
 * cortexes with their state. agents.json passes through the JsonCodec specialisations;
 * load_agent_settings and save_agent_settings put the file access behind one pair of calls that
 * the resolving, choosing and listing functions share. list_cortexes joins those settings, the
 * desktop application's recent list and the live presence records, then has cortex_entry describe
 * each path. Nothing is cached, so each call sees the files as they are at that moment.
 * paths_equal decides throughout whether two spellings mean one folder, while the paths themselves
 * are passed on as they were given.
 */
#include "agents/state/agent_settings.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdlib>

#include "base/unicode.h"
#include "core/folders.h"
#include "mcp/json_fields.h"
#include "mcp/json_writer.h"

namespace qv {
namespace fs = std::filesystem;

namespace lib {

std::expected<AgentSettings, json::ReadError> JsonCodec<AgentSettings>::read(std::string_view text) {
  AgentSettings s;
  // The fields are bound to members of `s`, so `s` must be declared first and outlive the
  // read_record call.
  const std::array fields{u32_field("version", s.version, false), bool_field("enabled", s.enabled, false),
                          optional_text_field("cortex", s.cortex, true)};
  if (auto read = read_record(text, "AgentSettings", fields); !read) return std::unexpected(read.error());
  return s;
}

json::Value JsonCodec<AgentSettings>::write(const AgentSettings& s) {
  json::Value v = json::Value::object();
  v["version"] = s.version;
  v["enabled"] = s.enabled;
  v["cortex"] = json::or_null(s.cortex);
  return v;
}

}  // namespace lib

json::Value to_value(const CortexEntry& e) {
  json::Value v = json::Value::object();
  v["path"] = e.path;
  v["name"] = e.name;
  v["exists"] = e.exists;
  v["agents"] = e.agents;
  v["summary"] = e.summary;
  v["problem"] = json::or_null(e.problem);
  json::Value sessions = json::Value::array();
  for (const auto& s : e.sessions) sessions.push_back(s.to_value());
  v["sessions"] = std::move(sessions);
  json::Value problems = json::Value::array();
  for (const auto& p : e.note_problems) problems.push_back(json::Value{{"path", p.path}, {"problem", p.problem}});
  v["note_problems"] = std::move(problems);
  return v;
}

namespace {

lib::JsonFile agents_file(const fs::path& config) { return {config / "agents.json", false}; }

bool blank(std::string_view text) { return unicode::trim(text).empty(); }

Failure io_failure(const std::error_code& ec) { return Failure{IoError::from_errno(ec.value()).message, {}}; }

// The desktop application's settings.json, of which only the recent cortexes are read.
struct AppSettings {
  std::vector<std::string> recent_cortexes;
};

}  // namespace

namespace lib {
// Has only a read side, because settings.json is read here and not written.
template <>
struct JsonCodec<AppSettings> {
  static std::expected<AppSettings, json::ReadError> read(std::string_view text) {
    AppSettings s;
    const std::array fields{RecordField{"recent_cortexes", false, true,
                                        [&s](const json::Value& v) -> std::expected<void, std::string> {
                                          auto list = json::read_string_list(v);
                                          if (!list) return std::unexpected(list.error());
                                          // Assigned only once the whole list has been read, so a
                                          // bad element leaves no partial list.
                                          s.recent_cortexes = std::move(*list);
                                          return {};
                                        }}};
    if (auto read = read_record(text, "AppSettings", fields); !read) return std::unexpected(read.error());
    return s;
  }
};
}  // namespace lib

namespace settings {

Result<std::optional<AgentSettings>> load_agent_settings(const fs::path& config) {
  auto read = lib::read_json<AgentSettings>(agents_file(config));
  if (!read) return fail(CoreError::from(read.error()));
  return *read;
}

Result<std::optional<AgentSettings>> load_from_paths(const lib::Paths& paths) {
  // Having no configuration folder is not an error: callers see the same as for a missing
  // agents.json.
  if (!paths.config) return std::nullopt;
  return load_agent_settings(*paths.config);
}

AgentSettings shown_agent_settings(const lib::Paths& paths) {
  auto loaded = load_from_paths(paths);
  // A file that cannot be read might have said "off", so agents are not reported as on. A missing
  // file takes the defaults instead, where `enabled` is true.
  if (!loaded) return AgentSettings{.enabled = false};
  return loaded->value_or(AgentSettings{});
}

Status save_agent_settings(const fs::path& config, const AgentSettings& s) {
  if (auto written = lib::write_json(agents_file(config), s); !written) return fail(CoreError::from(written.error()));
  return {};
}

// The sources are tried in falling priority, and the first that gives an answer ends the search. A
// result of nullopt means agents are switched off, which differs from the error for no cortex
// chosen.
std::expected<std::optional<fs::path>, Failure> agent_cortex(const std::optional<std::string>& explicit_path,
                                                             const std::optional<fs::path>& config,
                                                             const std::optional<std::string>& env_cortex) {
  auto expanded = [](const std::string& text) -> std::expected<std::optional<fs::path>, Failure> {
    auto home = core::expand_home(text);
    if (!home) return std::unexpected(Failure::from(home.error()));
    auto abs = lib::absolute_path(*home);
    if (!abs) return std::unexpected(abs.error());
    return std::optional<fs::path>(*abs);
  };
  // Comes before agents.json is read, so an explicit path works even when agents are off or that
  // file is invalid. Whether the folder exists is not checked here.
  if (explicit_path) return expanded(*explicit_path);
  if (config) {
    auto loaded = load_agent_settings(*config);
    if (!loaded) return std::unexpected(Failure::from(loaded.error()));
    if (const auto& s = *loaded) {
      // Returns at once, so the environment value cannot turn agents back on.
      if (!s->enabled) return std::nullopt;
      // An unset or blank cortex falls through to the environment value, unlike a stored folder
      // that has vanished, which is an error: a session must not move silently to another cortex.
      if (s->cortex && !blank(*s->cortex)) {
        std::error_code ec;
        if (!fs::is_directory(*s->cortex, ec)) {
          return std::unexpected(Failure{"the cortex agents use, " + *s->cortex +
                                             ", doesn't exist any more; choose another in Quillvane, or run "
                                             "quillvane cortex use <path>",
                                         {}});
        }
        // Passed on as stored, without expanding "~"; use_cortex saves absolute paths.
        return std::optional<fs::path>(*s->cortex);
      }
    }
  }
  if (env_cortex) return expanded(*env_cortex);
  return failure("no cortex for agents yet: choose one in Quillvane, run quillvane init, or pass --cortex <path>");
}

std::expected<fs::path, Failure> use_cortex(const fs::path& config, std::string_view path, bool create) {
  auto home = core::expand_home(fs::path(path));
  if (!home) return std::unexpected(Failure::from(home.error()));
  auto abs = lib::absolute_path(*home);
  if (!abs) return abs;
  if (create) {
    // Made before agents.json is touched, so a failure here leaves the previous choice in place.
    if (auto made = core::init_cortex(*abs); !made) {
      return failure("making a cortex in " + abs->string(), {made.error().message()});
    }
  } else {
    std::error_code ec;
    if (!fs::is_directory(*abs, ec)) {
      return failure(abs->string() + " is not a folder; pass --create to make a new cortex there");
    }
  }
  auto loaded = load_agent_settings(config);
  // An invalid agents.json stops the change. Going on with defaults would overwrite whatever else
  // the file held.
  if (!loaded) return std::unexpected(Failure::from(loaded.error()));
  // Starting from the loaded settings keeps `enabled` as it was, so choosing a cortex does not
  // switch agents on.
  AgentSettings s = loaded->value_or(AgentSettings{});
  s.cortex = abs->string();
  if (auto saved = save_agent_settings(config, s); !saved) return std::unexpected(Failure::from(saved.error()));
  return *abs;
}

std::vector<std::string> recent_cortexes(const fs::path& settings_file) {
  auto read = lib::read_json<AppSettings>({settings_file, false});
  if (!read || !*read) return {};
  return std::move((*read)->recent_cortexes);
}

std::vector<std::string> known_cortexes(const fs::path& config) {
  std::vector<std::string> out;
  // The first spelling of a folder wins: after "/a/b", a later "/a/b/" is dropped. Each path is
  // compared with all earlier ones, which touches the disk and suits short lists only.
  auto add = [&out](const std::string& p) {
    for (const auto& known : out) {
      if (lib::paths_equal(known, p)) return;
    }
    out.push_back(p);
  };
  // Added first, so the agents' cortex leads the list and its spelling is the one kept. A load
  // failure just leaves it out.
  if (auto loaded = load_agent_settings(config); loaded && *loaded && (*loaded)->cortex) add(*(*loaded)->cortex);
  for (const auto& p : recent_cortexes(config / "settings.json")) add(p);
  return out;
}

}  // namespace settings

namespace lib {

std::expected<fs::path, Failure> absolute_path(const fs::path& p) {
  if (p.empty()) return failure("cannot make an empty path absolute");
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) return std::unexpected(io_failure(ec));
  // Works on the text alone: "/a/link/../b" becomes "/a/b" wherever the link points.
  fs::path normal = abs.lexically_normal();
  // lexically_normal keeps a trailing separator as an empty last part; a folder path has none.
  std::string text = normal.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

std::vector<CortexEntry> list_cortexes(const Paths& paths) {
  std::optional<std::string> agents_cortex;
  if (paths.config) {
    // A load failure leaves this unset, so no entry is marked as the agents' cortex, but the
    // listing goes on.
    if (auto loaded = settings::load_agent_settings(*paths.config); loaded && *loaded) agents_cortex = (*loaded)->cortex;
  }
  std::vector<presence::Presence> sessions;
  if (paths.run) sessions = presence::live_sessions(*paths.run);
  std::vector<std::string> list;
  if (paths.config) list = settings::known_cortexes(*paths.config);
  for (const auto& s : sessions) {
    // Sessions can serve a cortex that no settings file names, for example one given by an
    // explicit path; two such sessions on one folder add it once.
    bool listed = false;
    for (const auto& p : list) listed = listed || paths_equal(p, s.cortex);
    if (!listed) list.push_back(s.cortex);
  }
  std::vector<CortexEntry> out;
  for (const auto& p : list) {
    std::vector<presence::Presence> mine;
    // Moves the matching sessions out of the shared list, so each is shown under one entry. None
    // is left over at the end, because the step above gave every session's cortex a place in
    // `list`.
    std::erase_if(sessions, [&](const presence::Presence& s) {
      if (!paths_equal(p, s.cortex)) return false;
      mine.push_back(s);
      return true;
    });
    out.push_back(cortex_entry(p, agents_cortex, std::move(mine)));
  }
  return out;
}

CortexEntry cortex_entry(const std::string& path, const std::optional<std::string>& agents_cortex,
                         std::vector<presence::Presence> sessions) {
  CortexEntry e;
  e.path = path;
  std::error_code ec;
  e.exists = fs::is_directory(path, ec);
  if (e.exists) {
    // Read only for an existing folder; otherwise the summary stays at its defaults and `problem`
    // stays unset, `exists` alone telling the state.
    auto summary = core::cortex_summary(path);
    if (summary) {
      e.summary = *summary;
      // A failure to get the note problems is left out of the entry, as the summary itself was
      // read.
      if (auto problems = core::note_problems(path)) e.note_problems = std::move(*problems);
    } else {
      e.problem = summary.error().message();
    }
  }
  fs::path p(path);
  std::string last = p.filename().string();
  // A trailing slash makes the last part empty: "/a/b/" takes "b" from its parent. The root is its
  // own parent, so it is skipped here and shown as "/".
  if (last.empty() && p.has_parent_path() && p.parent_path() != p) last = p.parent_path().filename().string();
  e.name = last.empty() || last == ".." ? path : last;
  e.agents = agents_cortex && paths_equal(path, *agents_cortex);
  e.sessions = std::move(sessions);
  return e;
}

bool paths_equal(std::string_view a, std::string_view b) {
  auto canonical = [](std::string_view text) {
    std::error_code ec;
    // Resolves links in the part of the path that exists and normalises the rest as text, so a
    // missing folder can still be compared.
    fs::path p = fs::weakly_canonical(fs::path(text), ec);
    if (ec) p = fs::path(text).lexically_normal();
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  };
  return canonical(a) == canonical(b);
}

namespace {

// Reads `n` digits at `pos`; false when they are not all digits.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  // The bounds check comes first, so short text fails instead of being read past its end. Callers
  // ask for at most four digits, which an int holds easily.
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

std::optional<std::int64_t> date_seconds(std::string_view s) {
  int y = 0, m = 0, d = 0;
  // Expects exactly ten characters, which both callers ensure; the separators are indexed without
  // a check of their own.
  if (!digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, m) || s[7] != '-' || !digits(s, 8, 2, d)) {
    return std::nullopt;
  }
  std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(m)),
                                  std::chrono::day(static_cast<unsigned>(d))};
  // Refuses dates the calendar lacks, such as 2025-02-30 or month 0.
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_seconds(std::chrono::sys_days(ymd)).time_since_epoch().count();
}

std::optional<std::int64_t> time_seconds(std::string_view s) {
  int h = 0, m = 0, sec = 0;
  if (!digits(s, 0, 2, h) || s[2] != ':' || !digits(s, 3, 2, m) || s[5] != ':' || !digits(s, 6, 2, sec)) {
    return std::nullopt;
  }
  // Second 60 is let through for leap seconds: 23:59:60 gives 86400, the same instant as the next
  // midnight.
  if (h > 23 || m > 59 || sec > 60) return std::nullopt;
  return h * 3600 + m * 60 + sec;
}

// RFC 3339 ("2025-03-04T10:11:12.5+01:00"), the same without a zone (UTC) or a bare date.
std::optional<std::int64_t> stamp_seconds(std::string_view s) {
  if (s.size() == 10) return date_seconds(s);
  // The length test covers the fixed part "YYYY-MM-DDTHH:MM:SS", so the substr calls and the index
  // below stay in range.
  if (s.size() < 19 || (s[10] != 'T' && s[10] != 't')) return std::nullopt;
  auto day = date_seconds(s.substr(0, 10));
  auto time = time_seconds(s.substr(11, 8));
  if (!day || !time) return std::nullopt;
  std::int64_t at = *day + *time;
  std::string_view rest = s.substr(19);
  if (rest.empty()) return at;
  if (rest.front() == '.') {
    std::size_t n = 1;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    // A dot must have at least one digit after it; the fraction is then dropped, not rounded.
    if (n == 1) return std::nullopt;
    rest.remove_prefix(n);
  }
  if (rest == "Z" || rest == "z") return at;
  int oh = 0, om = 0;
  if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || !digits(rest, 1, 2, oh) || rest[3] != ':' ||
      !digits(rest, 4, 2, om) || oh > 23 || om > 59) {
    return std::nullopt;
  }
  std::int64_t offset = oh * 3600 + om * 60;
  // A zone ahead of UTC shows a later clock time, so its offset is taken away: 10:11:12+01:00 is
  // 09:11:12 UTC.
  return rest[0] == '+' ? at - offset : at + offset;
}

}  // namespace

std::optional<std::string> time_ago(std::string_view stamp, core::TimePoint now) {
  auto at = stamp_seconds(stamp);
  if (!at) return std::nullopt;
  std::int64_t s = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() - *at;
  // Also catches stamps in the future, where the difference is negative.
  if (s < 60) return "just now";
  // Division rounds down, so each unit runs up to the next: 3599 s is "59m ago", 3600 s "1h ago",
  // 86399 s "23h ago".
  if (s < 3600) return fmt::format("{}m ago", s / 60);
  if (s < 86400) return fmt::format("{}h ago", s / 3600);
  return fmt::format("{}d ago", s / 86400);
}

}  // namespace lib
}  // namespace qv
