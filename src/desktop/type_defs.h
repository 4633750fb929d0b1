// The definitions of every record that crosses between the desktop application and its page:
// names, module paths, documentation texts, fields with their types and flags. The command
// table refers to them by type path; entering one enters the records its fields reach.
#pragma once

#include <string_view>

#include "desktop/type_export.h"

namespace qv::desktop {

// Enters the record of `path` (and what it reaches) into `types` and returns its reference.
// Every path the application exports is known; an unknown one is a programming error and
// aborts.
TypeExpr record_type(ExportTypes& types, std::string_view path);

// Type paths of the records the command table names.
namespace paths {
// These strings are lookup keys, compared byte for byte: ExportTypes finds a definition by its
// whole path, and two record references are equal only when their paths are. A path that no
// definition is entered under makes record_type abort. The views point at literals, which last as
// long as the program.
inline constexpr std::string_view kCortexInfo = "quillvane_app_lib::commands::cortex::CortexInfo";
inline constexpr std::string_view kCortexCard = "quillvane_app_lib::commands::cortex::CortexCard";
inline constexpr std::string_view kObsidianVault = "quillvane_app_lib::commands::cortex::ObsidianVault";
inline constexpr std::string_view kSaved = "quillvane_app_lib::commands::notes::Saved";
// The module part matters here: commands::settings, the application's own settings module below
// and the one in quillvane_agents are three separate prefixes, so a record moved between them gets
// a new key.
inline constexpr std::string_view kSettingsView = "quillvane_app_lib::commands::settings::SettingsView";
inline constexpr std::string_view kKeySource = "quillvane_app_lib::commands::settings::KeySource";
inline constexpr std::string_view kHistoryTurn = "quillvane_app_lib::commands::ask::HistoryTurn";
// The constant says more than the path does. RecordDef::path() gives this key from module
// "quillvane_app_lib::chats" and name "Summary", so the definition's name has to be Summary, not
// ChatSummary.
inline constexpr std::string_view kChatSummary = "quillvane_app_lib::chats::Summary";
inline constexpr std::string_view kEngineStatus = "quillvane_app_lib::engine::EngineStatus";
inline constexpr std::string_view kHostView = "quillvane_app_lib::engine::HostView";
inline constexpr std::string_view kGeneral = "quillvane_app_lib::settings::General";
inline constexpr std::string_view kProvider = "quillvane_app_lib::settings::Provider";
inline constexpr std::string_view kOpened = "quillvane_app_lib::terminal::Opened";
inline constexpr std::string_view kShell = "quillvane_app_lib::terminal::Shell";
inline constexpr std::string_view kThemeFile = "quillvane_app_lib::theme::ThemeFile";
// progress_json in updates.cpp writes this shape by hand, so a change of fields has to be made
// there too. With 10 bytes received and no known total it gives {"received":10,"total":null}.
inline constexpr std::string_view kProgress = "quillvane_app_lib::update::Progress";
// Also written by hand, in update_info_json: the keys are version, current and date, and date is
// null when the release has none or release_date can't read it. With no update on offer the whole
// reply is null.
inline constexpr std::string_view kUpdateInfo = "quillvane_app_lib::update::UpdateInfo";

// Directly under the crate, so the module is just "quillvane_core" and path() adds a single "::"
// before the name.
inline constexpr std::string_view kNoteView = "quillvane_core::NoteView";
inline constexpr std::string_view kCortexSummary = "quillvane_core::CortexSummary";
inline constexpr std::string_view kEvent = "quillvane_core::ask::Event";
inline constexpr std::string_view kSession = "quillvane_core::ask::Session";
inline constexpr std::string_view kSource = "quillvane_core::ask::Source";
inline constexpr std::string_view kStepNote = "quillvane_core::ask::StepNote";
// The tree refers to itself. ExportTypes::define enters the path before it builds the fields, so
// the inner reference finds the key and the recursion ends.
inline constexpr std::string_view kTreeEntry = "quillvane_core::cortex::TreeEntry";
inline constexpr std::string_view kFolder = "quillvane_core::folder::Folder";
inline constexpr std::string_view kGraph = "quillvane_core::index::Graph";
inline constexpr std::string_view kGraphEdge = "quillvane_core::index::GraphEdge";
inline constexpr std::string_view kGraphNode = "quillvane_core::index::GraphNode";
inline constexpr std::string_view kNoteSummary = "quillvane_core::index::NoteSummary";
inline constexpr std::string_view kScoreBreakdown = "quillvane_core::index::ScoreBreakdown";
inline constexpr std::string_view kSearchHit = "quillvane_core::index::SearchHit";
inline constexpr std::string_view kTagCount = "quillvane_core::index::TagCount";
inline constexpr std::string_view kLease = "quillvane_core::lease::Lease";
inline constexpr std::string_view kMoved = "quillvane_core::ops::Moved";
inline constexpr std::string_view kTrashItem = "quillvane_core::ops::TrashItem";
inline constexpr std::string_view kTraceStep = "quillvane_core::trace::TraceStep";
inline constexpr std::string_view kUsageCount = "quillvane_core::usage::UsageCount";
inline constexpr std::string_view kUsageDay = "quillvane_core::usage::UsageDay";
inline constexpr std::string_view kUsageReport = "quillvane_core::usage::UsageReport";

// The order of these lines has no effect on the export: ExportTypes::all() walks a map sorted by
// path, where quillvane_agents comes before quillvane_app_lib and quillvane_core.
inline constexpr std::string_view kBrief = "quillvane_agents::Brief";
inline constexpr std::string_view kReport = "quillvane_agents::doctor::Report";
inline constexpr std::string_view kRegistration = "quillvane_agents::doctor::Registration";
inline constexpr std::string_view kHook = "quillvane_agents::doctor::Hook";
inline constexpr std::string_view kScope = "quillvane_agents::doctor::Scope";
inline constexpr std::string_view kStatus = "quillvane_agents::doctor::Status";
inline constexpr std::string_view kEngine = "quillvane_agents::doctor::Engine";
inline constexpr std::string_view kProblem = "quillvane_agents::doctor::Problem";
inline constexpr std::string_view kHarness = "quillvane_agents::harness::Harness";
// As with the chat summary, the constant is longer than the record's own name, which is State.
inline constexpr std::string_view kHarnessState = "quillvane_agents::harness::State";
inline constexpr std::string_view kPresence = "quillvane_agents::presence::Presence";
inline constexpr std::string_view kAgentSettings = "quillvane_agents::settings::AgentSettings";
}  // namespace paths

}  // namespace qv::desktop
