/*
 * Gathers what is known about this program's setup into one report, judges it and writes it as
 * JSON. collect reads the settings, the registrations, the hooks, the cortex's index, the harness
 * states and the running sessions and host, in that order, and calls judge near the end because
 * the verdict depends on all the problems found so far. Beside the report it fills a Runs record
 * with what the checks need but the report doesn't show, such as the folders a registered command
 * would use. The checks share the report's problem list and append to it, so the order of calls is
 * the order in which problems are shown.
 */
#include "agents/doctor/report.h"

#include <map>

#include "agents/harness/claude.h"
#include "agents/harness/connect.h"
#include "agents/harness/harness_files.h"
#include "agents/harness/hook_entries.h"
#include "agents/harness/jsonc.h"
#include "agents/harness/server_entry.h"
#include "agents/host/client.h"
#include "agents/host/endpoint.h"
#include "agents/state/json_file.h"
#include "agents/state/version.h"
#include "base/read_file.h"
#include "core/ops/reading.h"
#include "mcp/json_writer.h"

namespace qv::harness {
namespace fs = std::filesystem;

namespace {

// Expects an object of event names under "hooks", each holding an array of entries, and stops at
// the first entry that is ours. A null document, or a part of another shape, counts as having no
// hook.
bool has_our_hook(const json::Value& doc) {
  if (!doc.is_object()) return false;
  auto hooks = doc.find("hooks");
  if (hooks == doc.end() || !hooks->is_object()) return false;
  for (const auto& [event, entries] : hooks->items()) {
    if (!entries.is_array()) continue;
    for (const auto& e : entries) {
      if (is_quillvane_hook(e)) return true;
    }
  }
  return false;
}

}  // namespace

// Each harness keeps its hooks in a file of its own, hence the switch. For Claude Code only the
// settings file in its own folder is read here; hooks in a project's local settings show up in the
// report's hook list instead.
State states(Harness h, const lib::Paths& paths) {
  State s;
  s.harness = h;
  s.name = std::string(label(h));
  s.installed = is_installed(h, paths.home);
  s.server = has_server(h, paths);
  switch (h) {
    case Harness::ClaudeCode:
      s.hooks = !our_hook_commands(lib::read_json_or_null(paths.claude_dir / "settings.json")).empty();
      break;
    case Harness::Codex:
      s.hooks = has_our_hook(lib::read_json_or_null(codex_dir(paths.home) / "hooks.json"));
      break;
    case Harness::Cursor:
      s.hooks = has_our_hook(lib::read_json_or_null(paths.home / ".cursor" / "hooks.json"));
      break;
    case Harness::Gemini:
      s.hooks = has_our_hook(read_jsonc_or_null(paths.home / ".gemini" / "settings.json"));
      break;
  }
  return s;
}

}  // namespace qv::harness

namespace qv::doctor {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSetupClaude = "quillvane setup claude-code";
constexpr std::string_view kClaudePage = "https://claude.com/product/claude-code";

// True for a command line that serves as a client and names no cortex. "mcp serve --client" and
// "serve --client" both pass; "serve --client --cortex /notes" fails because the cortex is fixed.
// The flag counts as fixing a cortex only when a value follows it, as in fixed_cortex.
bool current_args(const std::vector<std::string>& args) {
  std::size_t i = !args.empty() && args[0] == "mcp" ? 1 : 0;
  if (i >= args.size() || args[i] != "serve") return false;
  bool client = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    if (args[k] == "--client") client = true;
    if ((args[k] == "--cortex" || args[k] == "--vault") && k + 1 < args.size()) return false;
  }
  return client;
}

// The first cortex named wins, in registration order. Stopping one short of the end keeps the
// value at k + 1 inside the list, and an empty list runs no turn because k + 1 < 0 is false for
// unsigned numbers.
std::optional<std::string> fixed_cortex(const std::vector<Registration>& regs) {
  for (const auto& r : regs) {
    for (std::size_t k = 0; k + 1 < r.args.size(); ++k) {
      if (r.args[k] == "--cortex" || r.args[k] == "--vault") return r.args[k + 1];
    }
  }
  return std::nullopt;
}

