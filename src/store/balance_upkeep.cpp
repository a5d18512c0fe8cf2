/*
 * Keeps the period totals of accounts and cost centres, and the company descriptor's running
 * totals, in step with each line posted or cancelled. AsegurarCuenta and AsegurarCentroCoste first
 * collect the record numbers of a code and of each of its summary levels into a ListaRegistros.
 * Missing summary records are created through create_summary and PrimeroConClave.
 * ActualizarSaldoCuenta and ActualizarSaldoCentro then read the line from the slots of table 2 or
 * 10 (line_of) and add signo times its amount to one period field of every listed record
 * (move_periods). Account upkeep also gathers the amounts into TotalesEmpresa, which
 * move_company_totals adds to the descriptor file under one lock.
 */
#include "store/balance_upkeep.h"

#include <cstring>
#include <utility>

#include "platform/cp1252.h"
#include "platform/numbered_files.h"
#include "store/company_tables.h"
#include "store/index_engine.h"
#include "store/number_text.h"
#include "store/platform_status.h"
#include "store/record_file.h"
#include "store/server_state.h"

namespace brivane {
namespace {

// Fields of the company descriptor's fixed record that the upkeep moves
// (0-based byte offsets).
constexpr std::uint64_t kDescMes = 89;      // "MES", 2 characters
// The credit total starts 8 bytes after the debit total, one double later, so both are read and
// written as one two-double block; the static_assert in move_company_totals keeps this true.
constexpr std::uint64_t kDescCargos = 49;   // "CARGOSA", double
constexpr std::uint64_t kDescAbonos = 57;   // "ABONOSA", double

// This is the number of the message whose text, converted to CP1252, titles each summary record
// that fill_levels creates.
constexpr int kTextoMayorSinTitulo = 504;

// Level lengths are compared against this length, so blank or NUL padding of a fixed-width code
// never counts as a significant character.
std::string trim_right(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return std::string(s);
}

// `text` left-aligned in the width of field p of `def`.
std::string in_width(const TableDefinition& def, int p, std::string_view text) {
  // The text is cut to the field's byte width and padded with spaces. For example, in a width of
  // 10, "43" becomes "43" followed by 8 blanks, and a 12-character text loses its last 2.
  std::string out(text.substr(0, static_cast<std::size_t>(def.field(FieldNo{p}).bytes)));
  out.resize(static_cast<std::size_t>(def.field(FieldNo{p}).bytes), ' ');
  return out;
}

// Sets slot p of table n to `value`.
Status set_slot(int n, int p, std::string_view value) {
  StatusOr<std::string*> slot = Campo(TableNo{n}, FieldNo{p});
  if (!slot.ok()) return std::move(slot.status);
  slot.value->assign(value);
  return Status::OK();
}

// Exact search on key 1 of table n; the record number or 0.
std::int32_t find(int n, std::string_view key) {
  return process_index_engine().seek({.table = TableNo{n}, .key = KeyNo{1}}, key).found().value;
}

// Adds a summary record to table n (1 or 8) with code k, title, level;
// `r` receives the record to use.
Status create_summary(int n, const std::string& k, const std::string& titulo_1252, const std::string& nivel,
                      std::int32_t& r) {
  StatusOr<TableEntry*> found = Tabla(TableNo{n});
  if (!found.ok()) return std::move(found.status);
  TableEntry& t = *found.value;
  // Field 1 of table 1 holds the account code that AsegurarCuenta reads, so that caller copies the
  // code before reaching here.
  prepare_slots(t.def, t.slots);  // nothing of the last record read is carried over
  Status s = set_slot(n, 1, k);
  if (s.ok()) s = set_slot(n, 2, in_width(t.def, 2, titulo_1252));
  if (s.ok()) s = set_slot(n, 3, in_width(t.def, 3, nivel));
  // Only the chart (table 1) gets an opening field set to "0", and only when its definition has
  // field number 6.
  const int opening = t.def.position_of(6);
  if (s.ok() && n == tabla::kPlan && opening > 0) s = set_slot(n, opening, in_width(t.def, opening, "0"));
  const std::vector<FieldNo> totales = PosicionesTotales(t.def);
  for (FieldNo p : totales) {
    if (s.ok()) s = set_slot(n, p.value, "0");
  }
  if (!s.ok()) return s;
  // The record is added keeping the period-total positions, and the new record number is then
  // checked against an earlier twin. r may therefore end up naming an older record, with the new
  // one cancelled.
  StatusOr<std::int32_t> added = AltaRegistroConservando(TableNo{n}, totales);
  if (!added.ok()) return std::move(added.status);
  return PrimeroConClave(TableNo{n}, k, RecordNo{added.value}, r);
}

Status fill_levels(int n, const std::string& code, const std::int16_t* lengths, int count,
                   ListaRegistros& list) {
  StatusOr<TableEntry*> found = Tabla(TableNo{n});
  if (!found.ok()) return std::move(found.status);
  const TableDefinition& def = found.value->def;
  const std::size_t len = trim_right(code).size();
  const std::string titulo = utf8_to_cp1252(TextoMensaje(kTextoMayorSinTitulo));
  for (int i = 1; i <= count; ++i) {
    const int L = lengths[i - 1];
    // Levels with no length, or a length not shorter than the code, are skipped. For example, code
    // "430001" (length 6) with lengths {2,3,4,0,0} gives summaries "43", "430" and "4300" in slots
    // 1-3; slots 4 and 5 stay 0.
    if (L <= 0 || static_cast<std::size_t>(L) >= len) continue;
    const std::string k = in_width(def, 1, code.substr(0, static_cast<std::size_t>(L)));
    std::int32_t r = find(n, k);
    if (r == 0) {
      // The level number i, written as text, becomes the new record's level field.
      if (Status s = create_summary(n, k, titulo, std::to_string(i), r); !s.ok()) return s;
    }
    // The slot index is the level number, so slot 0 stays the code's own record as set by the
    // caller.
    list[static_cast<std::size_t>(i)] = r;
  }
  return Status::OK();
}

struct Line {
  int period = 0;
  int side = 0;  // 1 debit, 2 credit, 0 neither
  double amount = 0;
  std::string month;  // characters 3-4 of the date
};

// Period, side and base amount of the line in the slots of table n.
Status line_of(int n, Line& l) {
  StatusOr<TableEntry*> found = Tabla(TableNo{n});
  if (!found.ok()) return std::move(found.status);
  const TableDefinition& def = found.value->def;
  StatusOr<std::string*> slots[] = {Campo(TableNo{n}, FieldNo{1}), Campo(TableNo{n}, FieldNo{def.position_of(8)}),
                                    Campo(TableNo{n}, FieldNo{def.position_of(5)}),
                                    Campo(TableNo{n}, FieldNo{def.position_of(6)})};
  for (auto& slot : slots) {
    if (!slot.ok()) return std::move(slot.status);
  }
  const std::string& date = *slots[0].value;
  // When the date is shorter than 4 characters, the month is two blanks, which the branch below
  // maps to period 0. Either way l.month is exactly 2 characters, which move_company_totals relies
  // on.
  l.month = date.size() >= 4 ? date.substr(2, 2) : std::string("  ");
  const std::string& journal = *slots[1].value;
  const char j = journal.empty() ? ' ' : journal[0];
  if (j == 'A') {
    l.period = 0;
  } else if (j == 'B') {
    l.period = 13;
  } else if (j == 'C') {
    l.period = 14;
  } else {
    // For example, a date "15032025" gives the month "03" and period 3, unless the journal code is
    // A, B or C.
    const int m = static_cast<int>(leading_value(l.month));
    l.period = (m >= 1 && m <= 12) ? m : 0;
  }
  const std::string& side = *slots[2].value;
  // Any side character other than '1' or '2' gives 0, and the callers then return before anything
  // is moved.
  l.side = side.empty() ? 0 : side[0] == '1' ? 1 : side[0] == '2' ? 2 : 0;
  l.amount = leading_value(*slots[3].value);
  return Status::OK();
}

// Moves one period field of every record of `list` in table n.
Status move_periods(int n, const ListaRegistros& list, const Line& l, int signo) {
  StatusOr<TableEntry*> found = Tabla(TableNo{n});
  if (!found.ok()) return std::move(found.status);
  const TableDefinition& def = found.value->def;
  // The field is the first total of the side plus the period. For example, with debit totals
  // starting at position 20, period 3 moves field 23. Side 0 never arrives here because the
  // callers filter it out.
  const FieldNo q{def.position_of(l.side == 1 ? 12 : 13) + l.period};
  // Locks are taken only while a company is open. Each lock covers the single field q, so other
  // writers can move other periods of the same record at the same time.
  const bool lock = server_state().tablas.empresa_abierta;
  for (std::int32_t r : list) {
    // Levels that have no record stay 0 in the list and are skipped. An account missing from the
    // chart therefore moves nothing here.
    if (r == 0) continue;
    const RecordNo record{r};
    if (lock) {
      if (Status s = BloquearRegistro(TableNo{n}, record, q, q); !s.ok()) return s;
    }
    double total = 0;
    Status moved = LeerCampoDoble(TableNo{n}, record, q, total);
    if (moved.ok()) moved = GrabarCampoDoble(TableNo{n}, record, q, total + signo * l.amount);
    if (lock) {
      // The first failure is the one reported; the lock is let go either way.
      Status unlocked = DesbloquearRegistro(TableNo{n}, record, q, q);
      if (moved.ok()) moved = std::move(unlocked);
    }
    if (!moved.ok()) return moved;
  }
  return Status::OK();
}

// Adds the gathered amounts to "CARGOSA"/"ABONOSA" and sets "MES", under
// the lock on the descriptor's first byte: one read of both totals and one
// write of each changed field.
void move_company_totals(std::string_view descriptor, const TotalesEmpresa& t) {
  // Empty means no line was gathered (mes is unset), so the file is not even opened.
  if (t.vacio()) return;
  ServerState& st = server_state();
  NumberedFiles& files = st.numbered_files;
  const bool lock = st.tablas.empresa_abierta;
  const int f = files.free_number();
  files.open(f, descriptor, OpenMode{FileAccess::ReadWrite, FileShare::Shared});
  bool locked = false;
  try {
    if (lock) {
      files.lock_range(f, 0, 1);
      locked = true;
    }
    static_assert(kDescAbonos == kDescCargos + 8);
    double totals[2] = {0, 0};  // CARGOSA, ABONOSA
    // The stored totals are read inside the lock, and each amount is added in the order it was
    // gathered. The result is then the same double as adding line by line.
    files.read_at(f, kDescCargos, totals, sizeof totals);
    for (double a : t.cargos) totals[0] += a;
    for (double a : t.abonos) totals[1] += a;
    // MES is written from the last gathered line's month, which is always 2 characters long.
    files.write_at(f, kDescMes, t.mes.data(), 2);
    files.write_at(f, kDescCargos, totals, sizeof totals);
    // The lock is released before the file is closed.
    if (locked) files.unlock_range(f, 0, 1);
    locked = false;
  } catch (...) {
    if (locked) {
      try {
        files.unlock_range(f, 0, 1);
      } catch (...) {
      }
    }
    files.close(f);
    throw;
  }
  files.close(f);
}

void gather(TotalesEmpresa& t, const Line& l, int signo) {
  (l.side == 1 ? t.cargos : t.abonos).push_back(signo * l.amount);
  t.mes = l.month;
}

}  // namespace

std::vector<FieldNo> PosicionesTotales(const TableDefinition& def) {
  std::vector<FieldNo> out;
  for (int k : {12, 13}) {
    const int base = def.position_of(k);
    if (base == 0) continue;
    // At most 15 repetitions are taken from each base, and fewer when the definition ends first. A
    // missing field number (position 0) contributes nothing.
    for (int rep = 0; rep < 15 && base + rep <= def.field_count(); ++rep) out.push_back(FieldNo{base + rep});
  }
  return out;
}

Status PrimeroConClave(TableNo n, std::string_view clave, RecordNo r, std::int32_t& usar) {
  usar = r.value;
  // A record number of 0 or less is handed back unchanged, with no search.
  if (r.value <= 0) return Status::OK();
  return guarded([&]() -> Status {
    const std::int32_t first = find(n.value, clave);
    // The new record is kept when no other record has the key or when the one found is not
    // earlier. Only an earlier twin causes r to be cancelled.
    if (first <= 0 || first >= r.value) return Status::OK();
    if (Status s = AnularRegistro(n, r); !s.ok()) return s;
    usar = first;
    return Status::OK();
  });
}

Status AsegurarCuenta(ListaRegistros& list) {
  // The list is cleared before anything else, so an absent account or a failure never leaves
  // record numbers from an earlier call.
  list = ListaRegistros{};
  return guarded([&]() -> Status {
    StatusOr<std::string*> slot = Campo(TableNo{tabla::kPlan}, FieldNo{1});
    if (!slot.ok()) return std::move(slot.status);
    // The code is copied by value because creating a summary resets the slots of table 1, the very
    // slot this string comes from.
    const std::string code = *slot.value;
    const std::int32_t r = find(tabla::kPlan, code);
    if (r == 0) return Status::OK();
    list[0] = r;
    return fill_levels(tabla::kPlan, code, server_state().niveles_cuenta, 5, list);
  });
}

Status AsegurarCentroCoste(std::string_view code, ListaRegistros& list) {
  list = ListaRegistros{};
  return guarded([&]() -> Status {
    StatusOr<TableEntry*> costs = Tabla(TableNo{tabla::kCostes});
    if (!costs.ok()) return std::move(costs.status);
    const std::string w = in_width(costs.value->def, 1, code);
    std::int32_t r = find(tabla::kCostes, w);
    if (r == 0) {
      if (Status s = create_summary(tabla::kCostes, w, "Mayor sin t\xEDtulo", "0", r); !s.ok()) return s;
    }
    list[0] = r;
    std::int16_t levels[5];
    // The cost levels are read from indices 1-5 of niveles_coste, while the account levels pass
    // niveles_cuenta from index 0.
    for (int i = 0; i < 5; ++i) levels[i] = server_state().niveles_coste[i + 1];
    return fill_levels(tabla::kCostes, w, levels, 5, list);
  });
}

Status ActualizarSaldoCuenta(int signo, TotalesEmpresa& totales) {
  ListaRegistros list;
  // The account and its summaries are resolved before the line is read. This only rewrites table 1
  // slots, so the line held in table 2 is untouched.
  if (Status s = AsegurarCuenta(list); !s.ok()) return s;
  return guarded([&]() -> Status {
    Line l;
    if (Status s = line_of(tabla::kApuntes, l); !s.ok()) return s;
    if (l.side == 0) return Status::OK();
    if (Status s = move_periods(tabla::kPlan, list, l, signo); !s.ok()) return s;
    // This runs even when the account is not in the chart, since the all-zero list moves nothing
    // and still returns OK. The company totals therefore still take the line.
    gather(totales, l, signo);
    return Status::OK();
  });
}

Status ActualizarSaldoCuenta(int signo, std::string_view descriptor) {
  TotalesEmpresa totales;
  // The line is gathered into a local set of totals, which is then written at once, so a single
  // line goes through the same path as a whole posting.
  if (Status s = ActualizarSaldoCuenta(signo, totales); !s.ok()) return s;
  return GrabarTotalesEmpresa(descriptor, totales);
}

Status GrabarTotalesEmpresa(std::string_view descriptor, const TotalesEmpresa& totales) {
  return guarded([&] { move_company_totals(descriptor, totales); });
}

Status ActualizarSaldoCentro(int signo, std::string_view code) {
  ListaRegistros list;
  if (Status s = AsegurarCentroCoste(code, list); !s.ok()) return s;
  return guarded([&]() -> Status {
    Line l;
    if (Status s = line_of(tabla::kAnalitica, l); !s.ok()) return s;
    if (l.side == 0) return Status::OK();
    return move_periods(tabla::kCostes, list, l, signo);
  });
}

}  // namespace brivane
