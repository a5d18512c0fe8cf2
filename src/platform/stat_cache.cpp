#include "platform/stat_cache.h"

#include <pthread.h>
#include <sys/inotify.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/disk.h"
#include "platform/real_path.h"

namespace brivane {
namespace {

// Events that change what a stat of a file in the folder answers.
constexpr std::uint32_t kFolderEvents = IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                        IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Events of a kept file itself, whatever name it was reached by.
constexpr std::uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// Files watched at most (each holds one of the user's watches).
constexpr std::size_t kMaxFileWatches = 4096;
// Events of a folder above: a rename, removal or creation under it (only
// those of the name on the way down count) or of itself.
constexpr std::uint32_t kAboveEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

class StatCache {
 public:
  int stat(const char* path, struct stat* st) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (disk::hooked()) return ask(path, st);
    if (forked_) reset();
    if (paused(disk::change_counts().writes)) return ask(path, st);
    const std::string_view p(path);
    const std::size_t slash = p.rfind('/');
    if (slash == std::string_view::npos || slash == 0 || p[0] != '/') return ask(path, st);
    // The folder watched first, then the events read, then the file: a
    // change after the events were read shows at the next call.
    if (!watching(std::string(p.substr(0, slash)))) return ask(path, st);
    read_events_if_needed();
    // A watched folder that moved or went away started the watch over:
    // this one stat is asked, the next call watches afresh.
    if (!usable_ || fd_ < 0) return ask(path, st);
    std::string key(p);
    auto it = kept_.find(key);
    if (it != kept_.end() && it->second.generation == generation_) {
      *st = it->second.st;
      ++counters_.answered;
      return 0;
    }
    // The file itself is watched too: a write through another link, or a
    // link made elsewhere, reaches only the watches of the file and of the
    // folder it was made in. Its watch is added before the stat, and the
    // events read after: a file replaced in between (then the watch may be
    // the old file's) moved the generation, and nothing is kept. A watch
    // added before, with no name created, removed or renamed since, is
    // still the file's.
    const bool watched = it != kept_.end() && it->second.wd >= 0 && it->second.names_at == names_;
    const std::uint64_t before = generation_;
    const std::uint64_t names_before = watched ? it->second.names_at : names_;
    int wd = watched ? it->second.wd : -1;
    if (!watched && file_watches_ < kMaxFileWatches) {
      wd = disk::watch_add(fd_, path, kFileEvents);
      // (A folder's own watch, when the path names a folder, stays one.)
      if (wd >= 0) {
        if (auto [w, made] = watches_.try_emplace(wd); made) {
          w->second.file = true;
          file_watches_ += 1;
        }
      }
    }
    const int r = ask(path, st);
    if (!watched) {
      const int stat_errno = errno;
      read_events();
      errno = stat_errno;
    }
    if (wd >= 0 && fd_ >= 0 && generation_ == before && r == 0 && S_ISREG(st->st_mode) && st->st_nlink == 1) {
      kept_[std::move(key)] = Kept{generation_, *st, wd, names_before};
    } else {
      kept_.erase(key);
    }
    return r;
  }

  std::uint64_t mark(const char* path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (disk::hooked() || forked_ || fd_ < 0 || !usable_) return 0;
    read_events_if_needed();
    if (fd_ < 0) return 0;
    auto it = kept_.find(path);
    return it != kept_.end() && it->second.generation == generation_ ? generation_ : 0;
  }

  void open_window() {
    std::lock_guard<std::mutex> lock(mutex_);
    windows_ += 1;
    read_due_ = true;
    window_begun_ = true;
  }

  void close_window() {
    std::lock_guard<std::mutex> lock(mutex_);
    windows_ -= 1;
  }

  StatCacheCounters counters() {
    std::lock_guard<std::mutex> lock(mutex_);
    return counters_;
  }

  static StatCache& instance() {
    static StatCache* cache = [] {
      auto* c = new StatCache;  // lives as long as the process
      // The lock is held across fork, so that the child's copy of it is
      // not held by a thread the child does not have.
      ::pthread_atfork([] { instance().mutex_.lock(); }, [] { instance().mutex_.unlock(); },
                       [] {
                         instance().mutex_.unlock();
                         instance().forked_ = true;
                       });
      return c;
    }();
    return *cache;
  }

 private:
  struct Kept {
    std::uint64_t generation = 0;
    struct stat st {};
    int wd = -1;                 // the file's own watch
    std::uint64_t names_at = 0;  // names_ when that watch was added
  };
  struct Watch {
    bool file = false;            // a kept file's own watch
    bool whole = false;           // a folder's: every file's events count
    std::set<std::string> names;  // a folder above: only these names' events
  };

  int ask(const char* path, struct stat* st) {
    ++counters_.asked;
    const int r = disk::stat(path, st);
    // A hooked stat: what is kept may no longer be the disk as the hooks
    // show it.
    if (disk::hooked()) ++generation_;
    return r;
  }

  void reset() {
    if (fd_ >= 0) disk::close(fd_);
    fd_ = -1;
    forked_ = false;
    usable_ = true;
    folders_.clear();
    watches_.clear();
    file_watches_ = 0;
    read_due_ = true;
    ++names_;
    kept_.clear();
    ++generation_;
  }

