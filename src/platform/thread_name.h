// Names for the program's own threads ("quillvane-host", "quillvane-presence"...), as tools such
// as top and gdb show them.
#pragma once

#include <string_view>

namespace qv::platform {

// Names the calling thread. Linux keeps at most 15 bytes of a name, so a longer one is shortened
// (never inside a UTF-8 character). A name is a courtesy: failing to set it is not an error.
void set_thread_name(std::string_view name);

}  // namespace qv::platform
