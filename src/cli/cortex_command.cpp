// The cortex command.
#include "cli/cortex_command.h"

#include <unistd.h>

#include "agents/state/agent_settings.h"
#include "base/unicode.h"
#include "cli/colour.h"
#include "cli/cortex_cards.h"
#include "cli/output.h"
#include "core/folders.h"

namespace qv::cli {
namespace fs = std::filesystem;

namespace {

using usage::paint;

// Shows, lists and changes the cortex that agents use; the stored settings are the state its
// handlers share. The entry point finds the paths, stops when there is no settings folder, and
// passes the paths and the colour choice to one of three handlers. Showing and listing print cards
// on a terminal and plain lines elsewhere. Choosing takes a path from the command or asks for one,
// stores it through the settings and only then reports it. A path that can't be checked counts as
// no folder, because the error code is dropped instead of thrown.
bool is_folder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Takes off line ends as well as spaces, so callers can put back exactly one line end after a
// card.
std::string trim_end(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

// The stored cortex; a blank one counts as none, as it does for the sessions.
std::optional<std::string> chosen_cortex(const std::optional<AgentSettings>& s) {
  if (!s || !s->cortex || unicode::trim(*s->cortex).empty()) return std::nullopt;
  return s->cortex;
}

Outcome show(const lib::Paths& paths, bool colour) {
  auto loaded = settings::load_from_paths(paths);
  if (!loaded) return std::unexpected(Failure::from(loaded.error()));
  std::string out;
  if (auto stored = chosen_cortex(*loaded); !stored) {
    out = paint(colour, Tone::Warn, "none yet: run quillvane init, or cortex use <path>") + "\n";
  } else if (!::isatty(STDOUT_FILENO)) {
    // Output to a pipe or file carries no colour codes; for an existing folder it is the path and
    // nothing else.
    out = *stored + (is_folder(*stored) ? "" : ": (doesn't exist any more: choose another with cortex use)") + "\n";
  } else {
    std::optional<std::string> card;
    for (const auto& entry : lib::list_cortexes(paths)) {
      if (lib::paths_equal(entry.path, *stored)) {
        card = trim_end(cortex_block(entry, colour));
        break;
      }
    }
    // The stored path may match no listed cortex, in which case the path itself stands in for the
    // card.
    out = card.value_or(paint(colour, Tone::Strong, *stored)) + "\n";
    if (!is_folder(*stored)) out += paint(colour, Tone::Bad, "Choose another with quillvane cortex use.") + "\n";
  }
  if (auto printed = print_stdout(out); !printed) return printed;
  // Absent settings bring no note: only settings that were loaded and say so count as agents being
  // off.
  if (*loaded && !(*loaded)->enabled) return agents_off_note(colour);
  return {};
}

Outcome list(const lib::Paths& paths, bool colour) {
  if (::isatty(STDOUT_FILENO)) {
    const auto entries = lib::list_cortexes(paths);
    std::string out;
    if (entries.empty()) out = paint(colour, Tone::Warn, "No cortex yet: run quillvane init.") + "\n";
    const auto blocks = cortex_blocks(entries, colour);
    std::string cards;
    // Each block ends with its own line end, so one more before every block but the first leaves
    // an empty line between cards. The end is then trimmed and closed with a single line end.
    for (std::size_t i = 0; i < blocks.size(); ++i) cards += (i > 0 ? "\n" : "") + blocks[i];
    return print_stdout(out + trim_end(cards) + "\n");
  }
  auto loaded = settings::load_from_paths(paths);
  if (!loaded) return std::unexpected(Failure::from(loaded.error()));
  const auto agents = chosen_cortex(*loaded);
  std::string out;
  for (const auto& path : settings::known_cortexes(*paths.config)) {
    // The marker and the blank prefix are both two characters wide, so paths line up: "* /a" above
    // "  /b  (missing)".
    out += (agents && lib::paths_equal(path, *agents) ? "* " : "  ") + path + (is_folder(path) ? "" : "  (missing)") + "\n";
  }
  return print_stdout(out);
}

// The folder of a new cortex, asked with the default cortex folder as the suggestion.
std::expected<std::optional<std::string>, Failure> ask_new_folder() {
  auto suggested = core::default_cortex();
  if (!suggested) return std::unexpected(Failure::from(suggested.error()));
  return ask_cortex_folder(suggested->string());
}

// `new` is `use` with creation switched on. Nothing is stored here before use_cortex, so a failed
// or cancelled prompt leaves the choice as it was.
Outcome choose(const lib::Paths& paths, const args::CortexCommand& command, bool colour) {
  const bool is_new = command.kind == args::CortexCommand::Kind::New;
  const std::string name = is_new ? "new" : "use";
  std::string folder;
  bool create = is_new || command.create;
  if (command.path) {
    folder = command.path->string();
  } else {
    // Prompts need both ends to be terminals; a script that gives no path gets this failure
    // instead of a question.
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
      return failure("cortex " + name + " needs a path: quillvane cortex " + name + " <PATH>");
    }
    std::optional<std::string> answer;
    // `use` with creation asked for skips the picker and goes straight to the folder question, as
    // `new` does.
    if (create) {
      auto asked = ask_new_folder();
      if (!asked) return std::unexpected(asked.error());
      answer = *asked;
    } else {
      auto picked = pick_cortex(lib::list_cortexes(paths), colour);
      if (!picked) return std::unexpected(picked.error());
      if (*picked && std::holds_alternative<NewCortex>(**picked)) {
        // The new cortex row turns a plain `use` into a creation, so the flag has to change before
        // use_cortex receives it.
        create = true;
        auto asked = ask_new_folder();
        if (!asked) return std::unexpected(asked.error());
        answer = *asked;
      } else if (*picked) {
        answer = std::get<std::string>(**picked);
      }
    }
    if (!answer) return {};  // Escape: nothing changes
    folder = *answer;
  }
  auto used = settings::use_cortex(*paths.config, folder, create);
  if (!used) return std::unexpected(used.error());
  auto printed = print_stdout("Agents use " + paint(colour, Tone::Strong, used->string()) +
                              " from their next session; sessions already running keep theirs.\n");
  if (!printed) return printed;
  // Loaded after the change, so the note about agents being off reflects the settings as they now
  // stand.
  auto loaded = settings::load_from_paths(paths);
  if (!loaded) return std::unexpected(Failure::from(loaded.error()));
  if (*loaded && !(*loaded)->enabled) return agents_off_note(colour);
  return {};
}

}  // namespace

Outcome agents_off_note(bool colour) {
  return print_stdout(paint(colour, Tone::Warn, "Agents are off") + ": turn them on with quillvane agents on.\n");
}

Outcome cortex(const std::optional<args::CortexCommand>& command) {
  auto paths = lib::Paths::discover();
  if (!paths) return std::unexpected(Failure::from(paths.error()));
  // The list and choose handlers dereference paths.config without a test of their own, so this
  // check has to come first.
  if (!paths->config) return failure("no folder for Quillvane's settings");
  const bool colour = stdout_colour_choice() != ColourChoice::never;
  if (!command) return show(*paths, colour);
  if (command->kind == args::CortexCommand::Kind::List) return list(*paths, colour);
  return choose(*paths, *command, colour);
}

}  // namespace qv::cli
