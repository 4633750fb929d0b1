// On/off switches given by environment variables (QUILLVANE_NO_UPDATE_CHECK, QUILLVANE_NO_COUNT,
// DO_NOT_TRACK): read afresh at every call, so a long-running process follows a change.
#pragma once

namespace qv::lib {

// True when the variable is set to valid UTF-8 that is neither empty nor exactly "0"; so "00",
// "false", "no" and " 0" switch it on as well.
bool switched_on(const char* name);

}  // namespace qv::lib
