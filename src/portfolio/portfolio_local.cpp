/*
 * Reads, marks or deletes the company's EFECT records that pass the criteria's filter, using one
 * table reader per call. open_selection opens the file, sets the filter and moves to the first
 * passing record, so every loop starts there and stops at AtEnd. The writers run their change
 * through in_one_unit, which commits only after the change and the reader's close have both
 * succeeded.
 */
#include "portfolio/portfolio_local.h"

#ifndef BRIVANE_WEB_ONLY

#include <string>

#include "link/record_classes.h"
#include "link/store_failures.h"
#include "store/table_reader.h"
#include "store/write_unit.h"

namespace brivane {
namespace {

namespace C = rec::cartera;

// The reader on the company's portfolio, positioned on the first item that
// passes the criteria.
void open_selection(TableReader& r, const CompanyPlace& company, const CarteraCriteria& c) {
  raise_if_failed(r.Open(company.data_file("EFECT")));
  raise_if_failed(r.SetFilter(filtro_cartera(c)));
  raise_if_failed(r.MoveFirst());
}

// Copies the current record's eight fields into a new CarteraClass item, raising on the first
// field the reader cannot give.
RecordRef item_of(TableReader& r) {
  RecordRef item = make_record(RecordClass::Cartera);
  item->set(C::cartera, value_or_raise(r.GetField(5)));
  item->set(C::Cuenta, value_or_raise(r.GetField(2)));
  item->set(C::FechaVencimiento, value_or_raise(r.GetField(1)));
  item->set(C::NOTAS, value_or_raise(r.GetField(4)));
  item->set(C::Importe, value_or_raise(r.GetField(6)));
  item->set(C::Marca, value_or_raise(r.GetField(7)));
  item->set(C::Fecha, value_or_raise(r.GetField(8)));
  item->set(C::Asiento, value_or_raise(r.GetField(9)));
  return item;
}

// Runs `change` on the open reader inside one write unit of the company;
// the reader is closed before the unit ends (committed or rolled back).
template <class Change>
std::int32_t in_one_unit(const CompanyPlace& company, const CarteraCriteria& c, Change change) {
  WriteUnit unit;
  // The unit begins before the reader opens, so every edit or delete made through the reader falls
  // inside this unit.
  raise_if_failed(unit.begin(company.folder, company.code, durable_units()));
  TableReader r;
  std::int32_t done = 0;
  try {
    open_selection(r, company, c);
    done = change(r);
    raise_if_failed(r.Close());
  } catch (...) {
    raise_if_failed(r.Close());
    throw;
  }
  raise_if_failed(unit.commit());
  return done;
}

}  // namespace

CollectionRef leer_cartera_local(const CompanyPlace& company, const CarteraCriteria& c) {
  CollectionRef out = Collection::create();
  TableReader r;
  try {
    open_selection(r, company, c);
    while (!value_or_raise(r.AtEnd())) {
      out->add(Variant(ObjectRef(item_of(r))));
      raise_if_failed(r.MoveNext());
    }
  } catch (...) {
    raise_if_failed(r.Close());
    throw;
  }
  raise_if_failed(r.Close());
  return out;
}

std::int32_t marcar_cartera_local(const CompanyPlace& company, std::string_view marca,
                                  const CarteraCriteria& c) {
  return in_one_unit(company, c, [&](TableReader& r) {
    std::int32_t marked = 0;
    const Variant value{std::string(marca)};
    while (!value_or_raise(r.AtEnd())) {
      raise_if_failed(r.Edit());
      raise_if_failed(r.SetField(7, 0, value));
      raise_if_failed(r.Update());
      // The count rises only after Update succeeds, so it equals the records actually written.
      ++marked;
      raise_if_failed(r.MoveNext());
    }
    return marked;
  });
}

std::int32_t anular_cartera_local(const CompanyPlace& company, const CarteraCriteria& c) {
  return in_one_unit(company, c, [](TableReader& r) {
    const std::int32_t selected = value_or_raise(r.RecordCount());
    // Delete runs only when the filter selected something; the count read before it is the value
    // returned.
    if (selected > 0) raise_if_failed(r.Delete(-1));
    return selected;
  });
}

}  // namespace brivane

#endif  // BRIVANE_WEB_ONLY
