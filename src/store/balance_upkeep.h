// Period totals of accounts and cost centres, and the company's running
// totals: what posting adds and cancelling takes off, line by line.
//
// Tables 1 (PLANC) and 8 (Costo) carry, per record, 15 debit totals (field
// number 12) and 15 credit totals (field number 13): repetition 0 opening,
// 1-12 the months, 13 regularisation, 14 closing. A line goes to:
//   period  journal code (field number 8) "A" 0, "B" 13, "C" 14; otherwise
//           the month of its date (position 1, characters 3-4); a month
//           outside 1..12 is 0;
//   side    field number 5: "1" debit, "2" credit; any other side moves
//           nothing.
// The amount is the line's base-currency amount (field number 6), so that
// posting and cancelling move the same amount and every total equals the
// sum of its lines whatever the entry's currency.
//
// Summary accounts: for a code c and each level i whose length L (the
// account or cost levels of ServerState) satisfies 0 < L < length of c
// without trailing blanks, the first L characters of c. Missing ones are
// created (title "*** MAYOR SIN TÍTULO ***", level i) with every other
// field blank or zero.
//
// Each period field is locked alone while it is read and rewritten (while
// a company is open), so other writers can update other periods; the
// company totals are guarded by a lock on the descriptor's first byte.
//
// Failures. Every call returns a Status: a file statement the system
// refused (the platform's number kept, store/platform_status.h) or a
// failed cancellation of a twin record ends the call there, as raising
// did before; the operation turns it into the client's error.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/numbers.h"
#include "store/table_definition.h"
#include "platform/status.h"

namespace brivane {

// Record numbers of an account (slot 0) and its summary accounts (slot i
// for level i); 0 for none.
using ListaRegistros = std::array<std::int32_t, 9>;

// Two processes that both find an account (or cost centre) missing both
// add it. So whoever adds one looks again at once: when key 1 of table n
// already leads to an earlier record with the same code, that one is kept
// and the new record `r` is cancelled. Every process then works on the
// record with the lowest number, which is the one a search finds; the
// cancelled one was never used. `usar` receives the record to use (r when
// it is the first, or r itself when r <= 0).
Status PrimeroConClave(TableNo n, std::string_view clave, RecordNo r, std::int32_t& usar);

// Positions of the 15 debit and 15 credit period totals (field numbers 12
// and 13) in a table definition: what a new account keeps of its record when another
// process moved them before the record was written
// (AltaRegistroConservando).
std::vector<FieldNo> PosicionesTotales(const TableDefinition& def);

// The account whose code is in slot 1 of table 1 and its summary accounts,
// creating the summary accounts that are missing, into `list`. An account
// that is not in the chart gives an all-zero list (nothing is created).
Status AsegurarCuenta(ListaRegistros& list);

// Cost centre `code` of table 8 and its summary centres, creating what is
// missing (the centre itself with the title "Mayor sin título", level 0).
Status AsegurarCentroCoste(std::string_view code, ListaRegistros& list);

// Adds (signo +1) or takes off (signo -1) the journal line held in the
// slots of table 2 to its account (slot 1 of table 1 holds the account
// code) and summary accounts, and to the totals "CARGOSA"/"ABONOSA" and
// the month "MES" of the company descriptor at `descriptor`.
Status ActualizarSaldoCuenta(int signo, std::string_view descriptor);

// The company totals of several lines, moved under one lock: what a
// posting gathers line by line (in line order) and writes once after its
// lines. The amounts are added one by one in the order they came, so the
// stored totals are the same doubles as line-by-line upkeep gives.
struct TotalesEmpresa {
  std::vector<double> cargos;   // signed amounts of debit lines
  std::vector<double> abonos;   // signed amounts of credit lines
  std::string mes;              // characters 3-4 of the last line's date
  bool vacio() const { return mes.empty(); }
};

// As above, but the company totals are gathered into `totales` instead of
// being written; GrabarTotalesEmpresa writes them.
Status ActualizarSaldoCuenta(int signo, TotalesEmpresa& totales);

// Adds the gathered totals to the descriptor at `descriptor` and sets
// "MES" (nothing when `totales` is empty). A failure is returned; nothing
// of it is written then.
Status GrabarTotalesEmpresa(std::string_view descriptor, const TotalesEmpresa& totales);

// The same for the analytic line in the slots of table 10 and its cost
// centre `code` (the company totals are not touched).
Status ActualizarSaldoCentro(int signo, std::string_view code);

}  // namespace brivane
