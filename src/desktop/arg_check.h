// The arguments a page sends with a command, checked against the command's signature before its
// body runs: the argument object is parsed (a key given twice refused), and every argument, named
// in camel case, must be there with its type (unsigned numbers whole and in range, texts strings,
// channels the page's channel references). The desktop application's and the tray's dispatchers
// both check this way.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/type_export.h"
#include "mcp/json_reader.h"

namespace qv::desktop {

// The argument object of `text` ("" for none), or the refusal: "command <name>: invalid
// arguments: ...", "command <name>: missing argument `<key>`" or "command <name>: argument
// `<key>`: <why>" for the first argument of the signature that fails.
std::expected<json::Value, std::string> checked_args(std::string_view command,
                                                     const std::vector<std::pair<std::string, TypeExpr>>& signature,
                                                     std::string_view text);

}  // namespace qv::desktop
