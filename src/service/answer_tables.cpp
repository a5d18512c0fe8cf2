// Table requests: "BUSCAR", "UPDATE", "FILTERUPDATE", "FILTERBORRAR" and
// "BORRARCUENTA", each turned back into the link object's member whose web
// road sent it, run on the local road, and its results written as the
// client's web road decodes them.
//
// The filter of a request is read term by term (terms joined by " AND ";
// "NAME=value", "NAME>=value", "NAME LIKE *text*", "ABS(IMPORTE)= n" ...).
// Which member a search belongs to follows from its table and terms:
//
//   ARCHIVO          terms                               member
//   1, 6, 8, 9       CUENTA, NIVEL, TITULO [CUENTA>=/<=]  LeerPlan (table 1, no range) / LeerPlanEx
//   2, 10, EXTRA     CUENTA [FECHA=> FECHA<=]             LeerExtracto (EXTRA: LeerExtractoEx's table 2)
//   EXTRA            REFERENCIA= or nothing               ExisteReferencia
//   (empty)          REFERENCIA LIKE / DESCRIPCION LIKE   BuscarReferencia / BuscarDescripcion
//                    / ABS(IMPORTE)=                      / BuscarImporte
//   DATOS            CUENTA = / NOMBRE LIKE               LeerDatos
//   EFECT            the portfolio criteria               LeerCartera (FILTERUPDATE: MarcarCartera,
//                                                         FILTERBORRAR: AnularCartera)
//   IVA01            FACTURA No.=                         ExisteIva
//
// Replies of a search: a header line of field numbers, then one line per
// result, cells separated by TAB, lines by CR LF. A request the table does
// not explain (a term no member takes) is refused, never guessed at.
#include <map>

#include "link/record_classes.h"
#include "platform/collection.h"
#include "service/answers.h"
#include "service/request_document.h"
#include "service/service_errors.h"

namespace brivane::service {
namespace {

struct Term {
  std::string name;  // capitals as sent, blanks trimmed
  std::string op;    // "=", ">=", "<=", "=>", "=<", "LIKE"
  std::string value;
};

// Only spaces are trimmed, not tabs; a piece made only of spaces becomes empty.
std::string trim(std::string_view t) {
  const std::size_t a = t.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  const std::size_t b = t.find_last_not_of(' ');
  return std::string(t.substr(a, b - a + 1));
}

// Splits one filter term into name, operator and value. " LIKE " is looked for first, so a LIKE
// pattern may contain "<", ">" or "=". Otherwise the operator is the first of those characters
// plus one more if it follows. "FECHA=>x" gives "=>", and "ABS(IMPORTE)= 5" gives name
// "ABS(IMPORTE)", "=" and "5". Blanks inside a name, as in "FECHA VENCIMIENTO", are kept.
Term read_term(std::string_view text) {
  if (const std::size_t like = text.find(" LIKE "); like != std::string_view::npos)
    return {trim(text.substr(0, like)), "LIKE", trim(text.substr(like + 6))};
  const std::size_t at = text.find_first_of("<>=");
  if (at == std::string_view::npos) refuse("término de filtro sin operador: " + std::string(text));
  std::size_t end = at + 1;
  if (end < text.size() && (text[end] == '<' || text[end] == '>' || text[end] == '=')) ++end;
  return {trim(text.substr(0, at)), std::string(text.substr(at, end - at)), trim(text.substr(end))};
}

class Filter {
 public:
  // Splits the filter at each " AND " and skips blank pieces, so an empty filter has no terms. The
  // step of 5 is the length of " AND ".
  explicit Filter(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find(" AND ", start);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view piece = text.substr(start, end - start);
      if (!trim(piece).empty()) terms_.push_back(read_term(piece));
      start = end == text.size() ? end : end + 5;
    }
  }
  // The value of term `name` `op`, taken (each term is taken once).
  std::optional<std::string> take(std::string_view name, std::string_view op) {
    // A taken term is marked by clearing its name. A duplicate term is therefore matched once and
    // the copy stays untaken, so all_taken later refuses it.
    for (Term& t : terms_) {
      if (!t.name.empty() && t.name == name && t.op == op) {
        t.name.clear();
        return t.value;
      }
    }
    return std::nullopt;
  }
  std::string take_or_empty(std::string_view name, std::string_view op) {
    return take(name, op).value_or("");
  }
  // Refuses the terms no member took.
  void all_taken() const {
    // The first term no member took refuses the whole request, so no member runs with part of a
    // filter ignored.
    for (const Term& t : terms_)
      if (!t.name.empty()) refuse("término de filtro no admitido: " + t.name + t.op + t.value);
  }

