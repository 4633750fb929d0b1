/*
 * Turns the recorded result of the release check into one line for the terminal, without asking
 * the server itself; having no data folder or no newer release counts as nothing to say, not as a
 * failure.
 */
#include "cli/update_notice.h"

#include "agents/state/version.h"
#include "agents/update/release_check.h"
#include "cli/colour.h"
#include "cli/output.h"
#include "core/folders.h"

namespace qv::cli {

std::optional<std::string> update_notice(bool colour) {
  const auto data = core::data_dir();
  if (!data) return std::nullopt;
  const auto latest = update::installed_update_available(*data);
  if (!latest) return std::nullopt;
  return usage::paint(colour, Tone::Warn, "quillvane " + *latest + " is available (this is " +
                                              std::string(lib::kVersion) + "): run quillvane update");
}

Outcome print_update_notice(bool colour) {
  if (auto notice = update_notice(colour)) return print_stdout("\n" + *notice + "\n");
  return {};
}

}  // namespace qv::cli
