// Reading entries on the local road: four filtered passes of the table
// reader, one per table of the entry, and the walk along the journal's
// key 1 that finds the neighbouring entry.
#include "entries/entry_reading.h"

#ifndef BRIVANE_WEB_ONLY

#include <string>
#include <string_view>

#include "companies/company_open.h"
#include "companies/currency.h"
#include "companies/dates.h"
#include "entries/entry_builder.h"
#include "entries/entry_table_readers.h"
#include "link/link_lifecycle.h"
#include "link/store_failures.h"
#include "platform/blanks.h"
#include "platform/cp1252.h"
#include "store/company_tables.h"
#include "store/filter_ast.h"
#include "store/filter_parser.h"
#include "store/index_engine.h"
#include "store/number_text.h"
#include "store/server_state.h"
#include "store/table_reader.h"
#include "store/write_unit.h"

namespace brivane {
namespace {


std::string text_of(TableReader& r, int field) { return value_or_raise(r.GetField(field)).to_text(); }
double number_of(TableReader& r, int field) { return value_or_raise(r.GetField(field)).to_double(); }
// The leading number of a field's text ("." the decimal separator).
double leading_of(TableReader& r, int field) { return leading_value(text_of(r, field)); }

void add_equal_term(FilterExpr& expr, std::string_view field, std::string_view value) {
  FilterTerm t;
  t.field.assign(field);
  t.op = FilterOp::Equal;
  t.value.assign(value);
  t.text.assign(field);
  t.text.push_back('=');
  t.text.append(value);
  expr.terms.push_back(std::move(t));
}

// Selects the working entry's records of one table: the number term, then
// the date term when the working date is set. The filter's tree is built
// directly: the client's number is a value compared whole, never filter
// text (a number holding " and Fecha=..." or an operator finds no entry,
// where pasted into a filter text it became conditions of its own).
void select_entry(TableReader& r, const LinkState& s, std::string_view number_field, std::string_view date_field) {
  FilterExpr expr;
  add_equal_term(expr, number_field, trim_filter_blanks(s.numero_trabajo));
  if (!s.fecha_trabajo.empty()) {
    const std::string date = convertir_fecha(s.fecha_trabajo);
    add_equal_term(expr, date_field, trim_filter_blanks(date));
  }
  raise_if_failed(r.SetFilter(std::move(expr)));
}

template <typename Add>
void each_record(TableReader& r, const LinkState& s, std::string_view number_field, std::string_view date_field,
                 Add add) {
  select_entry(r, s, number_field, date_field);
  raise_if_failed(r.MoveFirst());
  while (!value_or_raise(r.AtEnd())) {
    add(r);
    raise_if_failed(r.MoveNext());
  }
}

// The working currency of an entry whose lines carry a currency slot other
// than the base's: the slot's code in the company's table and the line's
// rate.
void take_entry_currency(const LinkState& s, TableReader& r) {
  const std::string slot = text_of(r, 11);
  const double rate = number_of(r, 12);
  if (slot.empty() || slot[0] < '1' || slot[0] > '9') return;
  // LeerAsiento opens none of the set: the table is the company's own.
  load_currency_table(s.company_place(), archivo_moneda_base(s));
  const std::string& code = server_state().monedas.codigos[slot[0] - '0'];
  if (code.empty() || code[0] == ' ' || code[0] == '\0') return;
  set_moneda_trabajo(cp1252_to_utf8(code));
  set_cambio_trabajo(rate);
}

void read_lines(LinkState& s, EntryTableReaders& kept) {
  bool currency_taken = false;
  each_record(entry_reader(kept, EntryTable::Journal), s, "Asiento", "Fecha", [&](TableReader& r) {
    ApunteArgs a;
    a.cuenta = text_of(r, 2);
    a.descripcion = text_of(r, 4);
    a.tipo = static_cast<std::uint8_t>(leading_of(r, 5));
    // Field 13 is the signed amount in the entry's currency; the client
    // gives a credit's amount with the opposite sign.
    const double signed_amount = number_of(r, 13);
    a.importe = a.tipo == 2 ? -signed_amount : signed_amount;
    a.diario = text_of(r, 8);
    a.punteo = Variant(leading_of(r, 7));
    a.canal = text_of(r, 14);
    a.referencia = text_of(r, 22);
    a.notas = text_of(r, 16);
    if (!currency_taken) {
      take_entry_currency(s, r);
      currency_taken = true;
    }
    anadir_apunte(s, a);
  });
}

void read_vat_lines(LinkState& s, EntryTableReaders& kept) {
  each_record(entry_reader(kept, EntryTable::Vat), s, "ASIENTO (DOC) CONTABLE", "FECHA CONTABLE",
              [&](TableReader& r) {
    IvaLeido v;
    v.cuenta_cliente_proveedor = text_of(r, 1);
    v.cuenta_iva = text_of(r, 9);
    v.factura = text_of(r, 5);
    const std::string stored_date = text_of(r, 11);
    v.fecha_factura = trim_spaces(stored_date).empty() ? stored_date : convertir_fecha(stored_date);
    v.tipo_iva = text_of(r, 7);
    v.srtc = text_of(r, 10);
    v.base = number_of(r, 6);
    v.total = number_of(r, 15);
    v.prorata_leida = static_cast<std::uint8_t>(leading_of(r, 16));
    v.titulo = text_of(r, 2);
    v.nif = text_of(r, 3);
    v.numero_orden = text_of(r, 12);
    v.clave_operacion = text_of(r, 25);
    v.referencia = text_of(r, 22);
    v.serie_facturas = text_of(r, 24);
    v.fecha_cobro = text_of(r, 26);
    v.medio_cobro = text_of(r, 27);
    v.descripcion_medio_cobro = text_of(r, 28);
    v.cuota_prorrata = number_of(r, 23);
    v.porc_retencion = static_cast<float>(number_of(r, 29));
    v.regimen_especial = text_of(r, 30);
    v.liquido = number_of(r, 31);
    v.codigo_sii = text_of(r, 33);
    v.descripcion_sii = text_of(r, 34);
    v.id_sii = text_of(r, 35);
    v.factura_60 = text_of(r, 36);
    v.rectificativa_dua = text_of(r, 37);
    v.periodo_presentacion = text_of(r, 38);
    anadir_iva_leido(s, v);
  });
}

void read_portfolio(LinkState& s, EntryTableReaders& kept) {
  each_record(entry_reader(kept, EntryTable::Portfolio), s, "ASIENTO CONTABLE", "FECHA CONTABLE",
              [&](TableReader& r) {
    CarteraArgs c;
    c.fecha_vencimiento = text_of(r, 1);
    c.cuenta = text_of(r, 2);
    c.cartera = text_of(r, 5);
    c.notas = text_of(r, 4);
    c.importe = number_of(r, 6);
    c.fecha_apunte = text_of(r, 8);
    c.marca = text_of(r, 7);
    anadir_cartera(s, c);
  });
}

void read_analytic_lines(LinkState& s, EntryTableReaders& kept) {
  each_record(entry_reader(kept, EntryTable::Analytic), s, "Asiento", "Fecha", [&](TableReader& r) {
    AnaliticaArgs a;
    a.cuenta_contable = text_of(r, 2);
    a.cuenta_analitica = text_of(r, 19);
    a.descripcion = text_of(r, 4);
    // As for the journal lines: the amount in the entry's currency, with the
    // sign the client gives it on a credit line's account.
    const double signed_amount = number_of(r, 13);
    a.importe = text_of(r, 5).substr(0, 1) == "2" ? -signed_amount : signed_amount;
    anadir_analitica(s, a);
  });
}

// Field k of an "EXTRA" record, as stored.
std::string stored_field(const TableDefinition& def, std::string_view record, int k) {
  const FieldDef& f = def.field(FieldNo{def.position_of(k)});
  return std::string(record.substr(static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.bytes)));
}

// `bytes` laid into the width of "EXTRA" field k.
std::string in_width(const TableDefinition& def, int k, std::string_view bytes) {
  const auto width = static_cast<std::size_t>(def.field(FieldNo{def.position_of(k)}).bytes);
  std::string out(bytes.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// Finds the first, last, next or previous entry along key 1 of the journal
// and makes it the working entry; false when there is none. The next entry
// is the first key after every record of the working entry, the previous
// the last before every one of them: keys of one entry begin with its date
// and number and differ only in the record number the engine appends.
bool step_to(LinkState& s, TableReader& journal, EntryPosition where) {
  const TableDefinition& def = journal.definition();
  const std::string date = in_width(def, 1, utf8_to_cp1252(s.fecha_trabajo));
  const std::string number = in_width(def, 3, utf8_to_cp1252(s.numero_trabajo));
  const std::string here = date + number;
  const bool forward = where == EntryPosition::First || where == EntryPosition::Next;
  std::string found_date, found_number;
  Status read = Status::OK();
  const IndexResult at = value_or_raise(journal.WalkIndex([&](IndexEngine& engine, TableNo table) {
    const IndexKey key{.table = table, .key = KeyNo{1}};
    IndexResult r;
    switch (where) {
      case EntryPosition::First: r = engine.first(key); break;
      case EntryPosition::Last: r = engine.last(key); break;
      case EntryPosition::Next: r = engine.above(key, here); break;
      case EntryPosition::Previous: r = engine.below(key, here); break;
    }
    while (r.ok()) {
      const StatusOr<std::string_view> record = journal.StoredRecord(static_cast<std::uint32_t>(r.record.value));
      if (!record.ok()) {
        read = record.status;
        return r;
      }
      found_date = stored_field(def, record.value, 1);
      found_number = stored_field(def, record.value, 3);
      const bool neighbour = where == EntryPosition::First || where == EntryPosition::Last;
      if (neighbour || found_date != date || found_number != number) return r;
      r = forward ? engine.next(table) : engine.prev(table);
    }
    return r;
  }));
  raise_if_failed(read);
  if (!at.ok()) return false;
  s.fecha_trabajo = found_date;
  s.numero_trabajo = cp1252_to_utf8(found_number);
  return true;
}

void read_entry(LinkState& s, EntryTableReaders& kept) {
  read_lines(s, kept);
  read_vat_lines(s, kept);
  read_portfolio(s, kept);
  read_analytic_lines(s, kept);
  s.asiento_en_curso = false;
}

}  // namespace

void leer_asiento_local(LinkState& s) {
  // The four passes see the books before or after each posting, never
  // part of one.
  const CompanyReadHold hold(s.carpeta_empresa, s.codigo_empresa);
  read_entry(s, begin_entry_reading(s));
}

void leer_asiento_en(LinkState& s, EntryPosition where) {
  // None of the company's table set is opened: the walk along the
  // journal's key 1 and the entry's four tables go through the kept table
  // readers. The currency table is loaded as the set's opening loads it
  // (later operations such as CalcularMoneda use it); kept while its file
  // stays the same, that is one stat.
  // The walk to the entry and its reading see the books before or after
  // each posting, never part of one.
  const CompanyReadHold hold(s.carpeta_empresa, s.codigo_empresa);
  load_currency_table(s.company_place(), archivo_moneda_base(s));
  EntryTableReaders& kept = begin_entry_reading(s);
  const bool found = step_to(s, entry_reader(kept, EntryTable::Journal), where);
  limpiar_asiento(s);
  if (found) read_entry(s, kept);
  cerrar_tablas(s, false);
}

}  // namespace brivane

#endif  // BRIVANE_WEB_ONLY
