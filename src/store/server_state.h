// The process-wide state of the server, in one place.
//
// Everything the server shares between the link objects of one process
// lives here: the start-up state (message table, currency digits, program
// folder), and the components that the store keeps for the life of the
// process. The company a store call works on is not here: each call is
// given it (company_place.h). Each subsystem adds its fields here rather
// than keeping globals of its own.
//
// Operations of two link objects in one process must not interleave; the
// state is not locked.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_identity.h"
#include "platform/file_paths.h"
#include "platform/numbered_files.h"
#include "store/index_engine.h"
#include "store/table_registry.h"

namespace brivane {

struct ServerState {
  ServerState();
  ~ServerState();
  ServerState(const ServerState&) = delete;
  ServerState& operator=(const ServerState&) = delete;

  // Local closings asked for by the link objects (operation epilogue and
  // destruction): how often every numbered file was closed and how many "K"
  // commands went to the index engine. Diagnostics; the tests read them.
  std::uint64_t cierres_archivos = 0;
  std::uint64_t comandos_k = 0;

  // Start-up state (settings and folders).
  std::vector<std::string> mensajes;  // message table, numbers 0..1000
  std::int16_t digitos_moneda = 0;
  std::string carpeta_programa;
  bool started = false;

  // Values of the company opened last in the process: the digits of each
  // account level (five), the cost levels (entry 0 the total length,
  // 1..5 the digits of each level), the global register's folder, and
  // whether a local company has been opened at all (the descriptor's
  // extended settings are then written under a lock).
  std::int16_t niveles_cuenta[5] = {};
  std::uint8_t niveles_coste[6] = {};
  std::string carpeta_global;
  bool empresa_local_abierta = false;
  // The folder relative names are looked up in (the package's program
  // folder once a company is opened). The real working directory of the
  // host process is never changed.
  std::string carpeta_actual;

  // Currency: the working currency code and exchange rate that the entry
  // posters read (set by clients, reset to 1 by posting), and the company's
  // currency table as loaded with the company table set.
  std::string moneda_trabajo;
  double cambio_trabajo = 0.0;
  struct CurrencyTable {
    std::string codigos[10];
    std::int16_t decimales[10] = {};
    double cambio = 0.0;  // rate of the table's second currency
  } monedas;
  // Where `monedas` was last loaded from, and the stat cache's mark of the
  // currency file and the settings store then (0: not to be trusted): a
  // load from the same place with both unchanged since finds it loaded.
  struct CurrencySource {
    std::string folder, code, path;
    int archivo = -1;
    std::uint64_t unchanged_since = 0;
  } monedas_leidas;

  // Files the store has open under a number (record files under their table
  // number), with their byte-range locks; closed all at once by the epilogue
  // of every operation.
  NumberedFiles numbered_files;

  // The index engine of the process (made on first use by
  // process_index_engine()) and the shared command text, record number and
  // status of its one operation (execute_index_command()).
  std::unique_ptr<IndexEngine> index_engine;
  std::string index_command;
  std::int32_t index_record = 0;
  std::int16_t index_status = 0;

  // Index-engine table numbers 16..63 held by open table readers
  // (table_reader.h): bit n set = number n in use.
  std::uint64_t lectores_tablas = 0;

  // The record layer's tables by table number: definitions, value slots,
  // record files (record_file.h).
  TableRegistry tablas;

  // Tables kept open from one operation to the next (keep_tables_open in
  // record_file.h): the entry and the record file of each, out of the
  // table set and out of the numbered files, so that the epilogue closes
  // neither; the next opening of the same table of the same company takes
  // them back while its files are the same.
  struct KeptTable {
    pid_t pid = 0;  // the process that kept it (a forked child opens afresh)
    std::string folder, code;
    TableEntry entry;
    NumberedFiles::Kept file;
  };
  std::array<std::optional<KeptTable>, kTableNumbers> kept_tables;

  // Small files read whole (table definitions, VAT types, currencies) by
  // the path they were read at, with the identity of the file then: they
  // are read again only when the file is no longer the same
  // (kept_files.h).
  struct ArchivoGuardado {
    FileIdentity identidad;
    std::size_t tope = 0;  // the size limit it was read with
    std::string contenido;
  };
  std::map<std::string, ArchivoGuardado, std::less<>> archivos_guardados;

  // Table definitions parsed by the record layer and the table reader, by
  // path, with the bytes they were parsed from (definicion_analizada in
  // record_file.h): an opening whose definition file holds the same bytes
  // takes the parse made before.
  struct DefinicionAnalizada {
    std::string bytes;
    std::shared_ptr<const TableDefinition> def;  // as parse_fields and load_keys left it
    ParseResult fields, keys;
  };
  std::map<std::string, DefinicionAnalizada, std::less<>> definiciones_leidas;

  // The path resolutions of the process (file_paths.h): requested path ->
  // existing spelling, answered without a system call and checked by the
  // use that follows.
  ResolvedPaths rutas_resueltas;

  // Files that RutaAjuste found available, by setting, file and folder,
  // with the identity of the file then (folders.cpp).
  struct RutaVerificada {
    std::string ruta;
    FileIdentity identidad;
  };
  std::map<std::string, RutaVerificada, std::less<>> rutas_verificadas;

  // The write units' registry (write_unit.cpp): each company's lock file
  // and journal, kept open and mapped from unit to unit by journal path,
  // and whether a unit is in progress.
  struct WriteUnits {
    // One company's files, as this process opened them. A forked child
    // makes its own: an inherited open file description would share the
    // parent's lock.
    struct CompanyFiles {
      pid_t pid = 0;
      int lock_fd = -1;
      int journal_fd = -1;
      std::uint8_t* map = nullptr;  // the journal, mapped shared
      std::size_t capacity = 0;
      // The files they were opened on: a folder removed and made again (or
      // a file replaced) holds other files under the same names.
      dev_t lock_dev = 0, journal_dev = 0;
      ino_t lock_ino = 0, journal_ino = 0;
      // The index files durable units of this process changed: the next
      // one names them in its journal up front (store/write_unit.h).
      std::vector<std::string> index_files;
    };
    std::map<std::string, CompanyFiles> files;
    bool unit_active = false;
    // A unit of this process could not roll back (its disk refused): its
    // journal waits for the next look.
    bool journal_left = false;
    // Units begun by this process: part of each unit's journal salt
    // (write_unit.cpp).
    std::uint64_t salts = 0;
  } write_units;

  // The table readers the local entry reader keeps open from operation to
  // operation, for the last company it read (entries/entry_table_readers.h;
  // opaque here). Dropped when a link object forgets its company or goes.
  // Last member: it goes first, while the index engine it holds table
  // numbers of is still there.
  std::shared_ptr<void> kept_entry_readers;
};

// The one instance of the process.
ServerState& server_state();

}  // namespace brivane
