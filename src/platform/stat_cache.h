// Stats of files that have not changed, answered without asking the system.
//
// Every operation checks that the files it keeps open (definitions, record
// and index files, the company's lock and journal, settings, currency
// table) are still the files it read: a stat of each, about fifteen for one
// entry read. The process watches the folders of the files it stats with
// the system's change notification (inotify) and answers a stat from the
// last one while nothing in those folders has happened since.
//
// Invariants:
// - An answer from the cache equals what a stat would answer now, but for
//   the times of a file written through a shared mapping (the system
//   updates those late even for a real stat): any write, size change,
//   attribute change, creation, removal or rename of a file in a watched
//   folder, by any process, queues an event before the call that made it
//   returns; one event in any watched folder empties the whole cache.
// - A file's folder is watched before the file is stat'ed, and the events
//   are read before each answer: a change after the stat always shows.
// - Only regular files with one link, in folders named by their real path
//   (no symbolic link, ".", "..") on a local file system, are kept. The
//   folders above are watched for a rename or removal of the folder they
//   lead to; a network share, a hard-linked file (written under another
//   name, its events go to that name's folder) or a full notification
//   queue means a real stat every time.
// - Calls on a thread with disk hooks installed (the power-loss and fault
//   tests, the undo journal's recorder) always stat and empty the cache:
//   held writes and injected faults are the hooks' own view of the disk.
// - A child process after fork starts with an empty cache and a watch of
//   its own (the parent's notification instance would share its events).
// - Outside a StatWindow the events are read before every answer. Inside
//   one (a client's call) they are read at its start and again after every
//   lock this process takes (a lock waited for may follow another
//   process's changes); after a write, rename or removal of this process
//   (disk::change_counts()) nothing kept is answered until the next
//   reading. The answers hold as of the window's last reading, as a stat
//   made at that moment would, and this process's own changes show at once.
// - A process that writes does not watch (each write to a watched file
//   costs the writer an event): a write of this process since the last
//   stat ends the watch, and every stat asks the system until two windows
//   in a row begin with no write since the last stat (outside windows,
//   until one stat does).
// - Safe to call from any thread (one lock).
#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace brivane {

// stat(2) of `path`, from the cache when nothing has changed: 0, or -1
// with errno set.
int cached_stat(const char* path, struct stat* st);

// A mark that stays the same while nothing in any watched folder changes:
// nonzero when `path`'s stat is kept now (cached_stat(path) was called and
// nothing changed since). Two equal nonzero marks for a path mean that no
// write, size or attribute change, rename or removal reached the file in
// between (stores through a shared mapping aside: they send no event).
std::uint64_t unchanged_mark(const char* path);

// While one lives, events are read only when needed (see above). Windows
// nest; each one's start reads the events.
class StatWindow {
 public:
  StatWindow();
  ~StatWindow();
  StatWindow(const StatWindow&) = delete;
  StatWindow& operator=(const StatWindow&) = delete;
};

// Counters for tests: stats answered from the cache and asked of the system.
struct StatCacheCounters {
  std::uint64_t answered = 0, asked = 0, polls = 0;
};
StatCacheCounters stat_cache_counters();

}  // namespace brivane
