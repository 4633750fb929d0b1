// Feedback: one message from the page's feedback form, posted as one JSON body to the maker's
// feedback service with the application's version and the system ("linux x86_64"), within 20 s.
// The service's address is a setting of the build, QUILLVANE_FEEDBACK_URL overriding it (https,
// or plain http to this machine). Nothing is stored or retried.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/command.h"

namespace qv::desktop {

inline constexpr std::chrono::milliseconds kFeedbackLimit{20'000};

// {"kind","message","contact" (null when none),"version","os"}, compact, in that order.
std::string feedback_body(const std::string& kind, const std::string& message, const std::optional<std::string>& contact,
                          std::string_view version);

// QUILLVANE_FEEDBACK_URL when set, else the build's address.
std::string feedback_address();

// POSTs `body` to `address` as application/json, the whole exchange within `limit`. Errors, as
// sentences for the person: "Couldn't reach the feedback server. Are you online?" when no reply
// came; for a status outside 200 to 299, the text of the reply's `error` member when it is a JSON
// object holding a text there, else "The feedback server answered <status>.".
std::expected<void, std::string> send_feedback(const std::string& address, const std::string& body,
                                               std::chrono::milliseconds limit = kFeedbackLimit);

namespace commands {
Reply send_feedback(const CommandCall& call);
}  // namespace commands

}  // namespace qv::desktop