// The error_code form reports a failed lookup as false instead of throwing, so a path that can't
// be examined counts as missing. A link to a folder counts as a folder.
bool is_folder(const std::string& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The words of the JSON form, which programs may compare; the terminal text has its own wording.
// The return after the switch is reached only by a value outside the enum.
std::string_view status_text(Status s) {
  switch (s) {
    case Status::Connected: return "connected";
    case Status::Off: return "off";
    case Status::NoCortex: return "no_cortex";
    case Status::NotConnected: return "not_connected";
    case Status::NeedsRepair: return "needs_repair";
  }
  return "";
}

// One command a harness has registered to run this program, as the checks see it.
struct Run {
  std::string who;    // the harness's label
  std::string place;  // Claude Code's "for every project" or "in <project>"; empty for the others
  std::string fix;    // "quillvane setup <harness>"
  std::string command;
  bool current = false;
  bool exe_exists = false;
  std::optional<std::string> exe_version;
  harness::Folders folders;  // the folders that command finds
};

// What the harnesses run, beside the report's own records.
struct Runs {
  std::vector<Run> claude;  // one per registration, in the report's order
  std::vector<Run> others;  // Codex, Cursor, Gemini CLI: each its one entry
  harness::Folders mine;    // this command's folders
};

std::string setup_fix(harness::Harness h) { return "quillvane setup " + std::string(harness::name(h)); }

// A registered command that does not exist, serves a fixed cortex, is older than this program
// or would look for Quillvane's folders elsewhere than this shell does.
void check_run(Report& r, const Run& run, const harness::Folders& mine) {
  // Every problem of a run carries that run's own setup command as its fix.
  auto add = [&](std::string message) { r.problems.push_back({std::move(message), run.fix}); };
  const std::string where = run.place.empty() ? "" : " " + run.place;
  // This must come before the existence check: an empty command is never looked up, so it also has
  // exe_exists false and would be reported as a program without a name.
  if (run.command.empty()) {
    add(run.who + " runs nothing: its quillvane entry names no program");
    return;
  }
  if (!run.exe_exists) {
    add(run.who + " runs " + run.command + ", which doesn't exist");
    return;
  }
  // Skipped when there are no agent settings: for Claude Code, judge has then already reported the
  // connection as the old way.
  if (r.agents && !run.current) add(run.who + where + " serves a cortex fixed at setup");
  // The program exists here, so no version means the probe got none from it, and that is taken as
  // an old program.
  if (!run.exe_version) {
    add(run.who + " runs an old quillvane from " + run.command);
  } else if (lib::version_less(*run.exe_version, lib::kVersion)) {
    add(run.who + " runs quillvane " + *run.exe_version + " from " + run.command + "; this is " +
        std::string(lib::kVersion));
  }
  // Only two known folders can differ; if either side is unknown, nothing is reported.
  auto differs = [](const auto& theirs, const auto& ours) { return theirs && ours && *theirs != *ours; };
  if (differs(run.folders.config, mine.config)) {
    add(run.who + "'s quillvane" + where + " looks for its settings in " + run.folders.config->string() +
        ", not in " + mine.config->string());
  }
  if (differs(run.folders.data, mine.data)) {
    add(run.who + "'s quillvane" + where + " keeps its data in " + run.folders.data->string() + ", not in " +
        mine.data->string());
  }
}

// The other harnesses' commands, and hooks set up without the memory tools.
void check_others(Report& r, const Runs& runs) {
  for (const auto& run : runs.others) check_run(r, run, runs.mine);
  for (const auto& s : r.harnesses) {
    // Claude Code is left out because judge checks its registrations and hooks itself.
    if (s.harness != harness::Harness::ClaudeCode && s.hooks && !s.server) {
      r.problems.push_back({s.name + " has Quillvane's hooks without its memory tools", setup_fix(s.harness)});
    }
  }
}

// The verdict and its problems, from the agent settings and what is connected. Returns whether
// the Claude Code command check is due.
bool judge(Report& r, const Runs& runs) {
  // Takes the cases in order: Claude Code connected, agents off, no cortex chosen, nothing
  // connected, then only other harnesses connected. Status is set on every path before returning.
  // Off, no cortex and not connected end early, so the detailed command checks run only where
  // agents are meant to work.
  auto add = [&r](std::string message, std::string_view fix) { r.problems.push_back({std::move(message), std::string(fix)}); };
  const bool claude_connected = !r.registrations.empty() || !r.hooks.empty();
  bool others = false;
  for (const auto& s : r.harnesses) {
    if (s.harness != harness::Harness::ClaudeCode && (s.server || s.hooks)) others = true;
  }
  // Shared by both branches that find agents switched off while something is still connected. It
  // gives one problem naming the connected harnesses, as in "Codex, Cursor", and its result asks
  // for the command check only if Claude Code is one of those connected.
  auto agents_off = [&]() {
    std::string names;
    for (const auto& s : r.harnesses) {
      if (!(s.server || s.hooks)) continue;
      if (!names.empty()) names += ", ";
      names += s.name;
    }
    add("Agents are off, but " + names + " is still connected", "quillvane agents off");
    r.status = Status::NeedsRepair;
    return claude_connected;
  };
  if (claude_connected) {
    // Two of these cases return at once, since nothing else matters while agents are off or have
    // no cortex. Missing settings and a missing folder only add a problem and go on, so the
    // registrations are still checked.
    if (!r.agents) {
      auto fixed = fixed_cortex(r.registrations);
      add("Claude Code is connected the old way, to a cortex fixed at setup" + (fixed ? " (now " + *fixed + ")" : ""),
          std::string(kSetupClaude) + " (keeps that cortex for agents)");
    } else if (!r.agents->enabled) {
      return agents_off();
    } else if (!r.agents->cortex) {
      add("No cortex is chosen for agents yet", "choose one in Quillvane, or run quillvane init");
      r.status = Status::NoCortex;
      return false;
    } else if (r.cortex_exists == false) {
      add("The cortex agents use doesn't exist any more",
          "choose another cortex for agents in Quillvane, or run quillvane cortex use <path>");
    }
    bool user = false;
    for (const auto& reg : r.registrations) user = user || reg.scope == Scope::User;
    if (!user) add("Claude Code has no quillvane server for every project", kSetupClaude);
    // The same index reads both lists, so runs.claude and r.registrations must stay equal in
    // length and order; collect appends to both in one pass.
    for (std::size_t i = 0; i < runs.claude.size(); ++i) {
      const Run& run = runs.claude[i];
      if (r.registrations[i].scope == Scope::Local) add("A separate quillvane server is registered " + run.place, kSetupClaude);
      check_run(r, run, runs.mine);
    }
    for (const auto& h : r.hooks) {
      if (!h.current) {
        add("Claude Code's hooks pass a cortex fixed at setup", kSetupClaude);
        // One message covers all the hooks, however many are out of date.
        break;
      }
    }
    check_others(r, runs);
    // Counts the problems collect recorded earlier too, so unreadable settings or notes turn a
    // working connection into one that needs repair.
    r.status = r.problems.empty() ? Status::Connected : Status::NeedsRepair;
    return true;
  }
  // Agents off with nothing connected is a consistent state, so it gets a status and no problem.
  if (r.agents && !r.agents->enabled) {
    if (!others) {
      r.status = Status::Off;
      return false;
    }
    return agents_off();
  }
  if (r.agents && !r.agents->cortex) {
    add("No cortex is chosen for agents yet", "choose one in Quillvane, or run quillvane init");
    r.status = Status::NoCortex;
    return false;
  }
  // Having nothing connected is a status in itself. It becomes a problem only when no harness is
  // installed either, since there is then nothing to connect.
  if (!others) {
    bool installed = false;
    for (const auto& s : r.harnesses) installed = installed || s.installed;
    if (!installed) add("No AI harness was found on this computer",
                        "install one (Claude Code, Codex, Cursor or Gemini CLI), then run quillvane init");
    r.status = Status::NotConnected;
    return false;
  }
  if (r.cortex_exists == false) {
    add("The cortex agents use doesn't exist any more",
        "choose another cortex for agents in Quillvane, or run quillvane cortex use <path>");
  }
  check_others(r, runs);
  r.status = r.problems.empty() ? Status::Connected : Status::NeedsRepair;
  // Claude Code isn't connected on this path, so its command isn't looked for.
  return false;
}

// The notes of the agents' cortex that its index could not take as they are, named.
Problem note_problems(const std::string& cortex, const std::vector<index::NoteProblem>& problems) {
  constexpr std::size_t kNamed = 3;
  std::vector<std::string> paths;
  for (const auto& p : problems) {
    // Only neighbouring repeats are dropped, so the count is right as long as one note's problems
    // stand together: a, a, b gives 2 notes.
    if (paths.empty() || paths.back() != p.path) paths.push_back(p.path);
  }
  std::string named;
  // Names at most three. Five notes a to e read "a, b, c and 2 more"; exactly three get no tail.
  for (std::size_t i = 0; i < paths.size() && i < kNamed; ++i) named += (i == 0 ? "" : ", ") + paths[i];
  if (paths.size() > kNamed) named += " and " + std::to_string(paths.size() - kNamed) + " more";
  const std::string count = paths.size() == 1 ? "1 note" : std::to_string(paths.size()) + " notes";
  return {count + " in " + cortex + " can't be read as they are: " + named,
          "quillvane status says what is wrong with each; fix them, or remove them"};
}

}  // namespace

