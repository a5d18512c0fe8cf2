// The table readers the local entry reader keeps open from one operation
// to the next.
//
// Reading one entry used to open four table readers (journal, VAT book,
// portfolio, analytic lines) and the journal in the company's table set,
// and close them again: each opening resolves the paths, reads the
// definition's identity, opens the record file, takes its size and
// registers the index, several system calls each, for an operation that
// reads a handful of records. A walk through the journal
// (LeerProximoAsiento after LeerProximoAsiento) paid that for every entry.
//
// Here the four readers stay open in the process (ServerState::
// kept_entry_readers), for the last company read, whichever link object
// reads: one set, so that link objects reading many companies do not take
// more table numbers of the index engine. Each operation that uses one
// first refreshes it (TableReader::Refresh): one stat of its definition
// and one of its record file; a file replaced, removed or renamed by
// another process (or a changed definition) is opened afresh, with a fresh
// opening's failures, and otherwise the reader forgets what it had read,
// so records, sizes and the index (checked by the index engine when the
// operation opens it) are read as they are now. The reading itself still
// runs under the company's read hold (CompanyReadHold), so it never sees
// part of a unit.
//
// Invariants:
// - A reader is refreshed at most once per operation, before its first use
//   in it (begin_entry_reading starts an operation).
// - The readers belong to one company (folder and code): reading another
//   drops them; so does a link object that forgets its company or goes
//   (link_lifecycle.cpp).
// - Each open reader holds one engine table number (16..63) while kept:
//   four at most in the process.
// - Operations of a process run one at a time (as everything of the
//   store's process-wide state assumes).
#pragma once

#include <array>

#include "link/link_state.h"
#include "store/company_place.h"
#include "store/table_reader.h"

namespace brivane {

enum class EntryTable { Journal, Vat, Portfolio, Analytic };

struct EntryTableReaders {
  CompanyPlace place;
  std::array<TableReader, 4> readers;
  std::array<bool, 4> fresh{};  // refreshed in the current operation
};

// Starts an operation of the entry reader on s's company: the kept readers
// of another company are dropped, and every kept reader is to be refreshed
// before its first use.
EntryTableReaders& begin_entry_reading(const LinkState& s);

// The reader of `table`, opened (or refreshed) for this operation; its
// failures raise the client's error.
TableReader& entry_reader(EntryTableReaders& kept, EntryTable table);

}  // namespace brivane
