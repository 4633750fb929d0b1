// The commands behind the AI chat: a question answered with the model chosen in Settings and
// streamed to the window as answer events, the model lists of each provider, the command that
// continues a Claude Code session, an answer kept as a memory, and the chats kept in the cortex.
#pragma once

#include "desktop/command.h"

namespace qv::desktop::commands {

// Runs the whole answer on the task's thread; failures travel as the `error` event. Rejects only
// when a Claude Code answer has no data folder for its configuration.
Reply ask(const CommandCall& call);
Reply ollama_models(const CommandCall& call);
Reply anthropic_models(const CommandCall& call);
Reply claude_code_resume(const CommandCall& call);
Reply save_answer(const CommandCall& call);

Reply chats_list(const CommandCall& call);
Reply chat_load(const CommandCall& call);
Reply chat_save(const CommandCall& call);
Reply chat_delete(const CommandCall& call);

}  // namespace qv::desktop::commands
