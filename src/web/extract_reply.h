// The extract-reply reading: a reply of the hosted service to a search of
// journal lines ("BUSCAR" on "EXTRA", or on the analytic lines, table 10)
// turned into ExtractoClass records of the link object's extract
// collection.
//
// The reply is lines ended by LF (a CR before the LF is dropped). The first
// line is the header: TAB-separated field numbers 0-99, which
// columnas_respuesta() maps to columns (a field the header does not name
// reads column 0). Every later line that is not empty is one journal line,
// cut at TAB:
//
//   field 1 Fecha (as sent)   2 Cuenta (19 for table 10)   3 Asiento
//   4 Descripción   5 TIPO (a number 0-255)   6 Importe   7 Punteo
//   8 Diario   11 Moneda   12 CambioMoneda   13 ValorEnMoneda   14 Canal
//   15 Usuario   20 FechaGrabacion   22 Referencia
//
// Numbers are the leading number of the cell with "." as decimal point (0
// when the cell has none). Debe is Importe and Haber 0 when the cell of
// field 5 is exactly "1"; otherwise Debe 0 and Haber -Importe. Saldo is the
// link object's running balance (not reset here) after
// balance = Redondear(balance + Importe). A reply line carries no record
// number: REGISTRO is 0.
//
// The collection is emptied first. A line with fewer cells than a mapped
// column needs raises 9 and a TIPO that is not a number 0-255 raises 13 or
// 6; lines read before it stay.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "link/link_state.h"

namespace brivane {

// `table`: the ARCHIVO of the search, as text ("EXTRA", "2", "10").
void leer_respuesta_extracto(LinkState& s, std::string_view reply, std::string_view table);

// The reply's lines: cut at LF, each without a CR before its LF.
std::vector<std::string_view> reply_lines(std::string_view reply);

// Cell `field` of `cells` through `columns`; raises 9 when the line has no
// such cell.
std::string_view reply_cell(const std::vector<std::string_view>& cells,
                            const std::array<int, 100>& columns, int field);

// The leading number of a cell, "." as decimal point; 0 when it has none.
double reply_number(std::string_view cell);

}  // namespace brivane
