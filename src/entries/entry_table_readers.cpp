// Opening and refreshing the entry reader's kept table readers.
#include "entries/entry_table_readers.h"

#ifndef BRIVANE_WEB_ONLY

#include <memory>

#include "link/store_failures.h"
#include "store/server_state.h"

namespace brivane {
namespace {

const char* table_name(EntryTable t) {
  switch (t) {
    case EntryTable::Journal: return "EXTRA";
    case EntryTable::Vat: return "IVA01";
    case EntryTable::Portfolio: return "EFECT";
    case EntryTable::Analytic: return "ANALI";
  }
  return "EXTRA";
}

}  // namespace

EntryTableReaders& begin_entry_reading(const LinkState& s) {
  std::shared_ptr<void>& slot = server_state().kept_entry_readers;
  const CompanyPlace place = s.company_place();
  auto* kept = static_cast<EntryTableReaders*>(slot.get());
  if (!kept || kept->place.folder != place.folder || kept->place.code != place.code) {
    slot.reset();  // the other company's readers close first
    auto fresh = std::make_shared<EntryTableReaders>();
    fresh->place = place;
    kept = fresh.get();
    slot = std::move(fresh);
  }
  kept->fresh.fill(false);
  return *kept;
}

TableReader& entry_reader(EntryTableReaders& kept, EntryTable table) {
  const auto i = static_cast<std::size_t>(table);
  TableReader& r = kept.readers[i];
  if (!kept.fresh[i]) {
    if (r.IsOpen()) {
      raise_if_failed(r.Refresh());
    } else {
      raise_if_failed(r.Open(kept.place.data_file(table_name(table))));
      // The entry's tables are never written through a mapping: the
      // read-ahead of one entry serves the next ones while nothing changed.
      r.KeepReadAheadWhileUnchanged();
    }
    kept.fresh[i] = true;
  }
  return r;
}

}  // namespace brivane

#endif  // BRIVANE_WEB_ONLY