 private:
  std::vector<Term> terms_;
};

// "*text*" -> "text": what a LIKE term searches for anywhere.
std::string like_text(const std::string& pattern) {
  // Only one leading and one trailing "*" are removed, so "*abc*" gives "abc", "abc" stays "abc"
  // and "*" gives "".
  std::string t = pattern;
  if (!t.empty() && t.front() == '*') t.erase(0, 1);
  if (!t.empty() && t.back() == '*') t.pop_back();
  return t;
}

const RecordObject& record_at(const Collection& c, std::int32_t i) {
  return static_cast<const RecordObject&>(*c.item(i).to_object());
}

// Refuses the request when a member's result is not a collection instead of writing an empty
// reply.
const Collection& collection_of(const Variant& v) {
  const ObjectRef o = v.to_object();
  const auto* c = dynamic_cast<const Collection*>(o.get());
  if (c == nullptr) refuse("resultado sin lista");
  return *c;
}

// Every line, even one with no cells, ends in CR LF.
std::string join_line(const std::vector<std::string>& cells) {
  std::string out;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += '\t';
    out += cells[i];
  }
  return out + "\r\n";
}

// The chart results: fields 1, 2, 3, then field 12 and the fourteen
// periods after it, field 13 and its fourteen.
std::string plan_reply(LinkState& s) {
  // The header has 33 cells: 1, 2, 3, then 12 and 14 zeros, then 13 and 14 zeros, which matches
  // the 3 + 15 + 15 cells of each account line.
  std::vector<std::string> header = {"1", "2", "3", "12"};
  for (int k = 0; k < 14; ++k) header.push_back("0");
  header.push_back("13");
  for (int k = 0; k < 14; ++k) header.push_back("0");
  std::string out = join_line(header);
  const Collection& plan = s.collection(ResultSet::Plan);
  namespace P = rec::plan;
  for (std::int32_t i = 1; i <= plan.count(); ++i) {
    const RecordObject& p = record_at(plan, i);
    std::vector<std::string> cells = {p.text(P::Cuenta), p.text(P::titulo), p.text(P::Nivel)};
    for (const std::size_t column : {P::coldebe, P::colhaber}) {
      const ObjectRef o = p.at(column).to_object();
      const auto* periods = dynamic_cast<const Collection*>(o.get());
      // Each of the 15 period cells is field 0 of the period record. A missing period collection,
      // or one with fewer than 15 items, is padded with 0, so 12 periods leave cells 13 to 15 of
      // that group at 0.
      for (std::int32_t m = 1; m <= 15; ++m) {
        const bool have = periods != nullptr && m <= periods->count();
        cells.push_back(reply_number(have ? record_at(*periods, m).at(0).to_double() : 0.0));
      }
    }
    out += join_line(cells);
  }
  return out;
}

