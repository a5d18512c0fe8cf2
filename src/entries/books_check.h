// Checking the books: the derived totals against the lines they come from.
//
// What posting and cancelling must keep true, whatever the entries:
// - every account of "PLANC" carries, per period (0 opening, 1-12 months,
//   13 regularisation, 14 closing) and side, the sum of the base-currency
//   amounts (field 6) of the live "EXTRA" lines on it, plus, for a summary
//   account (its code as long as one of the account levels), the lines of
//   every longer account that begins with its code;
// - every cost centre of "Costo" likewise for the live "Anali" lines (code
//   in field 19) and the cost levels;
// - the descriptor's "CARGOSA" and "ABONOSA" are the sums of the debit and
//   credit lines of "EXTRA".
// A line's period and side follow the balance upkeep (balance_upkeep.h):
// journal "A" 0, "B" 13, "C" 14, else the month of its date (outside 1..12:
// 0); side "1" debit, "2" credit, any other side counts nowhere. Cancelled
// records ("ANULADO") are left out.
//
// Reads through the record layer only: the company's table set must be
// open (comprobar_empresa and AbrirTablasEmpresa); the value slots of
// tables 1, 2, 8 and 10 are overwritten. Amounts are compared with a
// tolerance relative to their size (1e-9).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brivane {

// One period total of a chart-like table (1 accounts, 8 cost centres) that
// disagrees with the lines it derives from.
struct TotalDifference {
  int table = 0;
  std::int32_t record = 0;
  std::string code;
  bool credit = false;
  int period = 0;    // 0 opening, 1-12 months, 13 regularisation, 14 closing
  int position = 0;  // the field position that holds it
  double stored = 0, lines = 0;
};

// Every derived total against its lines (tables open as for
// comprobar_libros).
struct BooksDifferences {
  std::vector<TotalDifference> totals;
  double cargos_stored = 0, cargos_lines = 0;  // the descriptor's CARGOSA
  double abonos_stored = 0, abonos_lines = 0;  // and ABONOSA
  bool company_totals_agree() const;
};
BooksDifferences books_differences(const std::string& descriptor);

// One readable text per disagreement ("table 1 code '572' debit period 3:
// stored 10, lines 0"); an empty list means the books agree. `descriptor`
// is the company descriptor's path.
std::vector<std::string> comprobar_libros(const std::string& descriptor);

// Writes the lines' figure over every derived total that disagrees (the
// period totals and the descriptor's CARGOSA and ABONOSA); one text per value
// changed. The caller runs it inside a write unit, so a failure changes
// nothing.
std::vector<std::string> repair_totals(const std::string& descriptor);

// The entries, the analytic lines and the VAT book: every entry (date and
// number) balances in base currency over its live lines (credit amounts are
// stored negative), every live analytic line's analytic number (field 18)
// is carried by a live journal line, and no two live VAT-book records share
// a series and an order number. Tables 2, 4 and 10 open; their slots are
// overwritten.
std::vector<std::string> comprobar_asientos();

}  // namespace brivane
