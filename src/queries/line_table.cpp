/*
 * Resolves once, for table 2 or 10, where each line field sits, so the readers fetch fields by
 * position from the record last loaded by read(). laid_key turns a client code into the stored key
 * form. extract_record builds an ExtractoClass from the current record, and append_line moves the
 * link's running balance on before adding that record to the extract collection. Every field read
 * needs a preceding read() of the wanted record.
 */
#include "queries/line_table.h"

#include "companies/dates.h"
#include "platform/automation_error.h"
#include "platform/cp1252.h"
#include "store/company_tables.h"
#include "store/record_file.h"
#include "store/rounding.h"
#include "link/store_failures.h"

namespace brivane {

LineTable::LineTable(int table) : n(table) {
  // The table number is checked before any file check, so a wrong number raises 5 without touching
  // the store.
  if (table != tabla::kApuntes && table != tabla::kAnalitica) {
    raise_platform(PlatformError::InvalidCall,
                   "table " + std::to_string(table) + " holds no journal or analytic lines");
  }
  raise_if_failed(RechazarTablaAveriada(TableNo{n}));  // damaged files: say what is wrong
  if (!TablaAbierta(TableNo{n})) {
    raise_platform(PlatformError::InvalidCall,
                   "table " + std::to_string(n) + " is not one of the open company's tables");
  }
  const TableDefinition& def = value_or_raise(Tabla(TableNo{n}))->def;
  const bool analytic = n == tabla::kAnalitica;
  // Anali is walked on key 4 and keeps its account in field 19; EXTRA uses key 2 and field 2.
  key = analytic ? 4 : 2;
  account = def.position_of(analytic ? 19 : 2);
  // The code is laid into the width of field 2 in both tables; the two
  // fields are equally wide in Anali.
  account_width = static_cast<std::size_t>(def.field(FieldNo{def.position_of(2)}).bytes);
  date = def.position_of(1);
  entry = def.position_of(3);
  description = def.position_of(4);
  side = def.position_of(5);
  amount = def.position_of(6);
  check = def.position_of(7);
  journal = def.position_of(8);
  currency = def.position_of(11);
  rate = def.position_of(12);
  value = def.position_of(13);
  channel = def.position_of(14);
  user = def.position_of(15);
  recorded = def.position_of(20);
  reference = def.position_of(22);
}

void LineTable::read(RecordNo r) const { raise_if_failed(LeerRegistroCrudo(TableNo{n}, r)); }
// A position of 0 reads as an empty field (and number() as 0.0) instead of being passed to
// BytesCampo.
std::string_view LineTable::bytes(int p) const { return p == 0 ? std::string_view() : value_or_raise(BytesCampo(TableNo{n}, FieldNo{p})); }
std::string LineTable::text(int p) const { return cp1252_to_utf8(bytes(p)); }
double LineTable::number(int p) const { return p == 0 ? 0.0 : value_or_raise(ValorCampo(TableNo{n}, FieldNo{p})); }

std::optional<std::string> laid_key(std::string_view utf8, std::size_t width) {
  std::optional<std::string> k = try_utf8_to_cp1252(utf8);
  // Only a code 1252 can hold is laid out: "430" at width 9 becomes "430" and six blanks, and
  // width 2 cuts it to "43".
  if (k) k->resize(width, ' ');
  return k;
}

RecordRef extract_record(const LineTable& t, std::int32_t record, double importe, double balance) {
  namespace x = rec::extracto;
  RecordRef r = make_record(RecordClass::Extracto);
  // Kept as text for both TIPO and the debit test below.
  const std::string side(t.bytes(t.side));
  r->set(x::Cuenta, Variant(t.text(t.account)));
  r->set(x::Fecha, Variant(convertir_fecha(t.bytes(t.date))));
  r->set(x::Asiento, Variant(t.text(t.entry)));
  r->set(x::Descripcion, Variant(t.text(t.description)));
  r->set(x::TIPO, Variant(side));  // raises 13 or 6 unless a number 0-255
  r->set(x::Importe, Variant(importe));
  r->set(x::Diario, Variant(t.text(t.journal)));
  r->set(x::Punteo, Variant(t.number(t.check)));
  r->set(x::Canal, Variant(t.text(t.channel)));
  r->set(x::Referencia, Variant(t.text(t.reference)));
  r->set(x::Moneda, Variant(t.text(t.currency)));
  r->set(x::CambioMoneda, Variant(t.number(t.rate)));
  r->set(x::ValorEnMoneda, Variant(t.number(t.value)));
  r->set(x::Usuario, Variant(t.text(t.user)));
  r->set(x::FechaGrabacion, Variant(t.text(t.recorded)));
  r->set(x::Saldo, Variant(balance));
  // A side of "2" with Importe -50 gives Debe 0 and Haber 50, since Haber is negated.
  const bool debit = side == "1";
  r->set(x::Debe, Variant(debit ? importe : 0.0));
  r->set(x::Haber, Variant(debit ? 0.0 : -importe));
  r->set(x::REGISTRO, Variant(record));
  return r;
}

void append_line(LinkState& s, const LineTable& t, std::int32_t record) {
  const double importe = t.number(t.amount);
  // The balance moves on before the record is built, so its Saldo includes this line: 100 then -30
  // gives 70.
  s.extract_balance = redondear(s.extract_balance + importe);
  s.collection(ResultSet::Extracto)
      .add(Variant(ObjectRef(extract_record(t, record, importe, s.extract_balance))));
}

}  // namespace brivane