// The extract results as journal lines; the account also as field 19 for
// the analytic table.
std::string extract_reply(LinkState& s, bool analytic) {
  namespace X = rec::extracto;
  // The last header cell is "19" for the analytic table and "0" otherwise; its cell holds the
  // account again or stays empty.
  std::string out = join_line({"1", "2", "3", "4", "5", "6", "7", "8", "11", "12", "13", "14", "15",
                               "20", "22", analytic ? "19" : "0"});
  const Collection& lines = s.collection(ResultSet::Extracto);
  for (std::int32_t i = 1; i <= lines.count(); ++i) {
    const RecordObject& x = record_at(lines, i);
    out += join_line({x.text(X::Fecha), x.text(X::Cuenta), x.text(X::Asiento), x.text(X::Descripcion),
                      std::to_string(x.at(X::TIPO).to_byte()), reply_number(x.at(X::Importe).to_double()),
                      std::to_string(x.at(X::Punteo).to_byte()), x.text(X::Diario), x.text(X::Moneda),
                      reply_number(x.at(X::CambioMoneda).to_double()),
                      reply_number(x.at(X::ValorEnMoneda).to_double()), x.text(X::Canal),
                      x.text(X::Usuario), x.text(X::FechaGrabacion), x.text(X::Referencia),
                      analytic ? x.text(X::Cuenta) : std::string()});
  }
  return out;
}

std::string datos_reply(LinkState& s) {
  namespace D = rec::datos;
  const std::pair<std::size_t, const char*> fields[] = {
      {D::Cuenta, "1"},   {D::titulo, "2"},     {D::nif, "3"},       {D::Direccion, "4"},
      {D::cp, "5"},       {D::Municipio, "6"},  {D::Provincia, "7"}, {D::CVP, "8"},
      {D::Importe_347, "9"}, {D::Telefono, "10"}, {D::Fax, "11"},    {D::Riesgo, "12"},
      {D::TipoIva, "13"}, {D::NOTAS, "14"},     {D::Pais, "15"},     {D::Vencimientos, "16"},
      {D::DiasDePago, "17"}, {D::email, "18"},  {D::PaginaWeb, "19"}};
  std::vector<std::string> header;
  for (const auto& [property, number] : fields) header.emplace_back(number);
  std::string out = join_line(header);
  const Collection& datos = s.collection(ResultSet::Datos);
  for (std::int32_t i = 1; i <= datos.count(); ++i) {
    const RecordObject& d = record_at(datos, i);
    std::vector<std::string> cells;
    // Only Riesgo is formatted as a reply number; every other field, Importe_347 included, is
    // written with to_text.
    for (const auto& [property, number] : fields)
      cells.push_back(property == D::Riesgo ? reply_number(d.at(property).to_double())
                                            : d.at(property).to_text());
    out += join_line(cells);
  }
  return out;
}

std::string cartera_reply(const Collection& items) {
  namespace C = rec::cartera;
  // The header skips field number 3; the cells below follow the header's order.
  std::string out = join_line({"1", "2", "4", "5", "6", "7", "8", "9"});
  for (std::int32_t i = 1; i <= items.count(); ++i) {
    const RecordObject& c = record_at(items, i);
    out += join_line({c.text(C::FechaVencimiento), c.text(C::Cuenta), c.text(C::NOTAS), c.text(C::cartera),
                      reply_number(c.at(C::Importe).to_double()), c.text(C::Marca), c.text(C::Fecha),
                      c.text(C::Asiento)});
  }
  return out;
}

// The five portfolio criteria of a filter, in the members' order.
std::vector<Variant> cartera_criteria(Filter& f) {
  // Absent criteria are passed as empty strings. The date range uses the operators "=>" and "=<",
  // and all_taken then refuses any other term.
  std::vector<Variant> c = {Variant(f.take_or_empty("CARTERA/BANCO", "=")),
                            Variant(f.take_or_empty("FECHA VENCIMIENTO", "=>")),
                            Variant(f.take_or_empty("FECHA VENCIMIENTO", "=<")),
                            Variant(f.take_or_empty("CUENTA", "=")),
                            Variant(f.take_or_empty("ASIENTO CONTABLE", "="))};
  f.all_taken();
  return c;
}

