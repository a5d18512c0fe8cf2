// Write units: a posting or a cancellation changes many records of many
// files (journal lines, VAT book, portfolio, analytic lines, totals,
// counters, indexes); a unit makes those changes one, whole or absent,
// whatever stops the writer.
//
// How (a rollback journal, as SQLite keeps one):
// - A unit takes the company's write lock first: an exclusive
//   open-file-description lock on the company's lock file
//   (kUnitLockName + code + ".BVL" in the company folder), waited for, so
//   one unit at a time writes into a company and draws its counters. It is
//   released when the unit ends (or its process does). The process keeps
//   the lock file and the journal open and mapped from unit to unit (a
//   forked child opens its own).
// - The journal (kJournalName + code + ".BVJ") stays from unit to unit;
//   its 16-byte header says whether a unit is open in it (a magic and the
//   unit's salt) or not (zeros). Under the lock, a unit that a stopped
//   writer left open is rolled back first.
// - While the unit runs it watches every change to a file through the disk
//   door (platform/disk.h): before bytes of a file change (a write, a store
//   into a mapping, a size change) the bytes they overwrite, inside the
//   file's size when the unit first touched it, are appended to the journal
//   as undo images, each checksummed with the unit's salt, and the file's
//   size at first touch is recorded once. A range is saved once per unit.
//   Records are stored through the journal's shared mapping, so each is in
//   the file (for any other process, and after a kill) before the change
//   it guards; the bytes a store into a mapping replaces are copied from
//   memory, others read with one pread.
// - Commit clears the header: that is the instant the unit becomes whole.
//   A unit that ends without commit (an error, an exception) rolls back at
//   once: the undo images are written back in reverse order and every file
//   is cut back to its first size; then the header is cleared.
// - Rollback applies the records up to the first one whose checksum fails
//   (the end of the unit's records, or one torn by the stop: its data
//   write had not started, since it follows the record).
// - Durable mode (the "SINCRONIZAR" setting) survives a machine stop, with
//   a small constant of syncs per unit plus one per changed file, as
//   SQLite's rollback journal does: no changed byte of a file may reach the
//   disk before its undo image is on the disk, and the system may write a
//   page of the page cache out at any instant, so the unit keeps the
//   changes to record files in its own memory until commit, where SQLite
//   keeps them in its page cache:
//   . A positioned write or a size change to a record file is held (per
//     file: its first size, its size now, the written extents, and the
//     point from which a cut made the disk's bytes no longer the file's).
//     Every positioned read, fstat and stat through the disk door sees the
//     held bytes and size; nobody stores through a shared mapping
//     meanwhile, nor reads through the mapping of a held file
//     (disk::holding_writes(): the numbered files use pread and pwrite
//     then). Another process sees the state before the unit until the
//     commit writes it out, as a reader that waits for the lock would.
//   . Index files are written at once, as without durability: their undo is
//     the "unfinished" mark alone (rebuilt from the restored records), so
//     the journal needs only their names, on the disk before their first
//     change. A unit names up front the index files the units before it in
//     the process changed, and the first change to an index file syncs the
//     journal once (later first changes to files named up front sync
//     nothing).
//   . Commit: the undo images of the held changes (read with pread: the
//     disk still holds the state before) are appended, the journal synced
//     once, the held changes written out, every changed file synced (one
//     fdatasync each, all running at once: disk::fdatasync_all, so that
//     the file system joins them into one commit and one flush of the
//     disk's cache), then the header cleared and synced. A stop before
//     the header is cleared on the disk rolls the unit back at the next
//     opening; a unit that ends without commit drops what it holds.
//   So a posting costs 3 syncs (index names, journal, header) plus one per
//   changed file, where undo images synced one by one cost one per image;
//   the syncs of the changed files run together, so the unit waits for
//   about four syncs, as SQLite's rollback journal does.
//   Writes without a position to a record file are not held (their place
//   is unknown): their images are journaled and synced at once as before;
//   one to a file whose writes are held is refused.
//   The other design weighed, a redo (write-ahead) log, would sync once
//   per unit and the files at checkpoints: other programs read the record
//   files directly, so the changes would have to be written into them at
//   commit anyway, and a redo after a machine stop could write a unit's
//   after-images over later changes made outside units; the rollback
//   journal keeps the files the truth at every instant.
//   Without durability nothing is held nor synced: a unit survives a killed
//   process, not a machine stop.
//
// Files keep their own formats: the journal and the lock file are new
// files beside them, never a change in the record or index files.
//
// One unit at a time in a process (the hooks are process-wide); a unit
// inside another is refused. What the process keeps between units (each
// company's open lock file and journal, the unit in progress, a journal
// left behind) is ServerState::write_units.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/disk.h"
#include "platform/status.h"

