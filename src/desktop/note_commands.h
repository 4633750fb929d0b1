// The commands that read and change the open cortex through the shared host: the tree, notes,
// folders, moves and their undo, the trash, search, the graph, tags, the dated and due notes,
// the usage report, the search model's download and the asset transfers. Each takes the open
// cortex's engine client and makes one operation of it; the host does the work, and its error
// text, or the client's, is the command's sentence.
#pragma once

#include "desktop/command.h"

namespace qv::desktop::commands {

Reply tree(const CommandCall& call);
Reply read_note(const CommandCall& call);
// "saved", or "changed_on_disk" when the host refuses because the note changed since `base`.
Reply save_note(const CommandCall& call);
Reply create_note(const CommandCall& call);
Reply rename_to_title(const CommandCall& call);
Reply delete_note(const CommandCall& call);
Reply create_folder(const CommandCall& call);
Reply rename_note(const CommandCall& call);
Reply rename_folder(const CommandCall& call);
Reply delete_folder(const CommandCall& call);
Reply move_path(const CommandCall& call);
Reply undo_move(const CommandCall& call);
Reply trash_list(const CommandCall& call);
Reply trash_restore(const CommandCall& call);
Reply trash_delete(const CommandCall& call);
Reply trash_empty(const CommandCall& call);
Reply search(const CommandCall& call);
Reply graph(const CommandCall& call);
Reply tags(const CommandCall& call);
Reply facts_due(const CommandCall& call);
Reply dated_notes(const CommandCall& call);
Reply usage(const CommandCall& call);
// [done, total] or null; never an error.
Reply search_model_download(const CommandCall& call);
// The file's bytes as a raw reply.
Reply read_asset(const CommandCall& call);
// The raw body is the file (or a JSON array of byte values); x-file-name its percent-encoded
// name. "expected the file's bytes", "missing x-file-name header".
Reply import_asset(const CommandCall& call);

}  // namespace qv::desktop::commands
