/*
 * Reads an invoice's lines from the company's iva01 table and sums them into a FacturaCaja for the
 * cash-basis code. leer_linea copies each row's fields and marks it as a settlement line when
 * field 26 holds a date. reunir keeps only lines whose field 11 date matches the invoice date,
 * adding invoice lines to the totals and settlement lines' net amounts to what is paid.
 * leer_factura_caja falls back to the previous fiscal year's book when the current one holds no
 * invoice line of that date. total_pendiente and facturas_pendientes build on the same reading.
 * Amounts are kept as integer ten-thousandths so their sums are exact.
 */
#include "portfolio/cash_basis_book.h"

#ifndef BRIVANE_WEB_ONLY

#include <cctype>
#include <cmath>
#include <optional>
#include <tuple>

#include "companies/company_open.h"
#include "link/errors.h"
#include "link/store_failures.h"
#include "platform/blanks.h"
#include "platform/file.h"
#include "platform/file_paths.h"
#include "store/filter_dates.h"
#include "store/rounding.h"
#include "store/table_reader.h"

namespace brivane {
namespace {

// Fields are numbered from 1; campos is sized kCampos + 1, and index 0 stays empty.
constexpr int kCampos = 38;

// The date key of a stored or client date (0: none, -1: not a date).
std::int32_t clave_fecha(std::string_view t) { return date_sort_key(trim_spaces(t)); }

LineaLibroIva leer_linea(TableReader& r) {
  LineaLibroIva l;
  l.campos.resize(kCampos + 1);
  for (int k = 1; k <= kCampos; ++k) {
    // The two long texts (34, 37) are not part of a line's copy.
    if (k == 34 || k == 37) continue;
    l.campos[static_cast<std::size_t>(k)] = value_or_raise(r.GetField(k));
  }
  // A settlement line is told apart from an invoice line only by a date in field 26, which
  // liquidar always writes.
  l.liquidacion = clave_fecha(l.campos[26].to_text()) > 0;
  // Fields 6, 17, 15 and 31 hold base, VAT, total and net, rounded before conversion.
  l.base = diezmilesimas(redondear(l.numero(6)));
  l.cuota = diezmilesimas(redondear(l.numero(17)));
  l.total = diezmilesimas(redondear(l.numero(15)));
  l.liquido = diezmilesimas(redondear(l.numero(31)));
  return l;
}

// Every line of one book that passes `filtro`, in book order.
std::vector<LineaLibroIva> lineas_filtradas(const std::string& libro, const std::string& filtro) {
  std::vector<LineaLibroIva> out;
  TableReader r;
  try {
    raise_if_failed(r.Open(libro));
    raise_if_failed(r.SetFilter(filtro));
    raise_if_failed(r.MoveFirst());
    while (!value_or_raise(r.AtEnd())) {
      out.push_back(leer_linea(r));
      raise_if_failed(r.MoveNext());
    }
  } catch (...) {
    // Closed before rethrowing, so a failed read does not leave the table open.
    raise_if_failed(r.Close());
    throw;
  }
  raise_if_failed(r.Close());
  return out;
}

// Every line of account + invoice number in one book, in book order.
std::vector<LineaLibroIva> lineas_del_libro(const std::string& libro, std::string_view cuenta,
                                            std::string_view factura) {
  return lineas_filtradas(libro, "CLIENTE/PROVEEDOR = " + std::string(cuenta) +
                                     " and factura No. =" + std::string(factura));
}

// The previous fiscal year's VAT book, when "Empresa Anterior" names a
// descriptor that can be read.
std::optional<std::string> libro_anterior(const LinkState& s) {
  const std::string descriptor = empresa_anio_anterior_local(s);
  if (trim_spaces(descriptor).empty()) return std::nullopt;
  std::string path(trim_spaces(descriptor));
  std::string upper = path;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The ".BVT" extension is appended unless the name already ends with it in any letter case.
  if (upper.size() < 4 || upper.substr(upper.size() - 4) != ".BVT") path += ".BVT";
  File f;
  if (f.open(path, File::Mode::ReadOnly) != 0) return std::nullopt;
  char code[2] = {0, 0};
  // The descriptor's first two bytes are taken as the company code; a file shorter than that
  // yields no book.
  const std::size_t n = f.read_at(0, code, 2);
  f.close();
  if (n < 2) return std::nullopt;
  std::size_t cut = path.size();
  while (cut > 0 && !is_separator(path[cut - 1])) --cut;
  const std::string folder = path.substr(0, cut);
  return CompanyPlace{.folder = folder, .code = std::string(code, 2)}.data_file("iva01");
}

// Fills `f` from `lineas` (the lines of one or both books).
void reunir(FacturaCaja& f, const std::vector<LineaLibroIva>& lineas, std::int32_t fecha) {
  for (const LineaLibroIva& l : lineas) {
    // Lines of another invoice with the same account and number but a different date are skipped.
    if (clave_fecha(l.campos[11].to_text()) != fecha) continue;
    if (l.liquidacion) {
      // What has been paid is the sum of the settlement lines' net amounts, not their totals.
      f.pagado += l.liquido;
      f.liquidaciones.push_back(l);
      continue;
    }
    f.total += l.total;
    f.base += l.base;
    f.liquido += l.liquido;
    // The letter comes from the first invoice line; a later nonzero withholding in field 29
    // replaces an earlier one.
    if (f.letra.empty()) f.letra = l.texto(10);
    if (redondear(l.numero(29)) != 0) f.retencion = l.numero(29);
    f.facturadas.push_back(l);
  }
}

}  // namespace

// Rounded to the nearest ten-thousandth, so 12.34 becomes 123400.
Diezmilesimas diezmilesimas(double v) { return std::llround(v * 10000.0); }
double importe_de(Diezmilesimas v) { return static_cast<double>(v) / 10000.0; }

std::string LineaLibroIva::texto(int campo) const {
  return std::string(trim_spaces(campos[static_cast<std::size_t>(campo)].to_text()));
}

double LineaLibroIva::numero(int campo) const {
  const Variant& v = campos[static_cast<std::size_t>(campo)];
  double d = 0;
  // Text gives its leading number, or 0 when it does not start with one; an empty value gives 0.
  if (const std::string* t = v.text_if()) return leading_number(*t, d) ? d : 0;
  return v.is_empty() ? 0 : v.to_double();
}

Diezmilesimas FacturaCaja::importe_a_pagar() const {
  // The net amount counts only when there is withholding and a nonzero net; otherwise it is the
  // total.
  if (retencion != 0 && liquido != 0) return liquido;
  return total;
}

std::map<std::string, Restante> FacturaCaja::restante_por_tipo() const {
  std::map<std::string, Restante> out;
  auto add = [&](const LineaLibroIva& l, int sign) {
    // Keyed by the trimmed field 7, the key importes_de uses to group lines.
    Restante& r = out[l.texto(7)];
    r.base += sign * l.base;
    r.cuota += sign * l.cuota;
    r.total += sign * l.total;
    r.liquido += sign * l.liquido;
  };
  for (const LineaLibroIva& l : facturadas) add(l, 1);
  for (const LineaLibroIva& l : liquidaciones) add(l, -1);
  return out;
}

FacturaCaja leer_factura_caja(const LinkState& s, std::string_view cuenta,
                              std::string_view factura, std::string_view fecha_factura) {
  const std::string a(trim_spaces(cuenta));
  const std::string fac(trim_spaces(factura));
  std::vector<LineaLibroIva> lineas = lineas_del_libro(s.company_place().data_file("iva01"), a, fac);

  // The invoice's date: the client's, or the first invoice line's of the
  // current book, else of the previous year's.
  std::int32_t fecha = clave_fecha(fecha_factura);
  auto primera_fecha = [](const std::vector<LineaLibroIva>& ls) -> std::int32_t {
    for (const LineaLibroIva& l : ls) {
      if (!l.liquidacion) return clave_fecha(l.campos[11].to_text());
    }
    return 0;
  };
  auto tiene_factura = [&](const std::vector<LineaLibroIva>& ls, std::int32_t d) {
    for (const LineaLibroIva& l : ls) {
      if (!l.liquidacion && clave_fecha(l.campos[11].to_text()) == d) return true;
    }
    return false;
  };

  const bool sin_fecha = trim_spaces(fecha_factura).empty();
  // Without a client date, a current book holding only settlement lines gives 0 here, and
  // tiene_factura then fails.
  if (sin_fecha) fecha = primera_fecha(lineas);
  if (!tiene_factura(lineas, fecha)) {
    if (const std::optional<std::string> anterior = libro_anterior(s)) {
      std::vector<LineaLibroIva> previas = lineas_del_libro(*anterior, a, fac);
      if (sin_fecha) fecha = primera_fecha(previas);
      // The previous year's lines first: the invoice, then its payments.
      previas.insert(previas.end(), lineas.begin(), lineas.end());
      lineas = std::move(previas);
    }
  }

  FacturaCaja f;
  reunir(f, lineas, fecha);
  // The stored date of the first invoice line replaces whatever form the client gave.
  if (f.encontrada()) f.fecha_factura = f.facturadas.front().texto(11);
  return f;
}

double total_pendiente(const LinkState& s, std::string_view cuenta, std::string_view factura,
                       std::string_view fecha_factura) {
  const FacturaCaja f = leer_factura_caja(s, cuenta, factura, fecha_factura);
  if (!f.encontrada()) {
    raise_error(Err::FacturaNoExisteClienteProveedor, std::string(factura),
                std::string(cuenta));
  }
  return importe_de(f.pendiente());
}

std::vector<FacturaPendiente> facturas_pendientes(const LinkState& s, std::string_view cuenta) {
  const std::string a(trim_spaces(cuenta));
  // An empty account means an empty filter, which takes every line of the book.
  const std::vector<LineaLibroIva> lineas = lineas_filtradas(
      s.company_place().data_file("iva01"), a.empty() ? "" : "CLIENTE/PROVEEDOR = " + a);
  // Lines by invoice (account, number, date), invoices in order of first line.
  struct Grupo {
    std::string cuenta, factura;
    std::int32_t fecha;
    std::vector<LineaLibroIva> lineas;
  };
  std::vector<Grupo> grupos;
  std::map<std::tuple<std::string, std::string, std::int32_t>, std::size_t> indice;
  for (const LineaLibroIva& l : lineas) {
    // Settlement lines copy fields 1, 5 and 11 from their invoice line, so they fall into the same
    // group.
    const auto key = std::make_tuple(l.texto(1), l.texto(5), clave_fecha(l.campos[11].to_text()));
    auto [it, nuevo] = indice.emplace(key, grupos.size());
    if (nuevo) grupos.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), {}});
    grupos[it->second].lineas.push_back(l);
  }
  std::vector<FacturaPendiente> out;
  for (const Grupo& g : grupos) {
    FacturaCaja f;
    reunir(f, g.lineas, g.fecha);
    // Groups are listed whether or not anything is still pending; only groups with no invoice line
    // are dropped.
    if (!f.encontrada()) continue;  // settlement lines of another year's invoice
    out.push_back({.cuenta = g.cuenta,
                   .factura = g.factura,
                   .fecha_factura = f.facturadas.front().texto(11),
                   .importe = importe_de(f.importe_a_pagar()),
                   .pendiente = importe_de(f.pendiente())});
  }
  return out;
}

}  // namespace brivane

#endif  // BRIVANE_WEB_ONLY
