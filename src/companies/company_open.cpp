/*
 * Opens, lists and creates companies whose descriptors live in local folders. Opening first
 * resolves the descriptor path, checks it with CompanyFileChecker and reads the fixed record. It
 * refuses a missing code or a wrong password, and only then fills the link object's company fields
 * and ServerState's level digits and folders, recovers unfinished postings, syncs the global
 * folder and loads cost levels. Creation goes through crear_empresa_local and then reloads the
 * company list so the new descriptor shows up. The table-opening and fiscal-year helpers read
 * config_empresa, so they need a successful opening first.
 */
#include "companies/company_open.h"
#include "link/store_failures.h"

#include "link/errors.h"
#include "companies/company_create.h"
#include "companies/company_file_checker.h"
#include "companies/descriptor.h"
#include "companies/descriptor_path.h"
#include "platform/blanks.h"
#include "platform/case_fold.h"
#include "platform/file_paths.h"
#include "platform/numbered_files.h"
#include "platform/variant.h"
#include "store/company_tables.h"
#include "store/server_state.h"
#include "store/write_unit.h"
#include "store/settings.h"

namespace brivane {
namespace {

// Leading number of the text, truncated toward zero; text with no leading number gives 0.
int val(std::string_view s) {
  double d = 0;
  return leading_number(s, d) ? static_cast<int>(d) : 0;
}

std::string trim(std::string_view s) { return std::string(trim_spaces(s)); }

bool has_separator(std::string_view s) { return s.find_first_of("/\\") != std::string_view::npos; }

std::string folder_part(std::string_view s) {
  const std::size_t at = s.find_last_of("/\\");
  return at == std::string_view::npos ? std::string() : std::string(s.substr(0, at + 1));
}

// The descriptor's fixed record, as stored (Windows-1252 bytes).
std::string read_fixed_record(const std::string& path) {
  NumberedFiles& files = server_state().numbered_files;
  const int n = files.free_number();
  files.open(n, path, OpenMode{FileAccess::Read, FileShare::Shared});
  std::string rec(static_cast<std::size_t>(kDescriptorFixedLength), '\0');
  std::uint64_t size = 0;
  try {
    size = files.size(n);
    files.read_at(n, 0, rec.data(), rec.size());
  } catch (...) {
    files.close(n);
    throw;
  }
  files.close(n);
  // A zero-length file gives an empty record, which open_existing reports as a missing company.
  if (size == 0) rec.clear();
  return rec;
}

// The global register's folder: the setting wins; the company's extended
// setting fills an empty one, and is filled from it when empty itself.
void sync_carpeta_global(const LinkState& s) {
  ServerState& st = server_state();
  try {
    const std::string setting = LeerAjusteTexto("GLOBAL_DIR");
    const std::string company = leer_valor_config(s.archivo_empresa, "Global_Dir");
    if (trim(setting).empty()) {
      st.carpeta_global = company;
      GuardarAjuste("Global_Dir", company);
    } else {
      st.carpeta_global = setting;
      if (trim(company).empty()) escribir_ajuste_extendido(s.archivo_empresa, "GLOBAL_DIR", setting,
                                                        st.empresa_local_abierta);
    }
  } catch (const AutomationError&) {
    // Ignored: the folder keeps what it had.
  }
}

void load_cost_levels(const LinkState& s) {
  ServerState& st = server_state();
  const std::string r = leer_ajuste_extendido(s.archivo_empresa, "NivelesCosto");
  if (r.empty()) return;
  // The first three characters give cost levels 1 to 3, and a seven-character text adds levels 4
  // and 5. Level 0 takes the number in the last two characters. Example: "1234512" gives 1, 2, 3,
  // 4, 5 and 12; "12304" gives 1, 2, 3 and 4.
  for (std::size_t i = 0; i < 3 && i < r.size(); ++i) {
    st.niveles_coste[i + 1] = static_cast<std::uint8_t>(val(r.substr(i, 1)));
  }
  if (r.size() == 7) {
    st.niveles_coste[4] = static_cast<std::uint8_t>(val(r.substr(3, 1)));
    st.niveles_coste[5] = static_cast<std::uint8_t>(val(r.substr(4, 1)));
  }
  st.niveles_coste[0] = static_cast<std::uint8_t>(val(r.substr(r.size() >= 2 ? r.size() - 2 : 0)));
}

void open_existing(LinkState& s, std::string_view empresa_arg, const std::string& password) {
  std::string empresa(empresa_arg);
  if (empresa.empty()) empresa = LeerAjusteTexto("Active");
  const std::string path = ruta_descriptor(empresa);
  // The path is stored and the code cleared before any check, so every refusal below leaves the
  // tried file named and no company code set.
  s.archivo_empresa = path;
  s.codigo_empresa.clear();  // a failed opening leaves no company open

  const std::string resolved = resolve_path(path);
  // A name with no readable file is reported as a missing company before the checker runs.
  if (!file_size(resolved)) raise_error(Err::EmpresaNoExiste, empresa);
  const std::string check = CompanyFileChecker().Check(path);
  if (check != "OK") raise_error(Err::ActualizarPrograma, check);
  const std::string rec = read_fixed_record(path);
  if (rec.empty()) raise_error(Err::EmpresaNoExiste, empresa);

  const std::string code = campo_de_registro(rec, "COMUN");
  if (val(code) == 0) raise_error(Err::NumeroEmpresaNoValido, empresa);

  ServerState& st = server_state();
  st.empresa_local_abierta = true;
  // The password sits in record bytes 95 to 98 (0-based). A stored one that decodes to empty means
  // no password; any other must equal the given text exactly.
  const std::string stored_password = rec.substr(95, 4);
  const std::string p = descifrar_password(stored_password);
  if (!p.empty() && p != password) raise_error(Err::PasswordNoValido, empresa);

  s.config_empresa = rec;
  s.codigo_empresa = code;
  s.mes_inicio = fixed_text(campo_de_registro(rec, "APERTURA"), 2);
  const std::string nivel = campo_de_registro(rec, "NIVEL");
  // Each NIVEL digit fills one account level, and missing digits give 0, so "123" gives 1, 2, 3,
  // 0, 0.
  for (std::size_t i = 0; i < 5; ++i) {
    st.niveles_cuenta[i] = static_cast<std::int16_t>(i < nivel.size() ? val(nivel.substr(i, 1)) : 0);
  }
  st.carpeta_actual = LeerAjusteTexto("DIRECTORY");
  // The folder of the company's files: the one the client named, or, for a
  // bare name, the data folder the descriptor was found in (the company's
  // tables live beside its descriptor, never in the program folder).
  s.carpeta_empresa = folder_part(empresa);
  if (s.carpeta_empresa.empty()) s.carpeta_empresa = folder_part(path);
  // A posting or cancelling that a stopped writer left half-done is rolled
  // back before anything reads the books.
  recover_company(s.carpeta_empresa, s.codigo_empresa);
  sync_carpeta_global(s);
  load_cost_levels(s);
}

}  // namespace

void load_empresas_local(LinkState& s) {
  if (!s.empresas) s.empresas = Collection::create();
  s.empresas->clear();
  try {
    std::string folder = LeerAjusteTexto("DATOS_DIR");
    if (folder.empty()) folder = LeerAjusteTexto("DATOS_DIR");
    if (folder.empty()) return;  // "not installed": the list stays empty
    for (const std::string& name : list_matching(folder, "*.BVT")) {
      s.empresas->add(Variant(folder + name));
    }
  } catch (const AutomationError&) {
    // Errors are ignored: the list keeps what was found.
  }
}

void abrir_empresa_local(LinkState& s, std::string_view empresa, std::string& password) {
  // The "/C" prefix marks the text as creation switches. The new path comes back through password,
  // and the list is reloaded so it includes the new descriptor.
  if (password.size() >= 2 && password[0] == '/' && (password[1] == 'C' || password[1] == 'c')) {
    const std::string path = crear_empresa_local(empresa, password);
    s.archivo_empresa = path;
    load_empresas_local(s);
    password = path;
    return;
  }
  open_existing(s, empresa, password);
}

std::string crear_empresa(LinkState& s, std::string_view nombre, std::string_view anio,
                          std::string_view niveles, std::string_view auxiliares,
                          std::string_view moneda_base, std::string_view mes_apertura,
                          std::int32_t plan, std::int32_t iva_igic) {
  const std::string sw =
      switches_crear_empresa(anio, niveles, auxiliares, moneda_base, mes_apertura, plan, iva_igic);
  const std::string path = crear_empresa_local(nombre, sw);
  load_empresas_local(s);
  return path;
}

std::string empresa_anio_anterior_local(const LinkState& s) {
  const std::string r = leer_ajuste_extendido(s.archivo_empresa, "Empresa Anterior");
  // An empty name, or one that contains a folder separator, is returned as it stands; only a bare
  // file name gets the company folder in front.
  if (r.empty() || has_separator(r)) return r;
  // This link object's company folder, whatever company another object
  // works on.
  return s.carpeta_empresa + r;
}

int archivo_moneda_base(const LinkState& s) {
  double base = 0;
  if (!leading_number(campo_de_registro(s.config_empresa, "ARCHIVOMONEDABASE"), base)) base = 0;
  // Only a leading number of exactly 1 selects the second currency file; "2", text without a
  // number and an empty field all give 0.
  return base == 1 ? 1 : 0;
}

void abrir_tablas_empresa(const LinkState& s) {
  raise_if_failed(AbrirTablasEmpresa(s.company_place(), archivo_moneda_base(s)));
}

void abrir_tablas_empresa(const LinkState& s, std::span<const int> tablas) {
  raise_if_failed(AbrirTablasEmpresa(s.company_place(), archivo_moneda_base(s), tablas));
}

FiscalYear ejercicio(const LinkState& s) {
  return FiscalYear{campo_de_registro(s.config_empresa, "AÑO"), s.mes_inicio};
}

}  // namespace brivane