std::string buscar(const Request& r) {
  const std::string archivo = r.doc.item("ARCHIVO").value_or("");
  Filter f(r.doc.item("FILTER").value_or(""));
  OpenCompany company(r);
  LinkObject& e = company.link();
  LinkState& s = company.state();
  if (archivo == "1" || archivo == "6" || archivo == "8" || archivo == "9") {
    // Both CUENTA= and CUENTA>= are taken here because value_or's argument is evaluated first.
    // When both are present, the "=" value is used.
    const std::string cuenta = f.take("CUENTA", "=").value_or(f.take_or_empty("CUENTA", ">="));
    const std::string hasta = f.take_or_empty("CUENTA", "<=");
    const std::string nivel = f.take_or_empty("NIVEL", "="), titulo = f.take_or_empty("TITULO", "=");
    f.all_taken();
    // LeerPlan serves only table 1 without an upper account bound. Every other case goes to
    // LeerPlanEx with the table number and a fixed zero of two bytes; std::stoi cannot fail here
    // because archivo is one of the four digit strings.
    if (archivo == "1" && hasta.empty()) {
      e.call("LeerPlan", {Variant(cuenta), Variant(nivel), Variant(titulo)});
    } else {
      std::vector<Variant> args{Variant(std::stoi(archivo)), Variant(cuenta), Variant(nivel),
                                Variant(titulo), Variant(hasta), Variant(std::int16_t{0})};
      e.invoke("LeerPlanEx", InvokeKind::Method, args);
    }
    return plan_reply(s);
  }
  // For EXTRA the test itself takes CUENTA= from f, so the terms are read again into a fresh
  // Filter before checking what is left. For tables 2 and 10, f is not touched because of
  // short-circuit evaluation.
  if (archivo == "2" || archivo == "10" || (archivo == "EXTRA" && f.take("CUENTA", "=").has_value())) {
    Filter again(r.doc.item("FILTER").value_or(""));
    const std::string cuenta = again.take_or_empty("CUENTA", "=");
    const std::string desde = again.take_or_empty("FECHA", "=>"), hasta = again.take_or_empty("FECHA", "<=");
    again.all_taken();
    const std::int32_t tabla = archivo == "10" ? 10 : 2;
    e.call("LeerExtracto", {Variant(cuenta), Variant(desde), Variant(hasta), Variant(tabla)});
    // Only table 10 gets the analytic form of the extract reply.
    return extract_reply(s, tabla == 10);
  }
  if (archivo == "EXTRA") {
    const std::string referencia = f.take_or_empty("REFERENCIA", "=");
    f.all_taken();
    // ExisteReferencia returns the entry number, with 0 for none. Entry 57 gives "3\r\n57\r\n",
    // and none gives only the header line "3\r\n".
    const std::int32_t asiento = e.call("ExisteReferencia", {Variant(referencia)}).to_int32();
    return "3\r\n" + (asiento != 0 ? std::to_string(asiento) + "\r\n" : std::string());
  }
  if (archivo.empty()) {
    // The first of these terms found decides the search, in the order reference, description,
    // amount; a second search term is then refused by all_taken.
    if (const auto ref = f.take("REFERENCIA", "LIKE")) {
      f.all_taken();
      e.call("BuscarReferencia", {Variant(like_text(*ref))});
    } else if (const auto desc = f.take("DESCRIPCION", "LIKE")) {
      f.all_taken();
      e.call("BuscarDescripcion", {Variant(like_text(*desc)), Variant(true)});
    } else if (const auto amount = f.take("ABS(IMPORTE)", "=")) {
      f.all_taken();
      std::size_t used = 0;
      double v = 0.0;
      try {
        v = std::stod(*amount, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      // The amount must be consumed entirely, so "12.5" passes while "12,5", an empty value or
      // text std::stod cannot read is refused.
      if (used == 0 || used != amount->size()) refuse("importe no válido: " + *amount);
      e.call("BuscarImporte", {Variant(v)});
    } else {
      f.all_taken();
      refuse("búsqueda sin término");
    }
    return extract_reply(s, false);
  }
  if (archivo == "DATOS") {
    if (const auto nombre = f.take("NOMBRE", "LIKE")) {
      f.all_taken();
      // A NOMBRE pattern is passed as sent, stars included, with "*" as the account. This differs
      // from the LIKE searches above, which strip the stars.
      e.call("LeerDatos", {Variant("*"), Variant(*nombre)});
    } else {
      const std::string cuenta = f.take_or_empty("CUENTA", "=");
      f.all_taken();
      e.call("LeerDatos", {Variant(cuenta)});
    }
    return datos_reply(s);
  }
  if (archivo == "EFECT") {
    // The portfolio reply is built from the collection LeerCartera returns, not from the link
    // state.
    const Variant items = e.call("LeerCartera", cartera_criteria(f));
    return cartera_reply(collection_of(items));
  }
  if (archivo == "IVA01") {
    const std::string factura = f.take_or_empty("FACTURA No.", "=");
    f.all_taken();
    const bool found = e.call("ExisteIva", {Variant(factura)}).to_int32() != 0;
    // The reply is the header "5", plus the invoice number as a second line only when ExisteIva
    // returns nonzero.
    return found ? "5\r\n" + factura + "\r\n" : "5\r\n";
  }
  refuse("tabla no admitida: " + archivo);
}

// "N=value<TAB>..." of an update request: field number (with "+r" for a
// repetition) -> value.
std::map<std::string, std::string> update_fields(const std::string& campos) {
  // Splits the TAB-separated list at the first "=" of each term, so a value may contain "=". Empty
  // terms, such as one after a trailing TAB, are skipped, and a repeated key keeps its last value.
  // "1=A\t2=B\t" gives {"1":"A","2":"B"}.
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start < campos.size()) {
    std::size_t end = campos.find('\t', start);
    if (end == std::string::npos) end = campos.size();
    const std::string term = campos.substr(start, end - start);
    if (!term.empty()) {
      const std::size_t eq = term.find('=');
      if (eq == std::string::npos || eq == 0) refuse("campo no válido: " + term);
      out[term.substr(0, eq)] = term.substr(eq + 1);
    }
    start = end + 1;
  }
  return out;
}

// Absent fields default to "-1" unless the caller gives another default, so members receive "-1"
// for any field not sent.
std::string field(const std::map<std::string, std::string>& f, const std::string& n,
                  const std::string& absent = "-1") {
  const auto it = f.find(n);
  return it == f.end() ? absent : it->second;
}

// Only these exact spellings count as true; an absent field is "" and counts as false.
bool yes(const std::map<std::string, std::string>& f, const std::string& n) {
  const std::string v = field(f, n, "");
  return v == "True" || v == "true" || v == "-1" || v == "1" || v == "Verdadero";
}

double amount(const std::string& text) {
  // The absent marker "-1" is kept as -1.0 rather than sent through Variant's conversion.
  if (text == "-1") return -1.0;
  return Variant(text).to_double();
}

std::string update(const Request& r) {
  const std::string archivo = r.doc.item("ARCHIVO").value_or("");
  const std::map<std::string, std::string> f = update_fields(r.doc.item("CAMPOS").value_or(""));
  // Field 1 is the account for every table, and it is checked before the company is opened.
  const std::string cuenta = field(f, "1", "");
  if (cuenta.empty()) refuse("falta la cuenta (campo 1)");
  OpenCompany company(r);
  LinkObject& e = company.link();
  bool done = false;
  if (archivo == "1") {
    std::vector<Variant> args{Variant(cuenta), Variant(field(f, "2", "")), Variant(field(f, "3", "0")),
                              Variant(yes(f, "6")), Variant(field(f, "14"))};
    done = e.invoke("CrearCuenta", InvokeKind::Method, args).to_bool();
  } else if (archivo == "8" || archivo == "9") {
    done = e.call(archivo == "8" ? "CrearAnalitica" : "CrearAlterna",
                  {Variant(cuenta), Variant(field(f, "2", "")), Variant(field(f, "3", "0"))})
               .to_bool();
  } else if (archivo == "DATOS") {
    std::vector<Variant> args{Variant(cuenta)};
    // CrearDatos takes its arguments by position: 1 to 8, then 9 as an amount, 10, 11, 12 as an
    // amount, 13, 14, the fixed true, 15 to 19, and finally the flags 26, 20 and 21 in that order.
    for (const char* n : {"2", "3", "4", "5", "6", "7", "8"}) args.emplace_back(field(f, n));
    args.emplace_back(amount(field(f, "9")));
    args.emplace_back(field(f, "10"));
    args.emplace_back(field(f, "11"));
    args.emplace_back(amount(field(f, "12")));
    args.emplace_back(field(f, "13"));
    args.emplace_back(field(f, "14"));
    args.emplace_back(true);  // an update request creates or updates
    for (const char* n : {"15", "16", "17", "18", "19"}) args.emplace_back(field(f, n));
    args.emplace_back(yes(f, "26"));
    args.emplace_back(yes(f, "20"));
    args.emplace_back(yes(f, "21"));
    done = e.call("CrearDatos", args).to_bool();
  } else if (archivo == "PRESU") {
    // A key "2+r" selects one budget month. Only the first such key in map order is used, and the
    // order is lexicographic, so "2+10" comes before "2+2". "2+3=150" calls ModificarPresupuesto
    // with month 3 and amount 150.
    const auto month = std::find_if(f.begin(), f.end(), [](const auto& kv) { return kv.first.starts_with("2+"); });
    if (month != f.end()) {
      done = e.call("ModificarPresupuesto", {Variant(cuenta), Variant(std::stoi(month->first.substr(2))),
                                             Variant(amount(month->second))})
                 .to_bool();
    } else {
      done = e.call("CrearPresupuesto", {Variant(cuenta), Variant(field(f, "2", "")),
                                         Variant(field(f, "4", "0")), Variant(field(f, "5", "0"))})
                 .to_bool();
    }
  } else {
    refuse("tabla no admitida: " + archivo);
  }
  // Each member reports success as a boolean, and a false result refuses the request naming the
  // account.
  if (!done) refuse("No se ha podido grabar: " + cuenta);
  return "OK";
}

std::string filter_update(const Request& r, bool borrar) {
  // Only the portfolio table accepts filtered updates. Its criteria are read and leftover terms
  // refused before the company is opened.
  if (r.doc.item("ARCHIVO").value_or("") != "EFECT") refuse("tabla no admitida: " + r.doc.item("ARCHIVO").value_or(""));
  Filter f(r.doc.item("FILTER").value_or(""));
  std::vector<Variant> criteria = cartera_criteria(f);
  OpenCompany company(r);
  LinkObject& e = company.link();
  // Cancelling replies with the number AnularCartera returns, written in decimal.
  if (borrar) return std::to_string(e.call("AnularCartera", criteria).to_int32());
  // The field list was escaped once more than the document's own escaping.
  const std::map<std::string, std::string> fields =
      update_fields(decode_references(r.doc.item("CAMPOS").value_or("")));
  // Field 7 of the list, or "-1" when absent, goes before the five criteria as MarcarCartera's
  // first argument.
  criteria.insert(criteria.begin(), Variant(field(fields, "7")));
  return std::to_string(e.call("MarcarCartera", criteria).to_int32());
}

}  // namespace

bool answer_tables(const Request& r, std::string& reply) {
  const std::string& c = r.doc.command;
  if (c == "BUSCAR") {
    reply = buscar(r);
  } else if (c == "UPDATE") {
    reply = update(r);
  } else if (c == "FILTERUPDATE") {
    reply = filter_update(r, false);
  } else if (c == "FILTERBORRAR") {
    reply = filter_update(r, true);
  } else if (c == "BORRARCUENTA") {
    // BORRARCUENTA takes the account from the document's text, not from a named item.
    OpenCompany company(r);
    if (!company.link().call("AnularCuenta", {Variant(r.doc.text)}).to_bool())
      refuse("No se ha podido borrar la cuenta " + r.doc.text);
    reply = "OK";
  } else {
    return false;
  }
  return true;
}

}  // namespace brivane::service
