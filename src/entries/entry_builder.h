// The entry builder: the lines of a journal entry as a client assembles
// them on the link object, one add call per line, before it posts them.
//
// Four of the link object's result collections hold the lines, in the order
// they were added: entry lines (ApunteClass), VAT-book lines (IVAClass),
// portfolio items (CarteraClass) and analytic lines (AnaliticaClass).
// Nothing is checked here; every check happens when the entry is posted.
//
// Invariants:
// - Every value is converted before anything changes: an add that fails
//   (13 Type mismatch, 6 Overflow) leaves the flag and all collections as
//   they were.
// - anadir_apunte, anadir_iva and anadir_cartera set asiento_en_curso to
//   true through set_asiento_en_curso(), so the first line of a new entry
//   empties the builder first. anadir_analitica leaves the flag alone: an
//   analytic line added while no entry is in progress is discarded by the
//   next line of another kind.
// - Each add returns the record it appended: the very object that sits in
//   the collection, so changes made to it reach the posted line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "link/link_state.h"
#include "link/record_classes.h"
#include "platform/variant.h"

namespace brivane {

struct ApunteArgs {
  std::string cuenta;
  std::string descripcion;
  std::uint8_t tipo = 0;
  double importe = 0.0;
  std::string diario;
  Variant punteo = Variant(std::int16_t{0});  // converted to a byte
  std::string canal = "000";
  std::string referencia;
  std::string notas;
  std::string archivo_imagen;
};

struct IvaArgs {
  std::string cuenta_cliente_proveedor;
  std::string cuenta_iva;
  std::string factura;
  std::string fecha_factura;  // stored as dd/mm/yy (fecha_dd_mm_yy)
  std::string tipo_iva;
  std::string srtc;
  double base = 0.0;
  double total = 0.0;
  std::string prorata = "0";  // its leading number, rounded to a byte
  std::string titulo;
  std::string nif;
  std::string numero_orden;
  std::string clave_operacion;
  std::string referencia;
  std::string serie_facturas;
  float porc_retencion = 0.0f;
  std::string regimen_especial;
  // The SII texts are stored trimmed of blanks.
  std::string codigo_sii = "0000";
  std::string descripcion_sii;
  std::string id_sii;
  std::string factura_60;  // blank: Factura is stored instead
  std::string rectificativa_dua;
  std::string periodo_presentacion = "00";
};

struct CarteraArgs {
  std::string fecha_vencimiento;
  std::string cuenta;
  std::string cartera;
  std::string notas;
  double importe = 0.0;
  std::string fecha_apunte;
  std::string marca;
};

struct AnaliticaArgs {
  std::string cuenta_contable;
  std::string cuenta_analitica;
  std::string descripcion;
  double importe = 0.0;
  // The side, journal, tick and channel are taken at posting time from the
  // accounting line of the same account, so they are not kept here.
};

// A VAT-book record read back (AñadirIvaLeido): every property of the
// line as stored, with the values posting computed.
struct IvaLeido : IvaArgs {
  std::uint8_t prorata_leida = 0;
  std::string fecha_cobro;
  std::string medio_cobro;
  std::string descripcion_medio_cobro;
  double cuota_prorrata = 0.0;
  double liquido = 0.0;
};

RecordRef anadir_apunte(LinkState& s, const ApunteArgs& a);
// The reading twin of anadir_iva: FechaFactura as given, the SII texts
// trimmed, no default for SII_FacturaExtendida.
RecordRef anadir_iva_leido(LinkState& s, const IvaLeido& a);
RecordRef anadir_iva(LinkState& s, const IvaArgs& a);
RecordRef anadir_cartera(LinkState& s, const CarteraArgs& a);
RecordRef anadir_analitica(LinkState& s, const AnaliticaArgs& a);

// An invoice date as the VAT book keeps it. A text that reads as a date in
// day/month/year order (one or two digit day and month, two or four digit
// year, separated by "/", "-" or "."; two-digit years 00-29 are 2000-2029,
// 30-99 1930-1999) gives "dd/mm/yy"; any other text is kept as written, so
// that posting can report it.
std::string fecha_dd_mm_yy(std::string_view texto);

// The text without leading and trailing spaces.
std::string recortar(std::string_view texto);

}  // namespace brivane
