// Assets: the non-note files of a cortex (images, documents) kept in `assets`. Only the person
// adds them, through the host's import route (Cortex::import_asset); any non-note file can be read
// back (Cortex::read_asset). Both are declared on the Cortex; this header holds their name rules.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace qv::ops {

struct AssetName {
  std::string stem;       // the name before its extension, slugged ("file" when nothing is left)
  std::string extension;  // ASCII letters and digits, lower case
};

// The stored name of an imported file: its last "/" or "\" part, split at the last "." (neither
// first nor last). Invalid "<base> needs a file extension other than .md" for no extension or .md.
Result<AssetName> asset_name(std::string_view supplied);

}  // namespace qv::ops