Report collect(const lib::Paths& paths, const fs::path& exe, const VersionProbe& probe, bool claude_found) {
  Report r;
  r.exe = exe.string();
  r.version = std::string(lib::kVersion);
  r.claude_found = claude_found;
  if (paths.config) {
    auto loaded = settings::load_agent_settings(*paths.config);
    // Three outcomes: an error becomes a problem, an empty value means no settings are stored, and
    // otherwise they are copied into the report. The first two both leave r.agents empty.
    if (!loaded) {
      r.problems.push_back({"Quillvane's agent settings can't be read: " + loaded.error().message(),
                            "choose the cortex for agents again in Quillvane, or run quillvane cortex use <path>"});
    } else if (*loaded) {
      r.agents = **loaded;
      // Left empty when no cortex is chosen, so later comparisons with true or false both fail and
      // "not checked" stays apart from "missing".
      if (r.agents->cortex) r.cortex_exists = is_folder(*r.agents->cortex);
    }
  }

  Runs runs;
  runs.mine = harness::folders_of(paths);
  // Keyed by the resolved path, so two harnesses running the same program cause one probe. An
  // empty answer is stored as well, and a program that gives no version isn't asked again.
  std::map<fs::path, std::optional<std::string>> versions;
  // The command as a harness runs it: whether it exists, its version (asked once per program).
  auto run_of = [&](harness::Harness h, const harness::ServerEntry& entry, std::string place) {
    // Filled by position: the values must follow the order of who, place, fix and command in Run.
    Run run{std::string(harness::label(h)), std::move(place), setup_fix(h), entry.command};
    run.current = current_args(entry.args);
    auto resolved = entry.command.empty() ? std::nullopt : lib::find_on_path(entry.command);
    run.exe_exists = resolved.has_value();
    if (resolved) {
      auto known = versions.find(*resolved);
      if (known == versions.end()) known = versions.emplace(*resolved, probe(*resolved)).first;
      run.exe_version = known->second;
    }
    run.folders = harness::server_folders(entry, h, paths.home);
    return run;
  };

  auto claude_json = lib::read_json<json::Value>({paths.claude_json, false});
  // A file that is absent or can't be read is replaced by a null value.
  for (const auto& found : harness::mcp_servers(claude_json && *claude_json ? **claude_json : json::Value())) {
    const harness::ServerEntry entry = harness::server_entry(found.entry);
    Run run = run_of(harness::Harness::ClaudeCode, entry, found.project ? "in " + *found.project : "for every project");
    Registration reg;
    reg.scope = found.scope == harness::ClaudeRegistration::Scope::User ? Scope::User : Scope::Local;
    reg.project = found.project;
    reg.command = entry.command;
    reg.args = entry.args;
    reg.current = run.current;
    reg.exe_exists = run.exe_exists;
    reg.exe_version = run.exe_version;
    // Both lists grow together here, which keeps their indexes matched for judge.
    r.registrations.push_back(std::move(reg));
    runs.claude.push_back(std::move(run));
  }
  for (auto h : {harness::Harness::Codex, harness::Harness::Cursor, harness::Harness::Gemini}) {
    // The empty place keeps "for every project" wording out of these harnesses' messages.
    if (auto entry = harness::registered_server(h, paths)) runs.others.push_back(run_of(h, *entry, ""));
  }

  std::vector<fs::path> hook_files{paths.claude_dir / "settings.json"};
  for (const auto& reg : r.registrations) {
    if (!reg.project) continue;
    fs::path local = fs::path(*reg.project) / ".claude" / "settings.local.json";
    // Compares with the last file only, so registrations of one project are merged when they
    // follow each other: /a, /a, /b adds two local files to the first one.
    if (local != hook_files.back()) hook_files.push_back(local);
  }
  for (const auto& file : hook_files) {
    auto settings = lib::read_json<json::Value>({file, false});
    if (!settings || !*settings) continue;
    for (auto& [event, command] : harness::our_hook_commands(**settings)) {
      // A hook is one command string rather than a list of arguments, so the flags are searched
      // for as text.
      bool current = command.find("--cortex") == std::string::npos && command.find("--vault") == std::string::npos;
      r.hooks.push_back({event, command, file.string(), current});
    }
  }

  // The index is opened only for a cortex whose folder was found; a missing folder is left for
  // judge to report.
  if (r.agents && r.agents->cortex && r.cortex_exists == true) {
    auto index = core::has_index(*r.agents->cortex);
    // Only an index too new for this program is reported from here; other errors add no problem.
    if (!index && index.error().kind() == CoreError::Kind::IndexTooNew) {
      r.problems.push_back({"Agents can't open " + *r.agents->cortex + ": " + index.error().message(),
                            "install the latest Quillvane, then run quillvane init"});
    } else if (index) {
      if (auto problems = core::note_problems(*r.agents->cortex); problems && !problems->empty()) {
        r.problems.push_back(note_problems(*r.agents->cortex, *problems));
      }
    }
  }

  // Must be filled before judge runs, which reads these states to tell which harnesses are
  // connected.
  for (auto h : harness::kHarnesses) r.harnesses.push_back(harness::states(h, paths));

  if (paths.run) {
    r.live = presence::live_sessions(*paths.run);
    // A recorded endpoint isn't enough: the host must also answer the probe, or the engine is
    // shown as not running.
    if (auto endpoint = host::read_endpoint(paths.run->parent_path()); endpoint && host::probe(*endpoint)) {
      r.engine = Engine{endpoint->url, endpoint->pid, endpoint->version};
    }
  }

  // judge has to stand first: it sets the status and adds the problems that the last test looks
  // at. A missing claude command alone is no problem, so a report that came out Connected stays
  // so, and when this one is added the status is already NeedsRepair.
  if (judge(r, runs) && !claude_found && !r.problems.empty()) {
    r.problems.push_back({"The claude command wasn't found",
                          "install Claude Code (" + std::string(kClaudePage) + "), then run quillvane setup claude-code"});
  }
  return r;
}

