# Warnings for our own code only (never for dependencies' headers, which come in as SYSTEM).
add_library(quillvane_warnings INTERFACE)
target_compile_options(quillvane_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "0")
  target_compile_options(quillvane_warnings INTERFACE -Werror)
endif()

# Settings every target of ours shares: sanitizers and library assertions in Debug.
add_library(quillvane_settings INTERFACE)
target_compile_definitions(quillvane_settings INTERFACE $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)
if(QUILLVANE_SANITIZE)
  target_compile_options(quillvane_settings INTERFACE -fsanitize=${QUILLVANE_SANITIZE} -fno-omit-frame-pointer)
  target_link_options(quillvane_settings INTERFACE -fsanitize=${QUILLVANE_SANITIZE})
  # Asio's fenced blocks use atomic_thread_fence, which ThreadSanitizer does not model; GCC says so
  # once per file that includes Asio, and under -Werror that would stop the build.
  if(QUILLVANE_SANITIZE MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(quillvane_settings INTERFACE -Wno-tsan)
  endif()
endif()
