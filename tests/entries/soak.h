// The multi-process soak: several processes work on two companies at once
// for a bounded time, then the books and the files are checked.
//
// Each worker process opens both companies through link objects of its own
// and, until the deadline, picks at random one company and one of:
//   post      an entry of four lines with a VAT record, a portfolio item
//             and two analytic lines (GrabarAsiento), its number drawn;
//   cancel    one of its own live entries (AnularAsiento);
//   entries   a walk of the journal (LeerPrimerAsiento, LeerProximoAsiento):
//             every entry met must be whole and the walk strictly forward;
//   extract   LeerExtracto of the customer account;
//   chart     LeerPlan of "4*", which must find the accounts;
//   party     CrearDatos of a new third party;
//   account   CrearCuenta of a new account.
// A refused operation is a finding. When every worker is done, each
// company is checked: no entry number drawn twice, every posted entry whole
// (cancelled ones gone), no entry the workers did not post, VAT order
// numbers once per series, each analytic number in one entry, the books
// agreeing with their lines (comprobar_libros, comprobar_asientos), every
// party and account created present once, and every index file sound and
// equal to the live records of its record file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace brivane::testing_support {

struct SoakOptions {
  std::filesystem::path root;  // an empty folder for the installation
  int processes = 4;
  std::chrono::seconds duration{30};
  unsigned seed = 1;
};

struct SoakReport {
  std::map<std::string, std::uint64_t> operations;  // by kind, all workers
  std::vector<std::string> findings;                // empty: all sound
  std::uint64_t live_entries = 0;                   // both companies, at the end
  std::uint64_t index_files = 0;                    // index files checked
  std::uint64_t indexes_compared = 0;               // of them, compared with their records
};

// Runs the soak in `options.root` (forks the workers; the calling process
// sets up and checks). Stops by itself: workers stop at the deadline and
// are killed, as a finding, when one is still running a minute later.
SoakReport run_soak(const SoakOptions& options);

}  // namespace brivane::testing_support