json::Value to_json(const Report& r) {
  json::Value v = json::Value::object();
  v["exe"] = r.exe;
  v["version"] = r.version;
  v["status"] = status_text(r.status);
  // Missing settings are written as null, which keeps them apart from stored settings with agents
  // off.
  v["agents"] = r.agents ? lib::JsonCodec<AgentSettings>::write(*r.agents) : json::Value(nullptr);
  v["cortex_exists"] = json::or_null(r.cortex_exists);
  v["claude_found"] = r.claude_found;
  json::Value regs = json::Value::array();
  for (const auto& reg : r.registrations) {
    json::Value o = json::Value::object();
    o["scope"] = reg.scope == Scope::User ? "user" : "local";
    o["project"] = json::or_null(reg.project);
    o["command"] = reg.command;
    o["args"] = reg.args;
    o["current"] = reg.current;
    o["exe_exists"] = reg.exe_exists;
    o["exe_version"] = json::or_null(reg.exe_version);
    regs.push_back(std::move(o));
  }
  v["registrations"] = std::move(regs);
  json::Value hooks = json::Value::array();
  for (const auto& h : r.hooks) {
    json::Value o = json::Value::object();
    o["event"] = h.event;
    o["command"] = h.command;
    o["file"] = h.file;
    o["current"] = h.current;
    hooks.push_back(std::move(o));
  }
  v["hooks"] = std::move(hooks);
  json::Value states = json::Value::array();
  for (const auto& s : r.harnesses) {
    json::Value o = json::Value::object();
    // "harness" is the short name used in the setup commands, while "name" is the label shown to
    // people.
    o["harness"] = std::string(harness::name(s.harness));
    o["name"] = s.name;
    o["installed"] = s.installed;
    o["server"] = s.server;
    o["hooks"] = s.hooks;
    states.push_back(std::move(o));
  }
  v["harnesses"] = std::move(states);
  json::Value live = json::Value::array();
  for (const auto& p : r.live) live.push_back(p.to_value());
  v["live"] = std::move(live);
  if (r.engine) {
    json::Value e = json::Value::object();
    e["url"] = r.engine->url;
    e["pid"] = r.engine->pid;
    e["version"] = json::or_null(r.engine->version);
    v["engine"] = std::move(e);
  } else {
    v["engine"] = nullptr;
  }
  json::Value problems = json::Value::array();
  for (const auto& p : r.problems) {
    json::Value o = json::Value::object();
    o["message"] = p.message;
    o["fix"] = p.fix;
    problems.push_back(std::move(o));
  }
  v["problems"] = std::move(problems);
  return v;
}

}  // namespace qv::doctor
