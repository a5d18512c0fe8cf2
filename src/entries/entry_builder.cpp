/*
 * Builds one record per entry line and appends it to that kind's result collection on the link
 * state. Each adder converts the values that can fail (the tick, the prorata) first. It then sets
 * the in-progress flag, fills a fresh record field by field and hands it to append, which wraps it
 * as an object reference. The two VAT adders share iva_record and differ only in the invoice date,
 * the prorata and the extended invoice number they pass in. fecha_dd_mm_yy rewrites an invoice
 * date through date_parts, digits and leap, and falls back to the text as given.
 */
#include "entries/entry_builder.h"

#include <vector>

#include "link/link_lifecycle.h"

namespace brivane {
namespace {

// The record is returned unchanged, so the caller holds the same object the collection now holds.
RecordRef append(LinkState& s, ResultSet set, RecordRef r) {
  s.collection(set).add(Variant(ObjectRef(r)));
  return r;
}

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Splits "d/m/y" into its digit groups; false for anything else.
bool date_parts(std::string_view t, std::vector<std::string_view>& parts) {
  char sep = 0;
  std::size_t start = 0;
  // The loop runs one step past the end so the last group is closed without a trailing separator:
  // "1/2/24" gives "1", "2", "24". A leading, doubled or trailing separator leaves an empty group
  // and fails. Mixed separators such as "1/2-24" also fail.
  for (std::size_t i = 0; i <= t.size(); ++i) {
    if (i < t.size() && t[i] >= '0' && t[i] <= '9') continue;
    if (i < t.size()) {
      char c = t[i];
      if (c != '/' && c != '-' && c != '.') return false;
      if (sep != 0 && c != sep) return false;
      sep = c;
    }
    if (i == start) return false;
    parts.push_back(t.substr(start, i - start));
    start = i + 1;
  }
  return parts.size() == 3;
}

// Only ever given groups of digits of at most four characters, so the value cannot overflow.
int digits(std::string_view d) {
  int v = 0;
  for (char c : d) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

std::string recortar(std::string_view texto) {
  // Only blanks are trimmed, not tabs; an all-blank text gives an empty string.
  std::size_t b = texto.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  std::size_t e = texto.find_last_not_of(' ');
  return std::string(texto.substr(b, e - b + 1));
}

std::string fecha_dd_mm_yy(std::string_view texto) {
  std::string t = recortar(texto);
  std::vector<std::string_view> p;
  if (!date_parts(t, p)) return std::string(texto);
  if (p[0].size() > 2 || p[1].size() > 2 || (p[2].size() != 2 && p[2].size() != 4))
    return std::string(texto);
  int d = digits(p[0]), m = digits(p[1]), y = digits(p[2]);
  // Two-digit years pivot at 30: "5/3/24" gives 2024 and "5/3/85" gives 1985.
  if (p[2].size() == 2) y += y < 30 ? 2000 : 1900;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The y < 100 test rejects four-digit years below 100, such as "0024".
  if (m < 1 || m > 12 || d < 1 || y < 100) return std::string(texto);
  // February gets 29 days only in a leap year: 29/2/2024 passes, while 29/2/2023 is returned as
  // written.
  int dmax = kDays[m - 1] + (m == 2 && leap(y) ? 1 : 0);
  if (d > dmax) return std::string(texto);
  auto two = [](int v) {
    return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
  };
  // Only the last two digits of the year are kept: "5-3-2024" becomes "05/03/24".
  return two(d) + "/" + two(m) + "/" + two(y % 100);
}

RecordRef anadir_apunte(LinkState& s, const ApunteArgs& a) {
  const std::uint8_t punteo = a.punteo.to_byte();  // 13 or 6 before any change
  set_asiento_en_curso(s, true);
  namespace p = rec::apunte;
  RecordRef r = make_record(RecordClass::Apunte);
  r->set(p::Cuenta, Variant(a.cuenta));
  r->set(p::Descripcion, Variant(a.descripcion));
  r->set(p::TIPO, Variant(a.tipo));
  r->set(p::Importe, Variant(a.importe));
  r->set(p::Diario, Variant(a.diario));
  r->set(p::Referencia, Variant(a.referencia));
  r->set(p::Punteo, Variant(punteo));
  r->set(p::Canal, Variant(a.canal));
  r->set(p::NOTAS, Variant(a.notas));
  r->set(p::ArchivoImagen, Variant(a.archivo_imagen));
  return append(s, ResultSet::Apuntes, r);
}

namespace {

// The fields both VAT adders fill alike; the invoice date, the prorata and
// the extended invoice number as each adder makes them.
RecordRef iva_record(const IvaArgs& a, const std::string& fecha_factura, std::uint8_t prorata,
                     const std::string& factura_extendida) {
  namespace p = rec::iva;
  RecordRef r = make_record(RecordClass::IVA);
  r->set(p::CuentaClienteProveedor, Variant(a.cuenta_cliente_proveedor));
  r->set(p::CuentaIVA, Variant(a.cuenta_iva));
  r->set(p::Factura, Variant(a.factura));
  r->set(p::FechaFactura, Variant(fecha_factura));
  r->set(p::TipoIva, Variant(a.tipo_iva));
  r->set(p::SRTC, Variant(a.srtc));
  r->set(p::Base, Variant(a.base));
  r->set(p::TOTAL, Variant(a.total));
  r->set(p::Prorata, Variant(prorata));
  r->set(p::titulo, Variant(a.titulo));
  r->set(p::nif, Variant(a.nif));
  r->set(p::NumeroOrden, Variant(a.numero_orden));
  r->set(p::CLAVEOPERACION, Variant(a.clave_operacion));
  r->set(p::Referencia, Variant(a.referencia));
  r->set(p::SerieFacturas, Variant(a.serie_facturas));
  r->set(p::PorcRetencion, Variant(a.porc_retencion));
  r->set(p::RegimenEspecial, Variant(a.regimen_especial));
  r->set(p::SII_Codigo, Variant(recortar(a.codigo_sii)));
  r->set(p::SII_DescripcionDocumento, Variant(recortar(a.descripcion_sii)));
  r->set(p::SII_Id, Variant(recortar(a.id_sii)));
  r->set(p::SII_FacturaExtendida, Variant(factura_extendida));
  r->set(p::SII_FacturaRectificativa_DUA, Variant(recortar(a.rectificativa_dua)));
  r->set(p::SII_PeriodoPresentacion, Variant(recortar(a.periodo_presentacion)));
  return r;
}

}  // namespace

RecordRef anadir_iva(LinkState& s, const IvaArgs& a) {
  double prorata = 0.0;
  // A prorata text with no leading number counts as 0.
  if (!leading_number(a.prorata, prorata)) prorata = 0.0;
  const std::uint8_t prorata_byte = Variant(prorata).to_byte();  // 6 above 255
  set_asiento_en_curso(s, true);
  const std::string extendida = recortar(a.factura_60);
  // Unlike the read-back twin, the date is normalised here, and a blank factura_60 falls back to
  // the invoice number.
  RecordRef r = iva_record(a, fecha_dd_mm_yy(a.fecha_factura), prorata_byte, extendida.empty() ? a.factura : extendida);
  // A new line starts with no prorata quota and no net amount; anadir_iva_leido copies the stored
  // values instead.
  r->set(rec::iva::CuotaProrrata, Variant(0.0));
  r->set(rec::iva::Liquido, Variant(0.0));
  return append(s, ResultSet::Iva, r);
}

RecordRef anadir_iva_leido(LinkState& s, const IvaLeido& a) {
  set_asiento_en_curso(s, true);
  namespace p = rec::iva;
  // The stored prorata byte and date go in unconverted, and a blank factura_60 stays blank.
  RecordRef r = iva_record(a, a.fecha_factura, a.prorata_leida, recortar(a.factura_60));
  r->set(p::FechaCobro, Variant(a.fecha_cobro));
  r->set(p::MedioCobro, Variant(a.medio_cobro));
  r->set(p::DescripcionMedioCobro, Variant(a.descripcion_medio_cobro));
  r->set(p::CuotaProrrata, Variant(a.cuota_prorrata));
  r->set(p::Liquido, Variant(a.liquido));
  return append(s, ResultSet::Iva, r);
}

RecordRef anadir_cartera(LinkState& s, const CarteraArgs& a) {
  set_asiento_en_curso(s, true);
  namespace p = rec::cartera;
  RecordRef r = make_record(RecordClass::Cartera);
  r->set(p::FechaVencimiento, Variant(a.fecha_vencimiento));
  r->set(p::Cuenta, Variant(a.cuenta));
  r->set(p::cartera, Variant(a.cartera));
  r->set(p::NOTAS, Variant(a.notas));
  r->set(p::Importe, Variant(a.importe));
  r->set(p::Fecha, Variant(a.fecha_apunte));
  r->set(p::Marca, Variant(a.marca));
  return append(s, ResultSet::Cartera, r);
}

RecordRef anadir_analitica(LinkState& s, const AnaliticaArgs& a) {
  namespace p = rec::analitica;
  // Only these four fields are set; the rest stay as make_record leaves them.
  RecordRef r = make_record(RecordClass::Analitica);
  r->set(p::CuentaContable, Variant(a.cuenta_contable));
  r->set(p::CuentaAnalitica, Variant(a.cuenta_analitica));
  r->set(p::Descripcion, Variant(a.descripcion));
  r->set(p::Importe, Variant(a.importe));
  return append(s, ResultSet::Analitica, r);
}

}  // namespace brivane
