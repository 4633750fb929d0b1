// The desktop application's 75 commands in one table: name, arguments with their types, result
// type, documentation, which dispatcher serves the command, whether it runs in place or as a
// task, and its body. The 68 typed ones are the list the front-end's bindings are generated
// from; the other seven carry raw bodies or are served before the typed list.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/command.h"
#include "desktop/type_export.h"

namespace qv::desktop {



enum class Router { typed, extra };
enum class Runs { in_place, task };

struct Command {
  std::string name;
  std::vector<std::pair<std::string, TypeExpr>> args;  // argument names in snake case, in order
  std::optional<TypeExpr> result;                      // none: the command declares no result
  std::string doc;
  bool asynchronous = false;
  Router router = Router::typed;
  Runs runs = Runs::task;
  bool takes_state = true;
  Body body;
};

// Every command, the 68 typed ones first in the order of the typed list, then the seven extra.
// Defines in `types` every record their types reach, and the record `Opened`.
std::vector<Command> command_table(ExportTypes& types);

// The name that occurs twice in the table, if any.
std::optional<std::string> duplicate_name(const std::vector<Command>& table);

}  // namespace qv::desktop
