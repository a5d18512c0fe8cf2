/*
 * Lays down the reference installation in a fixed order. It creates the folders, then writes every
 * table definition, the VAT and currency files (one copy in the program folder and one in
 * Conceptos/) and the settings. It then reruns the start-up routine and writes the three default
 * charts through the record layer under one table number. Finally it checks each chart index it
 * wrote. Each change is first recorded in an InstallUndo. If any step fails or throws,
 * install_files lets the index engine drop the charts, rolls everything back and reruns the
 * start-up routine so the process sees the restored settings. The caller's report is filled only
 * on success.
 */
#include "store/installation.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/automation_error.h"
#include "platform/cp1252.h"
#include "platform/file_paths.h"
#include "platform/io_error.h"
#include "platform/message_log.h"
#include "platform/settings_store.h"
#include "store/fixed_files.h"
#include "store/index_engine.h"
#include "store/index_file.h"
#include "store/install_undo.h"
#include "store/layouts.h"
#include "store/platform_status.h"
#include "store/record_file.h"
#include "store/server_state.h"
#include "store/settings.h"
#include "store/settings_startup.h"

namespace brivane {

namespace {

// The general accounting plan's groups, subgroups and main accounts. Chart
// 0 is the complete plan, chart 1 the plan for small and medium companies,
// chart 2 a basic plan with the accounts most companies use.
constexpr ChartAccount kChart[] = {
    {"1", "FINANCIACIÓN BÁSICA", "012"},
    {"10", "CAPITAL", "012"},
    {"100", "Capital social", "012"},
    {"101", "Fondo social", "01"},
    {"102", "Capital", "012"},
    {"11", "RESERVAS", "012"},
    {"112", "Reserva legal", "012"},
    {"113", "Reservas voluntarias", "012"},
    {"12", "RESULTADOS PENDIENTES DE APLICACIÓN", "012"},
    {"120", "Remanente", "012"},
    {"121", "Resultados negativos ejercicios anter.", "012"},
    {"129", "Resultado del ejercicio", "012"},
    {"13", "SUBVENCIONES Y AJUSTES DE VALOR", "01"},
    {"130", "Subvenciones oficiales de capital", "01"},
    {"17", "DEUDAS A LARGO PLAZO", "012"},
    {"170", "Deudas l/p con entidades de crédito", "012"},
    {"171", "Deudas a largo plazo", "01"},
    {"173", "Proveedores de inmovilizado a l/p", "01"},
    {"2", "ACTIVO NO CORRIENTE", "012"},
    {"20", "INMOVILIZACIONES INTANGIBLES", "012"},
    {"206", "Aplicaciones informáticas", "012"},
    {"21", "INMOVILIZACIONES MATERIALES", "012"},
    {"210", "Terrenos y bienes naturales", "01"},
    {"211", "Construcciones", "012"},
    {"213", "Maquinaria", "01"},
    {"216", "Mobiliario", "012"},
    {"217", "Equipos para procesos de información", "012"},
    {"218", "Elementos de transporte", "012"},
    {"28", "AMORTIZACIÓN ACUMULADA DEL INMOVILIZADO", "012"},
    {"280", "Amort. acum. inmovilizado intangible", "012"},
    {"281", "Amort. acum. inmovilizado material", "012"},
    {"3", "EXISTENCIAS", "012"},
    {"30", "COMERCIALES", "012"},
    {"300", "Mercaderías", "012"},
    {"31", "MATERIAS PRIMAS", "01"},
    {"310", "Materias primas", "01"},
    {"4", "ACREEDORES Y DEUDORES COMERCIALES", "012"},
    {"40", "PROVEEDORES", "012"},
    {"400", "Proveedores", "012"},
    {"401", "Proveedores, efectos comerciales a pagar", "01"},
    {"41", "ACREEDORES VARIOS", "012"},
    {"410", "Acreedores por prestaciones de servicios", "012"},
    {"43", "CLIENTES", "012"},
    {"430", "Clientes", "012"},
    {"431", "Clientes, efectos comerciales a cobrar", "01"},
    {"436", "Clientes de dudoso cobro", "01"},
    {"44", "DEUDORES VARIOS", "01"},
    {"440", "Deudores", "01"},
    {"46", "PERSONAL", "012"},
    {"465", "Remuneraciones pendientes de pago", "012"},
    {"47", "ADMINISTRACIONES PÚBLICAS", "012"},
    {"470", "Hacienda Pública, deudora", "012"},
    {"472", "Hacienda Pública, IVA soportado", "012"},
    {"4720", "IVA soportado", "01"},
    {"473", "Hacienda Pública, retenciones y pagos", "012"},
    {"475", "Hacienda Pública, acreedora", "012"},
    {"4751", "H.P. acreedora por retenciones", "01"},
    {"476", "Organismos de la Seguridad Social", "012"},
    {"477", "Hacienda Pública, IVA repercutido", "012"},
    {"4770", "IVA repercutido", "01"},
    {"5", "CUENTAS FINANCIERAS", "012"},
    {"52", "DEUDAS A CORTO PLAZO", "012"},
    {"520", "Deudas c/p con entidades de crédito", "012"},
    {"523", "Proveedores de inmovilizado a c/p", "01"},
    {"55", "OTRAS CUENTAS NO BANCARIAS", "012"},
    {"551", "Cuenta corriente con socios y admin.", "012"},
    {"555", "Partidas pendientes de aplicación", "01"},
    {"57", "TESORERÍA", "012"},
    {"570", "Caja, euros", "012"},
    {"572", "Bancos e instituciones de crédito c/c", "012"},
    {"6", "COMPRAS Y GASTOS", "012"},
    {"60", "COMPRAS", "012"},
    {"600", "Compras de mercaderías", "012"},
    {"601", "Compras de materias primas", "01"},
    {"607", "Trabajos realizados por otras empresas", "01"},
    {"608", "Devoluciones de compras", "012"},
    {"609", "Rappels por compras", "01"},
    {"61", "VARIACIÓN DE EXISTENCIAS", "012"},
    {"610", "Variación de existencias de mercaderías", "012"},
    {"62", "SERVICIOS EXTERIORES", "012"},
    {"621", "Arrendamientos y cánones", "012"},
    {"622", "Reparaciones y conservación", "012"},
    {"623", "Servicios de profesionales independ.", "012"},
    {"624", "Transportes", "012"},
    {"625", "Primas de seguros", "012"},
    {"626", "Servicios bancarios y similares", "012"},
    {"627", "Publicidad, propaganda y rel. públicas", "012"},
    {"628", "Suministros", "012"},
    {"629", "Otros servicios", "012"},
    {"63", "TRIBUTOS", "012"},
    {"631", "Otros tributos", "012"},
    {"64", "GASTOS DE PERSONAL", "012"},
    {"640", "Sueldos y salarios", "012"},
    {"642", "Seguridad Social a cargo de la empresa", "012"},
    {"66", "GASTOS FINANCIEROS", "012"},
    {"662", "Intereses de deudas", "012"},
    {"68", "DOTACIONES PARA AMORTIZACIONES", "012"},
    {"680", "Amortización del inmovilizado intangible", "012"},
    {"681", "Amortización del inmovilizado material", "012"},
    {"7", "VENTAS E INGRESOS", "012"},
    {"70", "VENTAS DE MERCADERÍAS Y SERVICIOS", "012"},
    {"700", "Ventas de mercaderías", "012"},
    {"705", "Prestaciones de servicios", "012"},
    {"708", "Devoluciones de ventas", "012"},
    {"709", "Rappels sobre ventas", "01"},
    {"71", "VARIACIÓN DE EXISTENCIAS", "01"},
    {"710", "Variación de existencias de productos", "01"},
    {"75", "OTROS INGRESOS DE GESTIÓN", "012"},
    {"752", "Ingresos por arrendamientos", "012"},
    {"759", "Ingresos por servicios diversos", "012"},
    {"76", "INGRESOS FINANCIEROS", "012"},
    {"769", "Otros ingresos financieros", "012"},
    {"77", "BENEFICIOS DE ACTIVOS NO CORRIENTES", "01"},
    {"771", "Beneficios del inmovilizado material", "01"},
};

constexpr Currency kMoneda[] = {
    {"EURO", "EUR", 1.0, 2},
    {"PESETA", "ESP", kPesetaRate, 0},
};
// A euro company's second currency is the euro itself at rate 1, so that
// the euro amount of every line is its own amount (with no second record
// the rate would be 0: every conversion would warn and leave the euro
// amount at 0).
constexpr Currency kMoneda1[] = {
    {"EURO", "EUR", 1.0, 2},
    {"EURO", "EUR", 1.0, 2},
};

// The table slot the charts are opened in; CloseChartFiles empties this same slot afterwards.
constexpr int kChartTable = 15;

// Example: "/opt/x/../y" becomes "/opt/y/". A path that already ends in '/' keeps a single one, so
// each folder setting ends in exactly one separator.
std::string folder_text(const std::filesystem::path& p) {
  std::string s = p.lexically_normal().string();
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

Status make_folder(const std::string& folder) {
  if (!create_folders(folder)) return platform_status(PlatformError::PathNotFound, folder);
  return Status::OK();
}

// Writes a whole file at once: into a temporary beside it, then renamed.
Status write_whole(const std::string& path, std::string_view bytes) {
  if (const int err = write_file_whole(path, bytes); err != 0) return status_of(io_error(err, "write", path));
  return Status::OK();
}

// The old value is recorded before the write. If the write fails, roll_back still puts the old
// value back, or deletes the setting when there was none.
Status store_setting(InstallUndo& undo, std::string_view name, std::string_view value) {
  const std::string key = settings_key(kDefaultApplication, kDefaultSection);
  undo.setting(key, name);
  if (!write_setting(key, name, value)) {
    return platform_status(PlatformError::PathFileAccess, "settings store: " + std::string(name));
  }
  return Status::OK();
}

// Closes what the charts' writing opened, as an operation's epilogue does,
// however the writing ends.
struct CloseChartFiles {
  CloseChartFiles() = default;
  CloseChartFiles(const CloseChartFiles&) = delete;
  CloseChartFiles& operator=(const CloseChartFiles&) = delete;
  // Runs on every way out of the chart loop: a normal end, an early Status return or an exception.
  // The numbered files and the index engine's hold on them are therefore released before the files
  // are checked or rolled back.
  ~CloseChartFiles() {
    ServerState& s = server_state();
    s.numbered_files.close_all();
    process_index_engine().release_all();
    s.tablas.tablas[kChartTable] = TableEntry{};
  }
};

// Writes one default chart as table "PLANC" of company "0<chart>" in the program folder. Only
// accounts whose charts string holds the chart's digit are added. Both of its files go into report
// only after every account has been added.
Status write_chart(const std::string& program, int chart, InstallReport& report, InstallUndo& undo,
                   const std::function<void(const std::string&)>& progress) {
  // Chart c is the chart table "PLANC" of company "0c" in the program
  // folder. Characters, not "0" + text: that trips GCC 12's -Wrestrict at
  // -O3.
  std::string code = std::to_string(chart);
  // Example: chart 2 gives code "02" and base "<program>PLANC02".
  code.insert(code.begin(), '0');
  const CompanyPlace place{.folder = program, .code = code};
  const std::string base = program + "PLANC" + place.code;
  for (const char* ext : {".BVD", ".BVC"}) {
    // Both files are recorded before the table is opened, because opening it may create or change
    // them.
    if (Status s = undo.replacing(base + ext); !s.ok()) return s;
  }
  // Remembers how many messages were logged before, so a message added by a failed open can be
  // told apart from older ones and used as the reason.
  std::size_t logged = message_log().size();
  if (Status s = AbrirTabla(place, TableNo{kChartTable}, "PLANC"); !s.ok()) return s;
  if (!TablaAbierta(TableNo{kChartTable})) {
    std::vector<MessageRecord> log = message_log();
    std::string why = log.size() > logged ? log.back().text : "the chart table did not open";
    return platform_status(PlatformError::PathFileAccess, base + ".BVD: " + why);
  }
  StatusOr<TableEntry*> found = Tabla(TableNo{kChartTable});
  if (!found.ok()) return std::move(found.status);
  TableEntry& table = *found.value;
  const TableDefinition& def = table.def;
  const char digit = static_cast<char>('0' + chart);
  for (const ChartAccount& a : kChart) {
    // Example: account "101" has charts "01", so it goes into charts 0 and 1 but not chart 2.
    if (std::string_view(a.charts).find(digit) == std::string_view::npos) continue;
    // Resets the record buffer for each account. Every non-text field then gets "0", so it is
    // never left empty; the named fields are set below.
    prepare_slots(def, table.slots);
    Slots& slots = table.slots;
    for (int p = 1; p <= def.field_count(); ++p) {
      if (def.field(FieldNo{p}).kind != FieldKind::Text) slots[static_cast<std::size_t>(p)].assign(1, '0');
    }
    std::string title = utf8_to_cp1252(a.title);
    // A title that does not fit in 40 characters after conversion throws. install_files catches
    // the exception, rolls back and rethrows it.
    if (title.size() > 40) throw std::logic_error(std::string("chart title too long: ") + a.title);
    // The level is the number of digits in the code. Example: "4720" gets "4" and "1" gets "1".
    const std::string length = std::to_string(std::string_view(a.code).size());
    const std::pair<int, std::string_view> values[] = {
        {1, a.code}, {2, title}, {3, length}, {6, "0"}};
    for (const auto& [field, value] : values) {
      // Field numbers are mapped to record positions because a repeated field takes several
      // positions. In PLANC, the fields before 12 keep their own number as their position, so
      // fields 1, 2, 3 and 6 land where their numbers say.
      StatusOr<std::string*> slot = Campo(TableNo{kChartTable}, FieldNo{def.position_of(field)});
      if (!slot.ok()) return std::move(slot.status);
      slot.value->assign(value);
    }
    StatusOr<std::int32_t> added = AltaRegistro(TableNo{kChartTable});
    if (!added.ok()) return std::move(added.status);
    // A non-positive record number from the add counts as a failure, even when its Status is OK.
    if (added.value <= 0) {
      return platform_status(PlatformError::PathFileAccess, base + ".BVD: account " + a.code + " not added");
    }
  }
  for (const char* ext : {".BVD", ".BVC"}) {
    report.files.push_back(resolve_path(base + ext));
    if (progress) progress(report.files.back());
  }
  return Status::OK();
}

// Lays the installation down in `report`'s folders, noting in `undo`
// what it changes.
Status lay_down(InstallReport& report, InstallUndo& undo, const std::function<void(const std::string&)>& progress) {
  // Folders are created in this order and each is recorded before it is made. Because the data
  // folder exists by the time Conceptos/ and Global/ are made, only those last two are recorded
  // for it.
  const std::string& program = report.program_dir;
  const std::string& data = report.data_dir;
  const std::string conceptos = data + "Conceptos/";
  const std::string global = data + "Global/";
  for (const std::string& f : {program, data, conceptos, global}) {
    undo.making_folder(f);
    if (Status s = make_folder(f); !s.ok()) return s;
  }

  // Records the file in undo, writes it, then lists it in the report and calls progress. A file is
  // reported only once it is fully written.
  auto put = [&](const std::string& path, std::string_view bytes) -> Status {
    if (Status s = undo.replacing(path); !s.ok()) return s;
    if (Status s = write_whole(path, bytes); !s.ok()) return s;
    report.files.push_back(path);
    if (progress) progress(path);
    return Status::OK();
  };

  // One definition file ("<name>.BVA") is written per layout, in the order of reference_layouts().
  for (const TableLayout& t : reference_layouts()) {
    if (Status s = put(program + t.name + ".BVA", definition_bytes(t)); !s.ok()) return s;
  }
  const std::string iva = vat_types_file(reference_vat_types());
  const std::string moneda = currency_file(kMoneda);
  const std::string moneda1 = currency_file(kMoneda1);
  // Each of the three files is written twice: once in the program folder and once in Conceptos/.
  for (const std::string& folder : {program, conceptos}) {
    for (const auto& [name, bytes] : {std::pair<const char*, const std::string*>{"IVA03.BVF", &iva},
                                      {"Moneda.bvf", &moneda},
                                      {"Moneda1.bvf", &moneda1}}) {
      if (Status s = put(folder + name, *bytes); !s.ok()) return s;
    }
  }

  for (const auto& [name, value] : {std::pair<const char*, const std::string*>{"Directory", &program},
                                    {"DATOS_DIR", &data},
                                    {"Con_Dir", &conceptos},
                                    {"IVA_DIR", &conceptos},
                                    {"GLOBAL_DIR", &global}}) {
    if (Status s = store_setting(undo, name, *value); !s.ok()) return s;
  }
  // The previous "icurrdigits" of section "intl" is recorded before being set to "2". The
  // program-folder settings above are stored first, as the start-up routine below reads them.
  undo.setting(profile_key("intl"), "icurrdigits");
  if (!write_profile_string("intl", "icurrdigits", "2")) {
    return platform_status(PlatformError::PathFileAccess, "settings store: icurrdigits");
  }
  // guarded turns a failure of the start-up routine into a returned Status, so it is rolled back
  // like any other step.
  if (Status s = guarded([] { InicioServidor(); }); !s.ok()) return s;

  {
    // The start-up routine above made `program` the program folder, where
    // the chart's definition was just written.
    CloseChartFiles closing;
    for (int chart = 0; chart <= 2; ++chart) {
      if (Status s = write_chart(program, chart, report, undo, progress); !s.ok()) return s;
    }
  }
  // The charts' indexes are closed now (and let go of: an index whose
  // last write the disk refused stays locked by the engine that kept it):
  // one left marked unfinished was not laid down whole.
  process_index_engine().forget_files();
  // The check runs only after the index engine has dropped the files. Each ".BVC" written so far
  // is checked, and an unsound one is reported as an I/O error on writing it.
  for (const std::string& file : report.files) {
    if (wildcard_match("*.BVC", file) && !integrity_check(file).sound()) return status_of(io_error(EIO, "write", file));
  }
  return Status::OK();
}

// Lays the installation down; a failure takes back what was done.
Status install_files(std::string_view program_dir, std::string_view data_dir, InstallReport& report,
                     const std::function<void(const std::string&)>& progress) {
  // Neither folder may be empty. An empty name would otherwise resolve to the current directory.
  if (program_dir.empty() || data_dir.empty()) {
    return platform_status(PlatformError::InvalidCall, "install: empty folder name");
  }
  // Both folders are made absolute, normalized and given a trailing '/' before anything is
  // created. Every later path is built by appending to these strings.
  report.program_dir = folder_text(std::filesystem::absolute(normalize_separators(program_dir)));
  report.data_dir = folder_text(std::filesystem::absolute(normalize_separators(data_dir)));
  // A failure anywhere takes back what was done: the folders as they were,
  // the files replaced back in place, the settings as before. The index
  // engine lets go of the charts' files (and of what it kept of them)
  // before they are taken back; the program folder is read again from the
  // settings as they were.
  InstallUndo undo;
  // The order matters. The engine drops the chart files first, because otherwise they could not be
  // removed or renamed back. The start-up routine runs last, so it reads the restored settings.
  auto take_back = [&] {
    process_index_engine().forget_files();
    undo.roll_back();
    InicioServidor();
  };
  Status laid;
  try {
    laid = lay_down(report, undo, progress);
  } catch (...) {  // a programming error: taken back all the same
    // The exception path rolls back without guarded and rethrows. An exception from the rollback
    // itself would replace the original one.
    take_back();
    throw;
  }
  if (!laid.ok()) {
    // If the rollback fails, its Status is returned instead of the installation's own failure.
    if (Status s = guarded(take_back); !s.ok()) return s;
    return laid;
  }
  // Only a complete success keeps the changes. Returning without keep or roll_back would roll back
  // in InstallUndo's destructor.
  undo.keep();
  return Status::OK();
}

}  // namespace

std::span<const ChartAccount> reference_chart() { return kChart; }

Status install_reference(std::string_view program_dir, std::string_view data_dir, InstallReport* report,
                         const std::function<void(const std::string&)>& progress) {
  // The work goes into a local report, so the caller's report stays as it was when installation
  // fails.
  InstallReport made;
  if (Status s = install_files(program_dir, data_dir, made, progress); !s.ok()) return s;
  if (report != nullptr) *report = std::move(made);
  return Status::OK();
}

}  // namespace brivane
