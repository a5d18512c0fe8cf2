// Posting, VAT lines: one "IVA01" record per IVAClass, with its order
// number, counterpart, type, amounts and long SII texts.
#ifndef BRIVANE_WEB_ONLY

#include <memory>
#include <optional>
#include <string>

#include "link/record_classes.h"
#include "companies/dates.h"
#include "entries/posting_run.h"
#include "platform/cp1252.h"
#include "store/company_tables.h"
#include "store/record_file.h"
#include "store/rounding.h"
#include "store/table_reader.h"
#include "vat/vat_types.h"
#include "link/store_failures.h"

namespace brivane::posting {
namespace {

namespace I = rec::iva;
constexpr int kV = tabla::kIva;
// Four zero bytes written into memo fields 34 and 37 before the record is added. Those fields get
// their real texts afterwards, through a TableReader, and only when one of the two texts is
// non-empty.
const char kMemoVacio[] = {'\0', '\0', '\0', '\0'};

// The previous line's invoice and series, and the order number they drew.
struct Orden {
  // One Orden lives for a whole grabar_ivas call. So consecutive lines with the same Factura and
  // SRTC, as the client sent them, share one drawn order number.
  std::string factura, srtc, numero;
};

struct Tipo {
  std::string codigo;
  float cuota = 0.0f;
  float recargo = 0.0f;
};

// The line's type: number 0 exempt ("00"); above 0 its record of the types
// file; below 0, or a number without a record, a type that does not exist
// (50011 pending), written with the exempt fields.
Tipo tipo_de_linea(PostingRun& run, const std::string& tipo_iva) {
  const VatLineType t = resolve_vat_line_type(tipo_iva);
  Tipo out{"00", 0.0f, 0.0f};
  if (t.number == 0) return out;
  if (t.number > 0) {
    if (std::optional<VatTypeRecord> r = read_vat_type(t.number)) {
      out.codigo = t.code;
      out.cuota = r->quota;
      out.recargo = r->surcharge;
      return out;
    }
  }
  // Reached for a negative number, or a positive one with no types record. The error is only
  // recorded on the run, so the line is still written with code "00" and zero rates.
  run.pendiente_error(Err::TipoIvaNoExiste, tipo_iva);
  return out;
}

// Fields 2 and 3: the counterpart's name and tax number from "DATOS", else
// the account's title from the chart; the client's texts win.
void contrapartida(const RecordObject& v) {
  const std::string& titulo = v.text(I::titulo);
  const std::string& nif = v.text(I::nif);
  // The lookup runs when either text is missing, and any text the client gave then overwrites its
  // field. A name with no tax number keeps the name and takes the tax number from DATOS, or empty
  // when the account is only in the chart.
  if (titulo.empty() || nif.empty()) {
    const std::string cuenta = utf8_to_cp1252(v.text(I::CuentaClienteProveedor));
    const int kD = tabla::kDatos, kP = tabla::kPlan;
    if (std::int32_t r = buscar(kD, 1, en_ancho(kD, 1, cuenta)); r != 0) {
      raise_if_failed(LeerRegistro(TableNo{kD}, RecordNo{r}));
      poner_bytes(kV, 2, slot(kD, 2));
      poner_bytes(kV, 3, slot(kD, 3));
    } else if (std::int32_t p = buscar(kP, 1, en_ancho(kP, 1, cuenta)); p != 0) {
      raise_if_failed(LeerRegistro(TableNo{kP}, RecordNo{p}));
      poner_bytes(kV, 2, *value_or_raise(Campo(TableNo{kP}, FieldNo{2})));
      poner_bytes(kV, 3, "");
    } else {
      poner_bytes(kV, 2, "");
      poner_bytes(kV, 3, "");
    }
  }
  if (!titulo.empty()) poner_texto(kV, 2, titulo);
  if (!nif.empty()) poner_texto(kV, 3, nif);
}

void grabar_iva(PostingRun& run, RecordObject& v, Orden& orden, int linea) {
  LinkState& s = run.s;
  // The order number first: drawing it reads the VAT book's slots.
  const std::string& factura = v.text(I::Factura);
  const std::string& srtc = v.text(I::SRTC);
  std::string numero_orden = v.text(I::NumeroOrden);
  if (numero_orden.empty()) {
    // A number is drawn only when the invoice or the series differs from the line that last drew
    // one. A line with its own NumeroOrden neither draws a number nor updates orden.
    if (factura != orden.factura || srtc != orden.srtc) {
      raise_if_failed(SiguienteRegistroIva(en_ancho(kV, 10, utf8_to_cp1252(srtc)), orden.numero));
      orden.factura = factura;
      orden.srtc = srtc;
    }
    numero_orden = orden.numero;
  }

  // Cleared only after the order number is drawn, so this record's fields start empty.
  limpiar_slots(kV);
  poner_bytes(kV, 21, s.fecha_trabajo);
  poner_texto(kV, 8, s.numero_trabajo);
  poner_texto(kV, 1, v.text(I::CuentaClienteProveedor));
  contrapartida(v);
  poner_texto(kV, 5, factura);
  const Tipo tipo = tipo_de_linea(run, v.text(I::TipoIva));

  // Amounts.
  const double q = tipo.cuota, r = tipo.recargo;
  const double base_dada = v.at(I::Base).to_double();
  const double total_dado = v.at(I::TOTAL).to_double();
  double base = base_dada, cuota = 0, recargo = 0, total = 0;
  // Base given: cuota and recargo come from the base, then the total follows the client's.
  // Example: base 100 at 21% with no surcharge gives cuota 21 and total 121. A given total of
  // 121.5 differs by 0.5, beyond ±0.02, so CalculoIva is recorded, cuota becomes 21.5 and total
  // becomes 121.5.
  if (base_dada != 0) {
    cuota = redondear(q * base_dada * 0.01);
    recargo = redondear(r * base_dada * 0.01);
    total = base_dada + cuota + recargo;
    // A gap within ±0.02 still moves into cuota, only without the error.
    if (total_dado != 0 && total != total_dado) {
      const double diferencia = total - total_dado;
      if (diferencia < -0.02 || diferencia > 0.02) run.pendiente_error(Err::CalculoIva);
      cuota = total_dado - (base_dada + recargo);
      total = total_dado;
    }
  } else {
    // Base zero: the base is derived from the total. Example: total 121 at 21% gives a base that
    // rounds to 100, cuota 21 and recargo 0. Any rounding gap goes into cuota so the three parts
    // add up to the total.
    const float tasa = tipo.cuota + tipo.recargo;
    base = redondear(total_dado / (static_cast<double>(tasa) * 0.01 + 1));
    cuota = redondear(q * base * 0.01);
    recargo = redondear(r * base * 0.01);
    if (base + cuota + recargo != total_dado) cuota = total_dado - base - recargo;
    total = total_dado;
  }
  poner_numero(kV, 6, base);
  poner_numero(kV, 15, total);

  const std::uint8_t prorata = v.at(I::Prorata).to_byte();
  poner_bytes(kV, 16, prorata == 0 ? std::string() : std::to_string(prorata));
  poner_numero(kV, 17, cuota);
  poner_numero(kV, 18, recargo);
  poner_bytes(kV, 7, tipo.codigo);
  poner_texto(kV, 9, v.at(I::CuentaIVA).to_text());
  poner_texto(kV, 10, srtc);
  poner_bytes(kV, 11, convertir_fecha(v.text(I::FechaFactura)));
  poner_texto(kV, 12, numero_orden);
  poner_numero(kV, 13, q, kSingleDigits);
  poner_numero(kV, 14, r, kSingleDigits);
  poner_texto(kV, 25, v.text(I::CLAVEOPERACION));
  poner_texto(kV, 22, v.text(I::Referencia));
  // The share of cuota outside the prorata. Example: cuota 21 with prorata 80 gives 21 - 16.8 =
  // 4.2. It is also stored back on the line object.
  const double cuota_prorrata = prorata != 0 ? cuota - cuota * prorata * 0.01 : 0.0;
  v.set(I::CuotaProrrata, Variant(cuota_prorrata));
  poner_numero(kV, 23, cuota_prorrata);

  poner_texto(kV, 24, v.text(I::SerieFacturas));
  poner_bytes(kV, 26, "");
  poner_bytes(kV, 27, "");
  poner_bytes(kV, 28, "");
  const double retencion = v.at(I::PorcRetencion).to_double();
  poner_numero(kV, 29, retencion, kSingleDigits);
  poner_texto(kV, 33, sin_blancos(v.text(I::SII_Codigo)));
  poner_bytes(kV, 34, std::string_view(kMemoVacio, 4));
  poner_texto(kV, 35, sin_blancos(v.text(I::SII_Id)));
  const std::string extendida = sin_blancos(v.text(I::SII_FacturaExtendida));
  poner_texto(kV, 36, extendida.empty() ? sin_blancos(factura) : extendida);
  poner_bytes(kV, 37, std::string_view(kMemoVacio, 4));
  const std::string periodo = sin_blancos(v.text(I::SII_PeriodoPresentacion));
  // A period whose leading_value is 0 falls back to characters 3 and 4 of the working date. It is
  // empty when that date has fewer than four characters.
  poner_texto(kV, 38, leading_value(periodo) != 0
                          ? periodo
                          : (s.fecha_trabajo.size() >= 4 ? s.fecha_trabajo.substr(2, 2) : std::string()));
  const std::string& regimen = v.text(I::RegimenEspecial);
  poner_texto(kV, 30, regimen);

  // Net amount. With a retention and no net amount from the client, it is
  // computed; without a special regime on the line's base as posted (the
  // derived one when the base was derived from the total).
  double liquido = total;
  // Without retention the net amount is the total. With retention and a client net that rounds to
  // zero, it is derived. Example: total 121, base 100 and 15% give 121 - 15 = 106 without a
  // special regime, and 121 - 18.15 = 102.85 with one.
  if (retencion != 0) {
    liquido = v.at(I::Liquido).to_double();
    if (redondear(liquido) == 0) {
      liquido = !sin_blancos(regimen).empty() ? total - total * retencion * 0.01
                                              : total - retencion * redondear(base) * 0.01;
    }
  }
  v.set(I::Liquido, Variant(liquido));
  poner_numero(kV, 31, liquido);

  const std::int32_t registro = run.alta(
      TableNo{kV}, "la línea de IVA " + std::to_string(linea) + " (factura " + sin_blancos(factura) + ")");
  // alta returns 0 when the record was not added; the memo texts are then not written.
  if (registro == 0) return;

  const std::string descripcion = sin_blancos(v.text(I::SII_DescripcionDocumento));
  const std::string rectificativa = sin_blancos(v.text(I::SII_FacturaRectificativa_DUA));
  // The long texts go into the stored record through a separate reader of the company's IVA01
  // file, positioned on the number alta returned. The edit happens only if that positioning
  // reached a record.
  if (!descripcion.empty() || !rectificativa.empty()) {
    TableReader lector;
    raise_if_failed(lector.Open(run.s.company_place().data_file("IVA01")));
    raise_if_failed(lector.GoToRecord(registro));
    if (value_or_raise(lector.RecordNumber()) > 0) {
      raise_if_failed(lector.Edit());
      raise_if_failed(lector.SetField(34, 0, Variant(descripcion)));
      raise_if_failed(lector.SetField(37, 0, Variant(rectificativa)));
      raise_if_failed(lector.Update());
    }
    raise_if_failed(lector.Close());
  }
}

}  // namespace

// Items are 1-based. An item that is not a RecordObject raises TypeMismatch naming "iva" and its
// position, after all earlier lines have already been written.
void grabar_ivas(PostingRun& run) {
  Collection& lineas = run.s.collection(ResultSet::Iva);
  Orden orden;
  for (std::int32_t i = 1; i <= lineas.count(); ++i) {
    auto v = std::dynamic_pointer_cast<RecordObject>(lineas.item(i).to_object());
    if (!v) raise_platform(PlatformError::TypeMismatch, "iva " + std::to_string(i));
    grabar_iva(run, *v, orden, static_cast<int>(i));
  }
}

}  // namespace brivane::posting

#endif  // BRIVANE_WEB_ONLY
