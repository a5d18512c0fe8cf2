// Posting, entry lines: one "EXTRA" record per ApunteClass, with the
// account created when missing, the analytic number, the notes, the PDF
// attachment and the period totals.
#ifndef BRIVANE_WEB_ONLY

#include <memory>
#include <string>

#include "link/record_classes.h"
#include "companies/analytic_counter.h"
#include "companies/currency.h"
#include "entries/entry_lines.h"
#include "entries/posting_run.h"
#include "platform/cp1252.h"
#include "platform/file_paths.h"
#include "store/balance_upkeep.h"
#include "store/company_tables.h"
#include "store/folders.h"
#include "store/paths.h"
#include "store/record_file.h"
#include "store/server_state.h"
#include "store/table_reader.h"
#include "link/store_failures.h"

namespace brivane::posting {
namespace {

namespace A = rec::apunte;

std::string mayusculas(std::string t) {
  for (char& c : t) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return t;
}
constexpr int kE = tabla::kApuntes;
constexpr int kP = tabla::kPlan;
const char kSinTitulo[] = "Cuenta Sin Título";
const char kMemoVacio[] = {'\0', '\0', '\0', '\0'};

// The account of the line (laid into "PLANC"'s key width): its record, the
// new "Cuenta Sin Título" record when it is missing (0 when that add is
// refused).
std::int32_t asegurar_cuenta(PostingRun& run, const std::string& cuenta) {
  const std::string clave = en_ancho(kP, 1, cuenta);
  std::int32_t r = buscar(kP, 1, clave);
  if (r != 0) return r;
  limpiar_slots(kP);
  *value_or_raise(Campo(TableNo{kP}, FieldNo{1})) = clave;
  *value_or_raise(Campo(TableNo{kP}, FieldNo{2})) = en_ancho(kP, 2, utf8_to_cp1252(kSinTitulo));
  *value_or_raise(Campo(TableNo{kP}, FieldNo{3})) = en_ancho(kP, 3, "0");
  poner_bytes(kP, 6, "0");
  const std::vector<FieldNo> totales = PosicionesTotales(value_or_raise(Tabla(TableNo{kP}))->def);
  for (FieldNo p : totales) value_or_raise(Campo(TableNo{kP}, p))->assign(1, '0');  // not = "0": GCC 12 -Wrestrict at -O3
  std::int32_t usar = 0;
  raise_if_failed(PrimeroConClave(TableNo{kP}, clave, RecordNo{run.alta(TableNo{kP}, "la cuenta " + texto_de_slot(clave), totales)}, usar));
  return usar;
}

// Copies the attachment beside the company's files; a name that is not a
// PDF's makes 55000 pending, a missing file is skipped.
void adjuntar(PostingRun& run, const std::string& archivo, int linea) {
  if (mayusculas(archivo).find(".PDF") == std::string::npos) {
    run.pendiente_error(Err::SoloPdf);
    return;
  }
  const std::string origen = normalize_separators(archivo);
  if (!ExisteArchivo(origen)) return;
  const std::string& descriptor = run.s.archivo_empresa;
  const std::string carpeta = descriptor.substr(0, descriptor.size() >= 4 ? descriptor.size() - 4 : 0);
  CrearCarpetas(carpeta);
  const std::string nombre = cp1252_to_utf8(slot(kE, 1) + slot(kE, 3) + slot(kE, 2)) + ".pdf";
  if (!copy_file(origen, join_path(carpeta, nombre))) {
    run.no_grabados.push_back("el documento " + archivo + " del apunte " + std::to_string(linea));
  }
}

void grabar_apunte(PostingRun& run, RecordObject& a, int linea) {
  LinkState& s = run.s;
  limpiar_slots(kE);
  poner_bytes(kE, 1, s.fecha_trabajo);
  poner_texto(kE, 3, s.numero_trabajo);

  std::uint8_t tipo = a.at(A::TIPO).to_byte();
  double firmado = 0;
  lado_y_signo(tipo, a.at(A::Importe).to_double(), firmado);
  a.set(A::TIPO, Variant(tipo));
  poner_texto(kE, 2, a.text(A::Cuenta));
  poner_texto(kE, 4, a.text(A::Descripcion));
  poner_bytes(kE, 5, std::to_string(tipo));

  double euros = 0, pesetas = 0;
  calcular_moneda(firmado, euros, pesetas);
  const ServerState& st = server_state();
  poner_numero(kE, 6, pesetas);
  poner_bytes(kE, 7, std::to_string(a.at(A::Punteo).to_byte()));
  poner_numero(kE, 9, st.monedas.cambio);
  poner_numero(kE, 10, euros);
  poner_bytes(kE, 11, run.ranura);
  poner_numero(kE, 12, cambio_trabajo());
  poner_numero(kE, 13, firmado);
  const std::string& canal = a.text(A::Canal);
  poner_texto(kE, 14, canal == "N" ? run.canal : canal);
  poner_texto(kE, 15, s.usuario);
  poner_bytes(kE, 16, std::string_view(kMemoVacio, 4));
  poner_bytes(kE, 20, run.hoy);
  poner_texto(kE, 8, codigo_diario(a.text(A::Diario)));
  poner_texto(kE, 22, a.text(A::Referencia));

  const std::string cuenta = slot(kE, 2);
  const std::string que = "el apunte " + std::to_string(linea) + " (cuenta " + texto_de_slot(cuenta) + ")";
  const std::int32_t rc = asegurar_cuenta(run, cuenta);
  bool analitica = false;
  if (rc > 0) {
    std::string stored;
    raise_if_failed(LeerCampoTexto(TableNo{kP}, RecordNo{rc}, FieldNo{pos(kP, 7)}, stored));
    poner_bytes(kE, 17, stored);
    raise_if_failed(LeerCampoTexto(TableNo{kP}, RecordNo{rc}, FieldNo{pos(kP, 6)}, stored));
    analitica = stored == "1";
  }
  if (analitica) poner_bytes(kE, 18, SiguienteAnalitico(s.archivo_empresa));

  const std::int32_t r = run.alta(TableNo{kE}, que);
  if (r == 0) return;  // nothing of this line lands on another record
  if (analitica && leading_value(slot(kE, 18)) > 0) {
    run.analiticas.push_back(LineaAnalitica{cuenta, leading_value(slot(kE, 6)), 0.0, r});
  }

  const std::string& notas = a.text(A::NOTAS);
  if (!notas.empty() && run.lector_apuntes != nullptr) {
    TableReader& lector = *run.lector_apuntes;
    raise_if_failed(lector.GoToRecord(r));
    if (value_or_raise(lector.RecordNumber()) > 0) {
      raise_if_failed(lector.Edit());
      raise_if_failed(lector.SetField(16, 0, Variant(notas)));
      raise_if_failed(lector.Update());
    }
  }

  const std::string& imagen = a.text(A::ArchivoImagen);
  if (!imagen.empty()) adjuntar(run, imagen, linea);

  *value_or_raise(Campo(TableNo{kP}, FieldNo{1})) = en_ancho(kP, 1, cuenta);
  raise_if_failed(ActualizarSaldoCuenta(+1, run.totales));
}

}  // namespace

void grabar_apuntes(PostingRun& run) {
  // The company totals of the lines are written once, after the lines;
  // when a line fails, those of the lines written before it still are.
  Collection& lineas = run.s.collection(ResultSet::Apuntes);
  try {
    for (std::int32_t i = 1; i <= lineas.count(); ++i) {
      auto a = std::dynamic_pointer_cast<RecordObject>(lineas.item(i).to_object());
      if (!a) raise_platform(PlatformError::TypeMismatch, "Apunte " + std::to_string(i));
      grabar_apunte(run, *a, static_cast<int>(i));
    }
  } catch (...) {
    // Those of the lines before the failure; the failure that stopped the
    // lines is the one the client hears.
    static_cast<void>(GrabarTotalesEmpresa(run.s.archivo_empresa, run.totales));
    throw;
  }
  raise_if_failed(GrabarTotalesEmpresa(run.s.archivo_empresa, run.totales));
}

}  // namespace brivane::posting

#endif  // BRIVANE_WEB_ONLY
