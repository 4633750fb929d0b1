#include "platform/watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/thread_name.h"
#include "platform/unique_fd.h"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                IN_MOVED_FROM | IN_MOVED_TO | IN_EXCL_UNLINK | IN_ONLYDIR;

bool is_below(const fs::path& path, const fs::path& dir) {
  auto [d, p] = std::mismatch(dir.begin(), dir.end(), path.begin(), path.end());
  return d == dir.end();
}

}  // namespace

struct Watcher::Impl {
  fs::path root;
  fs::path private_dir;  // root/.quillvane: never watched, its events never batched
  std::chrono::milliseconds debounce;
  Handler handler;
  UniqueFd inotify;
  UniqueFd stop;  // an eventfd: written once to end the thread
  std::unordered_map<int, fs::path> folders;  // watch descriptor -> folder
  std::thread thread;

  // Gathered changes of the batch in progress.
  WatchBatch batch;
  std::unordered_set<std::string> seen;
  Clock::time_point first_event, last_event;

  // Watches `dir` and every folder below it, without following links (a link into the tree
  // would otherwise watch folders twice, or loop). Returns the error of `dir` itself.
  std::error_code watch_tree(const fs::path& dir, bool follow_top) {
    std::uint32_t top_mask = kMask | (follow_top ? 0 : IN_DONT_FOLLOW);
    int wd = ::inotify_add_watch(inotify.get(), dir.c_str(), top_mask);
    if (wd < 0) return {errno, std::system_category()};
    folders[wd] = dir;
    watch_below(dir, follow_top);
    return {};
  }

  // The folders below `top`, read with the file types their listings give: the notes, nearly all
  // of the entries, cost nothing but their listing entry. A walk that made a path and an entry of
  // each was 15 ms for ten thousand notes, ahead of an engine's first sync. A folder that cannot
  // be read (gone meanwhile, not ours) is left out below; its own watch stays.
  void watch_below(const fs::path& top, bool follow_top) {
    std::vector<std::string> pending{top.native()};
    bool at_top = true;
    while (!pending.empty()) {
      const std::string dir = std::move(pending.back());
      pending.pop_back();
      const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (at_top && follow_top ? 0 : O_NOFOLLOW);
      at_top = false;
      const int fd = ::open(dir.c_str(), flags);
      if (fd < 0) continue;
      DIR* listing = ::fdopendir(fd);
      if (listing == nullptr) {
        ::close(fd);
        continue;
      }
      const std::string prefix = dir.ends_with('/') ? dir : dir + '/';
      while (const dirent* entry = ::readdir(listing)) {
        // Entries of an unknown type are tried as folders: the watch refuses anything else.
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string path = prefix + entry->d_name;
        if (path == private_dir.native()) continue;
        // IN_ONLYDIR with IN_DONT_FOLLOW: a link, or a file of unknown type, is no folder to watch.
        const int sub = ::inotify_add_watch(inotify.get(), path.c_str(), kMask | IN_DONT_FOLLOW);
        if (sub >= 0) {
          folders[sub] = path;
        } else if (errno == ENOTDIR || errno == ENOENT) {
          continue;  // not a folder, or gone meanwhile: simply not watched
        }
        pending.push_back(std::move(path));
      }
      ::closedir(listing);
    }
  }

  void unwatch_tree(const fs::path& dir) {
    for (auto it = folders.begin(); it != folders.end();) {
      if (is_below(it->second, dir)) {
        ::inotify_rm_watch(inotify.get(), it->first);
        it = folders.erase(it);
      } else {
        ++it;
      }
    }
  }

  void note(const fs::path& path) {
    auto now = Clock::now();
    if (batch.paths.empty() && !batch.overflow) first_event = now;
    last_event = now;
    if (seen.insert(path.string()).second) batch.paths.push_back(path);
  }

  void note_overflow() {
    auto now = Clock::now();
    if (batch.paths.empty() && !batch.overflow) first_event = now;
    last_event = now;
    batch.overflow = true;
    // Folders made while events were lost have no watch yet; adding a watch twice is harmless.
    watch_tree(root, true);
  }

  void handle(const inotify_event& ev) {
    if (ev.mask & IN_Q_OVERFLOW) return note_overflow();
    auto found = folders.find(ev.wd);
    if (found == folders.end()) return;
    if (ev.mask & IN_IGNORED) {
      folders.erase(found);
      return;
    }
    if (ev.len == 0) return;  // an event of the watched folder itself; its parent reports it
    fs::path path = found->second / ev.name;
    // The cortex's private folder changes on every index and usage write; its events would
    // keep restarting the quiet period and delay the batches that matter.
    if (is_below(path, private_dir)) return;
    if (ev.mask & IN_ISDIR) {
      if (ev.mask & IN_MOVED_FROM) unwatch_tree(path);
      if (ev.mask & (IN_CREATE | IN_MOVED_TO)) watch_tree(path, false);
    }
    note(path);
  }

  void drain() {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      ssize_t got = ::read(inotify.get(), buf, sizeof buf);
      if (got <= 0) return;  // EAGAIN: drained
      for (char* p = buf; p < buf + got;) {
        auto* ev = reinterpret_cast<inotify_event*>(p);
        handle(*ev);
        p += sizeof(inotify_event) + ev->len;
      }
    }
  }

  void run() {
    set_thread_name("quillvane-watch");
    for (;;) {
      int timeout = -1;
      if (!batch.paths.empty() || batch.overflow) {
        auto due = std::min(last_event + debounce, first_event + 10 * debounce);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
        timeout = static_cast<int>(std::max<long long>(left, 0));
      }
      pollfd fds[2] = {{inotify.get(), POLLIN, 0}, {stop.get(), POLLIN, 0}};
      int n = ::poll(fds, 2, timeout);
      if (n < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
      if (n > 0 && fds[0].revents) drain();
      bool due = (!batch.paths.empty() || batch.overflow) &&
                 Clock::now() >= std::min(last_event + debounce, first_event + 10 * debounce);
      if (due) {
        WatchBatch ready = std::move(batch);
        batch = {};
        seen.clear();
        handler(std::move(ready));
      }
    }
  }
};

Watcher::Watcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<Watcher>, std::error_code> Watcher::start(
    const fs::path& root, std::chrono::milliseconds debounce, Handler handler) {
  auto impl = std::make_unique<Impl>();
  impl->root = root;
  impl->private_dir = root / ".quillvane";
  impl->debounce = debounce;
  impl->handler = std::move(handler);
  impl->inotify.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!impl->inotify) return std::unexpected(std::error_code(errno, std::system_category()));
  impl->stop.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!impl->stop) return std::unexpected(std::error_code(errno, std::system_category()));
  if (auto ec = impl->watch_tree(root, true)) return std::unexpected(ec);
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->run(); });
  return std::unique_ptr<Watcher>(new Watcher(std::move(impl)));
}

Watcher::~Watcher() {
  std::uint64_t one = 1;
  (void)::write(impl_->stop.get(), &one, sizeof one);
  impl_->thread.join();
}

}  // namespace qv::platform
