// Facts: numbered, sourced claims in facts/ (optionally in topic subfolders) that agents keep
// true over time: confirmed with a dated line in their verification log, replaced by a
// corrected fact, or retired.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/access.h"
#include "core/index/records.h"

namespace qv {
class Cortex;

struct NewFact {
  std::string claim;
  std::string source_ref;
  std::optional<std::string> title;       // else taken from the claim
  std::optional<std::string> supersedes;  // id or path of the fact this one corrects
  std::optional<std::string> topic;       // "/"-separated subfolder under facts/
};

struct FactCheck {
  std::string evidence;
  std::optional<std::string> correction;
  std::optional<std::string> correction_source;
  bool still_true = true;
};

// Writes facts/[topic/]NNNN stem.md ("valid"); a correction goes beside the fact it corrects and
// retires it. Errors: AccessDenied; Invalid "a fact needs a claim and a source_ref" or "<path> is
// not in facts/"; NotFound; Io, Sqlite.
Result<NoteSummary> add_fact(Cortex& cortex, const Actor& actor, const NewFact& fact);

// Confirms a fact (log entry, `verified` today), replaces it by the correction, or retires it.
// Errors: AccessDenied; NotFound; Invalid "<path> is not in facts/", "<path> is already retired",
// "say what was checked in evidence".
Result<NoteSummary> revalidate_fact(Cortex& cortex, const Actor& actor, std::string_view reference,
                                    const FactCheck& check);

// Retires a fact (again, when it already is) with a log entry. Errors as revalidate_fact.
Result<NoteSummary> retire_fact(Cortex& cortex, const Actor& actor, std::string_view reference,
                                std::string_view reason);

namespace ops {
// The text with "- <today> · <actor> · <entry>" at its very end, under a "## Verification log"
// heading that is added when the text has none.
std::string append_verification_log(std::string_view text, std::string_view entry, const Actor& actor);
}  // namespace ops

}  // namespace qv
