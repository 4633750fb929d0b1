#include "platform/shared_library.h"

#include <dlfcn.h>

#include <cstddef>
#include <vector>

namespace qv::platform {

namespace {

// A dlopen by name searches the run path of the object that calls it, which is not ours when a
// library in between intercepts dlopen (a sanitizer's runtime does): then the folders of our own
// run path are tried one by one.
void* open_on_own_run_path(const char* name) {
  void* self = dlopen(nullptr, RTLD_NOW);
  Dl_serinfo size;
  if (self == nullptr || dlinfo(self, RTLD_DI_SERINFOSIZE, &size) != 0) return nullptr;
  std::vector<std::max_align_t> buffer(size.dls_size / sizeof(std::max_align_t) + 1);
  auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
  *info = size;
  if (dlinfo(self, RTLD_DI_SERINFO, info) != 0) return nullptr;
  for (unsigned i = 0; i < info->dls_cnt; ++i) {
    const std::string path = std::string(info->dls_serpath[i].dls_name) + "/" + name;
    if (void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
  }
  return nullptr;
}

}  // namespace

void* open_shared_library(const char* name, std::string& why) {
  if (void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return library;
  const char* error = dlerror();
  why = error ? error : std::string(name) + ": not found";
  return open_on_own_run_path(name);
}

void LazyLibrary::open() {
  std::call_once(once_, [this] {
    handle_ = open_shared_library(name_, why_);
    if (handle_ != nullptr) why_.clear();
  });
}

void* LazyLibrary::symbol(const char* name) {
  open();
  return handle_ ? dlsym(handle_, name) : nullptr;
}

const std::string& LazyLibrary::why() {
  open();
  return why_;
}

}  // namespace qv::platform