namespace brivane {

inline constexpr const char* kJournalName = "DESHACER";
inline constexpr const char* kUnitLockName = "UNIDAD";

// The journal's and the lock file's paths for a company (folder with its
// separator, two-character code).
std::string unit_journal_path(const std::string& folder, const std::string& code);
std::string unit_lock_path(const std::string& folder, const std::string& code);

class WriteUnit {
 public:
  // No unit yet: begin() starts one.
  WriteUnit();
  // Begun and not committed: rolled back.
  ~WriteUnit();
  WriteUnit(const WriteUnit&) = delete;
  WriteUnit& operator=(const WriteUnit&) = delete;
  // Takes the company's write lock (waiting for a unit in progress), rolls
  // back what a stopped writer left, and starts recording. A lock or a
  // journal that cannot be had, or a unit already begun in the process,
  // is the failure returned (with the platform's number); the object then
  // holds nothing and its destructor does nothing.
  Status begin(const std::string& folder, const std::string& code, bool durable);
  // Makes the unit's changes final. A journal that cannot be closed is the
  // failure returned; the unit is then rolled back by the destructor or the
  // next opener. A unit that was not begun cannot commit (invalid).
  Status commit();
  // Writes the undo images back now; false when some could not be (the
  // journal then stays for the next opener).
  bool rollback();

  // Bytes of undo images recorded so far (diagnostics).
  std::uint64_t journal_bytes() const;

 private:
  class Recorder;
  void begin_unit(const std::string& folder, const std::string& code, bool durable);
  std::unique_ptr<Recorder> recorder_;
  int lock_fd_ = -1;
  bool done_ = false;
};

// A reading operation's hold on a company's books: the company's write
// lock taken shared while the object lives, so that what the operation
// reads is the books before or after each unit, never part of one; taking
// it waits at most for the unit in progress. A unit that a stopped writer
// left open is rolled back first (recover_company). The lock file is the
// units' own, kept open from operation to operation; where it cannot be
// opened or made (a folder no one can write) no unit can run either, and
// nothing is held. Inside a unit of this process nothing is held.
// An operation that reads and then writes ends its hold before its unit
// starts: two holders both waiting to make their shared lock exclusive
// would wait for each other for ever.
class CompanyReadHold {
 public:
  CompanyReadHold(const std::string& folder, const std::string& code);
  ~CompanyReadHold();
  CompanyReadHold(const CompanyReadHold&) = delete;
  CompanyReadHold& operator=(const CompanyReadHold&) = delete;

 private:
  int lock_fd_ = -1;
};

// Whether units are durable: the setting "SINCRONIZAR" ("Verdadero" or
// "1"); off when absent.
bool durable_units();

// Whether a unit of this process failed to roll back (its disk refused) so
// that its journal is still there: the next operation's prologue then rolls
// it back before it reads (no system call when there is none).
bool journal_left_behind();

// Under the company's write lock: rolls back a unit that a stopped writer
// left. True when there was one. For openers of a company; does nothing
// while a unit of this process is in progress.
bool recover_company(const std::string& folder, const std::string& code);

}  // namespace brivane
