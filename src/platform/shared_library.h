// Shared libraries opened when a program first needs them rather than linked: a program maps a
// library and everything it pulls in only once it uses it.
#pragma once

#include <mutex>
#include <string>

namespace qv::platform {

// Opens the library by its file name (RTLD_NOW, RTLD_LOCAL) where the dynamic linker looks for
// it, then in the folders of this program's own run path. Null, with `why` set, when neither has
// it.
void* open_shared_library(const char* name, std::string& why);

// A library opened the first time one of its symbols is asked for, from any thread, and kept for
// the life of the process.
class LazyLibrary {
 public:
  explicit LazyLibrary(const char* name) : name_(name) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // The symbol's address, or null when the library or the symbol is not there.
  void* symbol(const char* name);
  // Why the library could not be opened; empty while it could.
  const std::string& why();

 private:
  void open();

  const char* name_;
  std::once_flag once_;
  void* handle_ = nullptr;
  std::string why_;
};

}  // namespace qv::platform

// Defines the library function `name`, declared by the library's own header, as a call into
// `library` (a LazyLibrary&): the address is looked up on the first call, and when the library or
// the function is missing the call returns `failed` (empty for a void function). The programs
// then link against these definitions instead of the library; the file that holds them includes
// the library's header between `#pragma GCC visibility push(hidden)` and `pop`, so that they stay
// inside the program and never stand in for the library's own functions in other libraries.
#define QV_LAZY_FUNCTION(library, failed, type, name, params, args)                         \
  type name params {                                                                     \
    static auto* const real = reinterpret_cast<decltype(&name)>((library).symbol(#name)); \
    if (real == nullptr) return failed;                                                  \
    return real args;                                                                    \
  }