  // Watches `folder` and the folders above it; false when it cannot be
  // watched soundly (then its files are always stat'ed).
  bool watching(const std::string& folder) {
    if (auto it = folders_.find(folder); it != folders_.end()) return it->second;
    bool ok = fd_ >= 0 || (fd_ = disk::watch_open()) >= 0;
    ok = ok && disk::real_path(folder.c_str()) == folder && disk::on_local_disk(folder.c_str());
    ok = ok && add(folder, kFolderEvents, {});
    for (std::size_t end = folder.size(); ok && end > 0;) {
      const std::size_t slash = folder.rfind('/', end - 1);
      const std::string above = slash == 0 ? std::string("/") : folder.substr(0, slash);
      ok = add(above, kAboveEvents, folder.substr(slash + 1, end - slash - 1));
      end = slash;
    }
    folders_[folder] = ok;
    return ok;
  }

  bool add(const std::string& folder, std::uint32_t mask, std::string name) {
    const int wd = disk::watch_add(fd_, folder.c_str(), mask);
    if (wd < 0) return false;
    Watch& w = watches_[wd];
    if (name.empty()) {
      w.whole = true;
    } else {
      w.names.insert(std::move(name));
    }
    return true;
  }

  void read_events_if_needed() {
    const disk::ChangeCounts now = disk::change_counts();
    if (windows_ == 0 || read_due_ || now.locks != read_at_.locks) {
      read_events();
    } else if (now.writes != read_at_.writes) {
      // This process wrote: the events it queued are read later; what is
      // kept is not answered again meanwhile.
      ++generation_;
      read_at_.writes = now.writes;
    }
  }

  // A process that writes does not watch. Every write to a watched file
  // costs the writer an event (a tenth of a posting's time), and what it
  // stats changes with its own writes anyway. A write of this process
  // since the last stat stops the watch, and every stat asks the system
  // until two windows in a row have begun with no write since the last
  // stat (outside windows: until a stat with none since the last), so
  // that a client who posts and reads in turn does not build the watch
  // again for every read.
  bool paused(std::uint64_t writes) {
    const bool begun = std::exchange(window_begun_, false);
    const bool wrote = writes != writes_seen_;
    writes_seen_ = writes;
    if (wrote) {
      if (!paused_) reset();
      paused_ = true;
      quiet_windows_ = 0;
      return true;
    }
    if (!paused_) return false;
    if (windows_ == 0 || (begun && ++quiet_windows_ >= 2)) {
      paused_ = false;
      return false;
    }
    return true;
  }

  void read_events() {
    // The counts first: a change counted after them is seen next time.
    read_at_ = disk::change_counts();
    read_due_ = false;
    ++counters_.polls;
    alignas(struct inotify_event) char buf[16384];
    for (;;) {
      const ssize_t n = disk::watch_read(fd_, buf, sizeof buf);
      if (n <= 0) {
        // None pending (EAGAIN), or the notification failed: then nothing
        // can be answered from the cache again.
        if (n == 0 || errno != EAGAIN) lose_watch();
        return;
      }
      for (ssize_t at = 0; at < n && fd_ >= 0;) {
        const auto* e = reinterpret_cast<const struct inotify_event*>(buf + at);
        take(*e);
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
      }
      if (fd_ < 0 || static_cast<std::size_t>(n) < sizeof buf / 2) return;
    }
  }

  void take(const struct inotify_event& e) {
    if (e.mask & IN_Q_OVERFLOW) {
      // Events were dropped: the queue is read on; what is kept is not.
      ++generation_;
      ++names_;
      kept_.clear();
      return;
    }
    auto it = watches_.find(e.wd);
    if (it != watches_.end() && it->second.file) {
      // A kept file's own event. Its watch ends when it is removed.
      ++generation_;
      if (e.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) ++names_;
      if (e.mask & IN_IGNORED) {
        watches_.erase(it);
        file_watches_ -= 1;
      }
      return;
    }
    if (e.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
      // A watched folder went away or moved: the paths watched no longer
      // lead where they did. Start over with fresh watches.
      lose_watch_for_now();
      return;
    }
    if (it == watches_.end()) return;
    constexpr std::uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    if (it->second.whole) {
      ++generation_;
      if (e.mask & kNameEvents) ++names_;
      return;
    }
    if (e.len > 0 && it->second.names.count(std::string(e.name))) {
      ++generation_;
      ++names_;
    }
  }

  // The folders are watched afresh at their next use.
  void lose_watch_for_now() { reset(); }

  // The notification itself failed: stat always from now on.
  void lose_watch() {
    reset();
    usable_ = false;
  }

  std::mutex mutex_;
  int fd_ = -1;
  bool forked_ = false;
  bool usable_ = true;
  std::uint64_t generation_ = 1;
  std::unordered_map<std::string, bool> folders_;
  std::unordered_map<int, Watch> watches_;
  std::size_t file_watches_ = 0;
  int windows_ = 0;         // StatWindows alive
  bool window_begun_ = false;   // no stat yet in the window begun last
  bool paused_ = false;         // not watching: this process writes
  int quiet_windows_ = 0;       // windows begun with no write, while paused
  std::uint64_t writes_seen_ = 0;  // disk::change_counts().writes at the last stat
  bool read_due_ = true;    // a window began since the last reading
  disk::ChangeCounts read_at_;  // at the last reading
  std::uint64_t names_ = 1;     // moves when a name is made, removed or renamed
  std::unordered_map<std::string, Kept> kept_;
  StatCacheCounters counters_;
};

}  // namespace

int cached_stat(const char* path, struct stat* st) { return StatCache::instance().stat(path, st); }

std::uint64_t unchanged_mark(const char* path) { return StatCache::instance().mark(path); }

StatWindow::StatWindow() { StatCache::instance().open_window(); }

StatWindow::~StatWindow() { StatCache::instance().close_window(); }

StatCacheCounters stat_cache_counters() { return StatCache::instance().counters(); }

}  // namespace brivane
