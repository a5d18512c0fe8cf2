#include "portfolio/portfolio_local.h"

#ifndef BRIVANE_WEB_ONLY

#include <string>

#include "link/record_classes.h"
#include "store/table_reader.h"
#include "store/write_unit.h"

namespace brivane {
namespace {

namespace C = rec::cartera;

// The reader on the company's portfolio, positioned on the first item that
// passes the criteria.
void open_selection(TableReader& r, const CompanyPlace& company, const CarteraCriteria& c) {
  r.Open(company.data_file("EFECT"));
  r.SetFilter(filtro_cartera(c));
  r.MoveFirst();
}

RecordRef item_of(TableReader& r) {
  RecordRef item = make_record(RecordClass::Cartera);
  item->set(C::cartera, r.GetField(5));
  item->set(C::Cuenta, r.GetField(2));
  item->set(C::FechaVencimiento, r.GetField(1));
  item->set(C::NOTAS, r.GetField(4));
  item->set(C::Importe, r.GetField(6));
  item->set(C::Marca, r.GetField(7));
  item->set(C::Fecha, r.GetField(8));
  item->set(C::Asiento, r.GetField(9));
  return item;
}

// Runs `change` on the open reader inside one write unit of the company;
// the reader is closed before the unit ends (committed or rolled back).
template <class Change>
std::int32_t in_one_unit(const CompanyPlace& company, const CarteraCriteria& c, Change change) {
  WriteUnit unit(company.folder, company.code, durable_units());
  TableReader r;
  std::int32_t done = 0;
  try {
    open_selection(r, company, c);
    done = change(r);
    r.Close();
  } catch (...) {
    r.Close();
    throw;
  }
  unit.commit();
  return done;
}

}  // namespace

CollectionRef leer_cartera_local(const CompanyPlace& company, const CarteraCriteria& c) {
  CollectionRef out = Collection::create();
  TableReader r;
  try {
    open_selection(r, company, c);
    while (!r.AtEnd()) {
      out->add(Variant(ObjectRef(item_of(r))));
      r.MoveNext();
    }
  } catch (...) {
    r.Close();
    throw;
  }
  r.Close();
  return out;
}

std::int32_t marcar_cartera_local(const CompanyPlace& company, std::string_view marca,
                                  const CarteraCriteria& c) {
  return in_one_unit(company, c, [&](TableReader& r) {
    std::int32_t marked = 0;
    const Variant value{std::string(marca)};
    while (!r.AtEnd()) {
      r.Edit();
      r.SetField(7, 0, value);
      r.Update();
      ++marked;
      r.MoveNext();
    }
    return marked;
  });
}

std::int32_t anular_cartera_local(const CompanyPlace& company, const CarteraCriteria& c) {
  return in_one_unit(company, c, [](TableReader& r) {
    const std::int32_t selected = r.RecordCount();
    if (selected > 0) r.Delete(-1);
    return selected;
  });
}

}  // namespace brivane

#endif  // BRIVANE_WEB_ONLY
