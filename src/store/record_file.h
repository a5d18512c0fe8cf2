// The record layer: tables opened by number, records read and written
// through value slots, key upkeep through index commands, byte-range locks.
//
// Files. Table `nombre` has its definition at program folder + nombre +
// ".BVA" (ServerState::carpeta_programa), its records at company folder +
// nombre + company code + ".BVD" (the CompanyPlace the opening is given)
// and its index beside them with ".BVC"; names are found without regard to
// letter case. Once open, a table is used by its number alone: its entry
// keeps the paths it was opened with. Record r (r >= 1) lies at bytes
// (r - 1) L .. r L - 1, L the record length of the definition.
//
// Text. Value slots and every text argument or result here are
// Windows-1252 bytes (table_registry.h); messages go to the message log in
// UTF-8.
//
// Failures. Every file statement waits out failures that another process
// causes (a file or range in use), showing text 153 from the 501st failure
// of a call on (platform/numbered_files.h). A failure that waiting cannot
// cure (a missing folder, a full disk, a number that does not fit its
// field, a table that is not open, a table number outside 0..15) ends the
// call, which returns it as a Status (or a StatusOr with its answer)
// carrying the platform's number and description (store/status.h); the
// operation turns it into the client's error (link/store_failures.h).
// The calls that return a Status raise nothing (NombresCampos alone still
// raises a definition file that cannot be read). Index failures are shown
// in the message log and, as below, do not stop the caller.
//
// Differences from the plain reading of the layer's contract, on purpose:
// - AbrirTabla stops (table unusable, failure shown) when the definition is
//   damaged or the record file cannot be opened, instead of going on with
//   the next step; a definition whose field count is blank is reported as
//   missing and deleted only when it holds nothing beyond its header.
// - An index that must be created for a record file holding records is
//   filled from those records (the index engine's rebuild source), not left
//   empty.
// - A create refused by the index engine (status 23) is reported as an
//   invalid file name (text 333, and "DATOS_DIR" emptied) when the index's
//   folder is missing or not writable, else as a file in use (text 153).
// - Calls that take a table, a record or field positions take them as
//   TableNo, RecordNo and FieldNo (numbers.h), so they cannot be passed in
//   the wrong order.
// - GrabarCampo/CambiarCampo cut or pad text fields only; a number field's
//   slot takes the whole text, so a total is never cut to the slot's width.
// - TextoClaves (and so AltaRegistro) first brings every text slot to its
//   field's width, so a slot set shorter keys the record as it is written.
// - "ANULADO" is written over at most the record length.
// - TituloTabla reads the definition in the program folder.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_log.h"
#include "store/company_place.h"
#include "store/index_engine.h"
#include "store/numbers.h"
#include "store/server_state.h"
#include "platform/status.h"
#include "store/table_registry.h"

