// A table of journal or analytic lines ("EXTRA", table 2, or "Anali",
// table 10) as the extract and the searches read it: where each field of a
// line sits in the record, and the line turned into an ExtractoClass of the
// link object's extract collection.
//
// Both tables have the same positions and record length; "Anali" keeps its
// analytic account in field 19, which is the account of its lines. Records
// are read raw (LeerRegistroCrudo), so reading a line touches no value slot.
//
// The line of an ExtractoClass (append_line):
//   Cuenta (the account field)  Fecha (field 1, shown dd/mm/yy)  Asiento (3)
//   Descripción (4)  TIPO (5, a number 0-255)  Importe (6, signed)
//   Punteo (7)  Diario (8)  Moneda (11)  CambioMoneda (12)
//   ValorEnMoneda (13)  Canal (14)  Usuario (15)  FechaGrabacion (20)
//   Referencia (22)  REGISTRO (the record number)
//   Saldo: the link object's running balance after
//          balance = Redondear(balance + Importe)
//   Debe = Importe, Haber = 0 when field 5 is exactly "1"; else Debe = 0
//   and Haber = -Importe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/link_state.h"
#include "link/record_classes.h"
#include "store/numbers.h"

namespace brivane {

struct LineTable {
  int n = 0;
  int key = 0;                // account + date
  int account = 0;            // position of the account field (2, or 19 in Anali)
  std::size_t account_width = 0;
  int date = 0, entry = 0, description = 0, side = 0, amount = 0, check = 0, journal = 0;
  int currency = 0, rate = 0, value = 0, channel = 0, user = 0, recorded = 0, reference = 0;

  // Table `table` (2 or 10; any other raises 5) of the open company's set
  // (raises 5 when it is not open).
  explicit LineTable(int table);

  void read(RecordNo r) const;
  std::string_view bytes(int p) const;
  std::string text(int p) const;
  double number(int p) const;
  // A record "ANULADO" wrote over: its date field holds "ANULAD".
  bool cancelled() const { return bytes(date).substr(0, 6) == "ANULAD"; }
};

// The client's text (UTF-8) in the stored form of a field `width` bytes
// wide: Windows-1252, padded with blanks or cut; none when 1252 cannot hold
// it.
std::optional<std::string> laid_key(std::string_view utf8, std::size_t width);

// The line last read (t.read(record)) as an ExtractoClass; `balance` is
// the running balance after it.
RecordRef extract_record(const LineTable& t, std::int32_t record, double importe, double balance);

// Appends the line last read (t.read(record)) to the extract collection,
// moving the link object's running balance on by its amount.
void append_line(LinkState& s, const LineTable& t, std::int32_t record);

}  // namespace brivane