namespace brivane {

// Opens table n (0..15) under `nombre` in `company`'s files; mode 1 is the
// only mode. Failures are shown in the message log and leave the table
// unusable. A closed place (no company code) is such a failure: nothing is
// opened or created, and the message names the step of the record file.
// The Status fails only for a table number outside 0..15 (9) or a failure
// of the start-up routine.
Status AbrirTabla(const CompanyPlace& company, TableNo n, std::string_view nombre, int modo = 1);

// Keeps the open tables among `tablas` (of `company`) open past the
// operation, for the next opening of the same tables: each leaves the set
// (it reads as not open) with its record file still open outside the
// numbered files, so the epilogue's closing does not reach it. The next
// AbrirTabla of that table number takes it back when it is the same
// company and name, in the same process, and the definition file and the
// record file under their paths are still the ones it was opened on (one
// stat of each, one of the open file); the opening then goes on from the
// index as a fresh one does (index checked, damage looked for, slots
// blank). Otherwise the kept file is closed and the table opened afresh.
// What it saves is the opening of the record file and the reading of the
// definition: for an operation that runs again and again on one company
// (posting). No share mode is left on the kept files between operations:
// another program may open them exclusively meanwhile.
void keep_tables_open(const CompanyPlace& company, std::span<const int> tablas);
// Closes every kept table (a company forgotten, a link object gone).
void close_kept_tables() noexcept;

// Whether table n is open and usable.
bool TablaAbierta(TableNo n);

// Why the last opening of table n left it unusable because its files are
// damaged (the file and what is wrong, UTF-8); empty when it did not.
// The opening looks, without a scan, for a record file that is not a whole
// number of records and for an index naming more records than the file
// holds; a partial last record that holds nothing (zeros or blanks) is cut
// off with a message in the log instead, as nothing is lost.
const std::string& AveriaTabla(TableNo n);
// 75 "Path/File access error" with that text when there is one.
Status RechazarTablaAveriada(TableNo n);

// The entry of table n (never null when ok), or 9 for a number outside
// 0..15, 75 with the damage when its opening found the files damaged, 52
// when the table is not open.
StatusOr<TableEntry*> Tabla(TableNo n);

// Slot p of table n (1..field count), for callers that set or read values:
// Tabla's failures, or 9 for a position outside the definition.
StatusOr<std::string*> Campo(TableNo n, FieldNo p);

// Number of whole records the record file holds (live or cancelled).
StatusOr<std::int32_t> RegistrosTabla(TableNo n);

// Reads record r into the slots; r <= 0 does nothing.
Status LeerRegistro(TableNo n, RecordNo r);
Status LeerRegistroTexto(TableNo n, RecordNo r);
// Field p of record r, read from the file alone (the slots are left as they
// were): its stored bytes, or its number.
Status LeerCampoTexto(TableNo n, RecordNo r, FieldNo p, std::string& texto);

// Reads record r of table n into the table's record buffer only, leaving
// the slots as they were: for readers that look at a few fields of many
// records. BytesCampo gives field p's stored bytes from that buffer
// (text fields: their 1252 text at full width) and ValorCampo its numeric
// value (record_codec.h field_number); both are valid until the next read.
Status LeerRegistroCrudo(TableNo n, RecordNo r);
StatusOr<std::string_view> BytesCampo(TableNo n, FieldNo p);
StatusOr<double> ValorCampo(TableNo n, FieldNo p);
Status LeerCampoDoble(TableNo n, RecordNo r, FieldNo p, double& valor);
Status GrabarRegistro(TableNo n, RecordNo r);
// Writes texto into field p of record r (its slot too).
Status GrabarCampo(TableNo n, RecordNo r, FieldNo p, std::string_view texto);
// Writes v into number field p of record r: for an 8-byte number field the
// bytes GrabarCampo gives for v's exact text, without the trip through
// text, and the slot keeps what it held; other fields go through
// GrabarCampo with that text.
Status GrabarCampoDoble(TableNo n, RecordNo r, FieldNo p, double v);

// Adds the slots as a new record; answers its number (also left in
// ServerState::index_record), 0 when the index refused it (the refusal is
// shown); a failure of the files is the Status.
StatusOr<std::int32_t> AltaRegistro(TableNo n);
// As AltaRegistro, for a record whose number fields at positions `kept`
// other processes may move as soon as its keys can be found (running
// totals): the new record is written under a lock of the whole record,
// and those fields keep what the file holds at that moment instead of the
// slots' values. The add's index change is held until the record is
// written (index_engine.h), so normally nobody can; this covers a hold
// finished early because the add had to wait for that lock.
StatusOr<std::int32_t> AltaRegistroConservando(TableNo n, std::span<const FieldNo> kept);

// Writes texto into field p of record r, first moving the entries of every
// key the field is part of.
Status CambiarCampo(TableNo n, RecordNo r, FieldNo p, std::string_view texto);
// Cancels record r (r <= 0 does nothing); an index refusal is shown and
// the cancellation goes on.
Status AnularRegistro(TableNo n, RecordNo r);

// Locks / unlocks fields a..b of record r (a = 0: 1..n; b = 0: b = a).
Status BloquearRegistro(TableNo n, RecordNo r, FieldNo a = FieldNo{0}, FieldNo b = FieldNo{0});
Status DesbloquearRegistro(TableNo n, RecordNo r, FieldNo a = FieldNo{0}, FieldNo b = FieldNo{0});
// The byte range of the lock: first byte and length.
struct RangoBloqueo {
  std::uint64_t inicio = 0;
  std::uint64_t longitud = 0;
};
StatusOr<RangoBloqueo> RangoRegistro(TableNo n, RecordNo r, FieldNo a = FieldNo{0}, FieldNo b = FieldNo{0});

StatusOr<std::string> TextoClaves(TableNo n);
StatusOr<bool> CampoEnClave(TableNo n, FieldNo p);
// Longest key length m; c receives the key count (table open or not).
StatusOr<int> LongitudClaves(TableNo n, int& c);

// The parse of the definition file at `path` whose bytes are `bytes`: the
// one made before for the same path and bytes (ServerState::
// definiciones_leidas), else a new one, kept for the next opening.
const ServerState::DefinicionAnalizada& definicion_analizada(const std::string& path, const std::string& bytes);

// Titles in UTF-8, proper-cased; empty when the definition cannot be read
// (TituloTabla fails only for a table number outside 0..15).
StatusOr<std::string> TituloTabla(TableNo n);
std::string TituloDefinicion(std::string_view path);
// The field names (23 bytes of 1252 each) of definition `nombre`: a table
// name (its definition in the program folder), or a full path without the
// extension (beginning with a separator).
std::vector<std::string> NombresCampos(std::string_view nombre);

// How the store reports an index refusal, in the record layer and the
// table reader alike: text 169 ("ERROR INDEXADOS Nº") with the status (one
// leading blank) and the command's text form, or text 170 ("Error
// indexados... Reindexar Archivo") with the table's title (UTF-8).
std::string index_failure_text(IndexStatus status, const IndexCommand& command);
void show_reindex_notice(std::string_view title, MessageIcon icon);

// Whether record r (from the file) is cancelled: "ANULADO" in its first
// bytes.
bool RegistroAnulado(std::string_view record);

// The text of message n of the message table (the start-up routine runs
// first when it has not run yet).
const std::string& TextoMensaje(int numero);

}  // namespace brivane
