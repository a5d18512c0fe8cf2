/*
 * Holds the reference table layouts: each table's name, title, field rows and key-segment rows.
 * The layouts are looked up by name without regard to case and turned into the bytes of a
 * definition file. That file is a header record, then one fixed-width record per field position,
 * then one record per key segment. The installer writes one such file per layout.
 */
#include "store/layouts.h"

#include <cstring>
#include <stdexcept>

#include "store/table_definition.h"

namespace brivane {

namespace {

// Generated once from the reference layout document; edit here.
constexpr FieldLayout kPlancFields[] = {
    {1, "CUENTA", 0, 10, 1},
    {2, "TITULO", 0, 40, 1},
    {3, "NIVEL", 0, 1, 1},
    {4, "RESERVADO 04", 0, 1, 1},
    {5, "RESERVADO 05", 0, 1, 1},
    {6, "ANALITICA", 0, 1, 1},
    {7, "CAMPO 07", 0, 1, 1},
    {8, "MARCA ANALITICA", 0, 1, 1},
    {9, "RESERVADO 09", 0, 1, 1},
    {10, "RESERVADO 10", 0, 1, 1},
    {11, "RESERVADO 11", 0, 1, 1},
    {12, "DEBE", 3, 8, 15},
    {13, "HABER", 3, 8, 15},
    {14, "NIF", 0, 15, 1},
    {15, "NOTAS", 0, 40, 1},
    {16, "RESERVADO 16", 0, 1, 1},
    {17, "RESERVADO 17", 0, 1, 1},
    {18, "RESERVADO 18", 0, 1, 1},
    {19, "RESERVADO 19", 0, 1, 1},
    {20, "OMITIR347", 0, 1, 1},
    {21, "OMITIR415", 0, 1, 1},
    {22, "CLAVE347", 0, 1, 1},
    {23, "RESERVADO 23", 0, 1, 1},
    {24, "RESERVADO 24", 0, 1, 1},
    {25, "RESERVADO 25", 0, 1, 1},
    {26, "CRITERIO CAJA", 0, 1, 1},
};
// The key segments of PLANC. The "Costo" and "PlanA" tables reuse these together with PLANC's
// fields, so any change here changes all three definition files.
constexpr SegmentLayout kPlancKeys[] = {
    {1, 1, 1, 10},
    {2, 2, 1, 40},
};
constexpr FieldLayout kExtraFields[] = {
    {1, "Fecha", 5, 6, 1},
    {2, "CUENTA", 0, 10, 1},
    {3, "Asiento", 0, 6, 1},
    {4, "DESCRIPCION", 0, 40, 1},
    {5, "TIPO", 0, 1, 1},
    {6, "IMPORTE", 3, 8, 1},
    {7, "PUNTEO", 0, 1, 1},
    {8, "DIARIO", 0, 1, 1},
    {9, "CAMBIO EURO", 3, 8, 1},
    {10, "IMPORTE EUROS", 3, 8, 1},
    {11, "MONEDA", 0, 1, 1},
    {12, "CAMBIO MONEDA", 3, 8, 1},
    {13, "VALOR EN MONEDA", 3, 8, 1},
    {14, "CANAL", 0, 3, 1},
    {15, "USUARIO", 0, 2, 1},
    {16, "NOTAS", 10, 4, 1},
    {17, "CAMPO 07 CUENTA", 0, 1, 1},
    {18, "NUMERO ANALITICO", 0, 6, 1},
    {19, "CUENTA ANALITICA", 0, 10, 1},
    {20, "FECHA GRABACION", 5, 6, 1},
    {21, "RESERVADO 21", 0, 1, 1},
    {22, "REFERENCIA", 0, 20, 1},
};
constexpr SegmentLayout kExtraKeys[] = {
    {1, 1, 1, 6},
    {1, 3, 1, 6},
    {2, 2, 1, 10},
    {2, 1, 1, 6},
    {3, 18, 1, 6},
    {4, 22, 1, 20},
};
constexpr FieldLayout kDatosFields[] = {
    {1, "CUENTA", 0, 10, 1},
    {2, "NOMBRE", 0, 40, 1},
    {3, "NIF", 0, 15, 1},
    {4, "DIRECCION", 0, 40, 1},
    {5, "CP", 0, 5, 1},
    {6, "MUNICIPIO", 0, 30, 1},
    {7, "PROVINCIA", 0, 22, 1},
    {8, "CVP", 0, 1, 1},
    {9, "IMPORTE 347", 3, 8, 1},
    {10, "TELEFONO", 0, 15, 1},
    {11, "FAX", 0, 15, 1},
    {12, "RIESGO", 3, 8, 1},
    {13, "TIPO IVA", 0, 2, 1},
    {14, "NOTAS", 0, 40, 1},
    {15, "PAIS", 0, 2, 1},
    {16, "VENCIMIENTOS", 0, 15, 1},
    {17, "DIAS DE PAGO", 0, 15, 1},
    {18, "EMAIL", 0, 50, 1},
    {19, "PAGINA WEB", 0, 50, 1},
    {20, "OMITIR347", 0, 1, 1},
    {21, "OMITIR415", 0, 1, 1},
    {22, "TRIMESTRE1 347", 3, 8, 1},
    {23, "TRIMESTRE2 347", 3, 8, 1},
    {24, "TRIMESTRE3 347", 3, 8, 1},
    {25, "TRIMESTRE4 347", 3, 8, 1},
    {26, "CRITERIO CAJA", 0, 1, 1},
};
constexpr SegmentLayout kDatosKeys[] = {
    {1, 1, 1, 10},
    {2, 2, 1, 40},
};
constexpr FieldLayout kIva01Fields[] = {
    {1, "CLIENTE/PROVEEDOR", 0, 10, 1},
    {2, "NOMBRE", 0, 40, 1},
    {3, "NIF", 0, 15, 1},
    {4, "RESERVADO 04", 0, 1, 1},
    {5, "FACTURA No.", 0, 20, 1},
    {6, "BASE", 3, 8, 1},
    {7, "TIPO IVA/IGIC", 0, 2, 1},
    {8, "ASIENTO (DOC) CONTABLE", 0, 6, 1},
    {9, "CUENTA IVA", 0, 10, 1},
    {10, "S/R/T/C", 0, 1, 1},
    {11, "FECHA FACTURA", 5, 6, 1},
    {12, "NUMERO DE ORDEN", 0, 10, 1},
    {13, "PORCENTAJE IVA", 2, 4, 1},
    {14, "PORCENTAJE RECARGO", 2, 4, 1},
    {15, "TOTAL", 3, 8, 1},
    {16, "PRORRATA", 0, 3, 1},
    {17, "CUOTA IVA/IGIC", 3, 8, 1},
    {18, "CUOTA RECARGO", 3, 8, 1},
    {19, "RESERVADO 19", 0, 1, 1},
    {20, "RESERVADO 20", 0, 1, 1},
    {21, "FECHA CONTABLE", 5, 6, 1},
    {22, "REFERENCIA", 0, 20, 1},
    {23, "CUOTA PRORRATA", 3, 8, 1},
    {24, "SERIE FACTURAS", 0, 10, 1},
    {25, "CLAVE OPERACION", 0, 1, 1},
    {26, "FECHA COBRO", 5, 6, 1},
    {27, "MEDIO COBRO", 0, 1, 1},
    {28, "DESCRIPCION MEDIO COBRO", 0, 40, 1},
    {29, "PORCENTAJE RETENCION", 2, 4, 1},
    {30, "REGIMEN ESPECIAL", 0, 2, 1},
    {31, "LIQUIDO", 3, 8, 1},
    {32, "RESERVADO 32", 0, 1, 1},
    {33, "SII CODIGO", 0, 4, 1},
    {34, "SII DESCRIPCION", 10, 4, 1},
    {35, "SII ID", 0, 20, 1},
    {36, "SII FACTURA EXTENDIDA", 0, 60, 1},
    {37, "SII RECTIFICATIVA DUA", 10, 4, 1},
    {38, "SII PERIODO", 0, 2, 1},
};
constexpr SegmentLayout kIva01Keys[] = {
    {1, 1, 1, 10},
    {1, 5, 1, 20},
    {1, 11, 1, 6},
    {2, 5, 1, 20},
    {3, 10, 1, 1},
    {3, 12, 1, 10},
    {4, 21, 1, 6},
    {4, 8, 1, 6},
};
constexpr FieldLayout kEfectFields[] = {
    {1, "FECHA VENCIMIENTO", 5, 6, 1},
    {2, "CUENTA", 0, 10, 1},
    {3, "TITULO", 0, 40, 1},
    {4, "NOTAS", 0, 40, 1},
    {5, "CARTERA/BANCO", 0, 10, 1},
    {6, "IMPORTE", 3, 8, 1},
    {7, "MARCA", 0, 2, 1},
    {8, "FECHA CONTABLE", 5, 6, 1},
    {9, "ASIENTO CONTABLE", 0, 6, 1},
};
constexpr SegmentLayout kEfectKeys[] = {
    {1, 1, 1, 6},
    {1, 2, 1, 10},
    {2, 8, 1, 6},
    {2, 9, 1, 6},
};
constexpr FieldLayout kPresuFields[] = {
    {1, "CUENTA", 0, 10, 1},
    {2, "TITULO", 0, 40, 1},
    {3, "PRESUPUESTO", 3, 8, 12},
    {4, "NIVEL", 0, 1, 1},
    {5, "ANALITICA", 0, 1, 1},
};
constexpr SegmentLayout kPresuKeys[] = {
    {1, 1, 1, 10},
    {2, 2, 1, 40},
};
constexpr SegmentLayout kAnaliKeys[] = {
    {1, 1, 1, 6},
    {1, 3, 1, 6},
    {2, 2, 1, 10},
    {2, 1, 1, 6},
    {3, 18, 1, 6},
    {4, 19, 1, 10},
    {4, 1, 1, 6},
};
constexpr FieldLayout kGuid1Fields[] = {
    {1, "ASIENTO", 0, 6, 1},
    {2, "GUID", 0, 38, 1},
};
constexpr SegmentLayout kGuid1Keys[] = {
    {1, 1, 1, 6},
    {2, 2, 1, 38},
};
constexpr FieldLayout kInmo3Fields[] = {
    {1, "codigo", 0, 10, 1},
    {2, "DESCRIPCION", 0, 40, 1},
    {3, "RESERVADO 03", 0, 1, 1},
    {4, "CUENTA PROVEEDOR", 0, 10, 1},
    {5, "CUENTA ACTIVO", 0, 10, 1},
    {6, "CUENTA AMORTIZACION", 0, 10, 1},
    {7, "CUENTA GASTOS", 0, 10, 1},
    {8, "PERIODO AMORT MESES", 0, 2, 1},
    {9, "RESERVADO 09", 0, 1, 1},
    {10, "MATERIAL INMATERIAL", 0, 1, 1},
    {11, "TIPO ELEMENTO", 0, 2, 1},
    {12, "CENTRO INVENTARIO", 0, 3, 1},
    {13, "ELEMENTO TABLA", 0, 7, 1},
    {14, "VIDA UTIL ANOS", 0, 3, 1},
    {15, "VIDA UTIL MESES", 0, 2, 1},
    {16, "PORCENTAJE", 0, 5, 1},
    {17, "METODO", 0, 1, 1},
    {18, "VALOR INICIAL", 0, 12, 1},
    {19, "IMPORTE AMORTIZADO", 0, 12, 1},
    {20, "VALOR ACTUAL", 0, 12, 1},
    {21, "VALOR RESIDUAL", 0, 12, 1},
    {22, "FECHA COMPRA", 0, 8, 1},
    {23, "FECHA ENTRADA FUNCION", 0, 8, 1},
    {24, "FECHA ULT AMORTIZACION", 0, 8, 1},
    {25, "FECHA FIN AMORTIZACION", 0, 8, 1},
    {26, "FECHA BAJA", 0, 8, 1},
    {27, "NOTAS", 0, 80, 1},
    {28, "VALOR AMORT ANTERIOR", 0, 12, 1},
    {29, "FECHA 1 REVISION", 0, 8, 1},
    {30, "FECHA 2 REVISION", 0, 8, 1},
    {31, "REVISION 1 PORCENTAJE", 0, 9, 1},
    {32, "REVISION 2 PORCENTAJE", 0, 9, 1},
    {33, "CENTRO COSTOS", 0, 10, 1},
    {34, "CANAL", 0, 3, 1},
    {35, "ESTADO", 0, 1, 1},
    {36, "RESTRICCIONES", 0, 2, 1},
    {37, "VALOR MERCADO", 0, 12, 1},
    {38, "VALOR CATASTRAL", 0, 12, 1},
    {39, "DESCRIPCION 2", 0, 99, 1},
    {40, "PROVEEDOR", 0, 75, 1},
    {41, "SUPERVISOR", 0, 3, 1},
    {42, "CODIGO TALLERES", 0, 15, 1},
    {43, "DONADO", 0, 1, 1},
    {44, "UBICACION", 0, 3, 1},
    {45, "SUBNIVEL", 0, 3, 1},
    {46, "FLOTA", 0, 3, 1},
    {47, "INSTALACION", 0, 3, 1},
    {48, "FECHA ENAJENACION", 0, 8, 1},
    {49, "PRECIO", 0, 12, 1},
    {50, "COMPRADOR", 0, 50, 1},
    {51, "UNIDADES", 0, 12, 1},
    {52, "IMAGEN PDF", 10, 4, 1},
};
constexpr SegmentLayout kInmo3Keys[] = {
    {1, 1, 1, 10},
};
constexpr FieldLayout kDatglFields[] = {
    {1, "CUENTA", 0, 10, 1},
    {2, "NOMBRE", 0, 50, 1},
    {3, "nif", 0, 18, 1},
    {4, "DIRECCION", 0, 99, 1},
    {5, "CP", 0, 8, 1},
    {6, "MUNICIPIO", 0, 30, 1},
    {7, "PROVINCIA", 0, 22, 1},
    {8, "CLAVES 347", 0, 1, 1},
    {9, "IMPORTE 347", 0, 12, 1},
    {10, "TELEFONO 1", 0, 15, 1},
    {11, "FAX", 0, 15, 1},
    {12, "RIESGO", 0, 12, 1},
    {13, "TIPO IVA", 0, 2, 1},
    {14, "NOTAS", 10, 4, 1},
    {15, "PAIS", 0, 2, 1},
    {16, "VENCIMIENTOS", 0, 15, 1},
    {17, "DIAS DE PAGO", 0, 15, 1},
    {18, "EMAIL", 0, 99, 1},
    {19, "PAGINA WEB", 0, 99, 1},
    {20, "OMITIR347", 0, 1, 1},
    {21, "OMITIR415", 0, 1, 1},
    {22, "TRIMESTRE1 347", 0, 12, 1},
    {23, "TRIMESTRE2 347", 0, 12, 1},
    {24, "TRIMESTRE3 347", 0, 12, 1},
    {25, "TRIMESTRE4 347", 0, 12, 1},
    {26, "CRITERIO CAJA", 0, 1, 1},
    {27, "APELLIDOS RAZON SOCIAL", 0, 90, 1},
    {28, "TIPO VIA", 0, 5, 1},
    {29, "NUMERO", 0, 5, 1},
    {30, "ESCALERA", 0, 3, 1},
    {31, "PISO", 0, 3, 1},
    {32, "PUERTA", 0, 3, 1},
    {33, "CODIGO INE", 0, 6, 1},
    {34, "COD ADM LOCAL", 0, 6, 1},
    {35, "TELEFONO 2", 0, 15, 1},
    {36, "CNAE", 0, 4, 1},
    {37, "EPIGRAFE", 0, 5, 1},
    {38, "SOC DOMINANTE", 0, 40, 1},
    {39, "NIF SOC DOMINANTE", 0, 18, 1},
    {40, "SOC DOM GRUPO", 0, 40, 1},
    {41, "NIF SOC DOM GRUPO", 0, 18, 1},
    {42, "HOMBRES FIJOS", 0, 7, 1},
    {43, "MUJERES FIJAS", 0, 7, 1},
    {44, "HOMBRES NO FIJOS", 0, 7, 1},
    {45, "MUJERES NO FIJAS", 0, 7, 1},
    {46, "REGISTRO MERCANTIL", 0, 25, 1},
    {47, "TOMO", 0, 9, 1},
    {48, "FOLIO", 0, 9, 1},
    {49, "HOJA", 0, 6, 1},
    {50, "FECHA CONSTITUCION", 0, 8, 1},
    {51, "MUNICIPIO CONSTITUCION", 0, 30, 1},
    {52, "CAPITAL SOCIAL", 0, 12, 1},
    {53, "CAPITAL DESEMBOLSADO", 0, 12, 1},
    {54, "ACCION PARTICIPACION", 0, 11, 1},
    {55, "VALOR ACCION PARTICIPA", 0, 12, 1},
    {56, "OBJETO SOCIAL", 0, 99, 1},
    {57, "SA SL OTROS", 0, 15, 1},
    {58, "EUROS MILES MILLONES", 0, 1, 1},
    {59, "PYME ABREV NORMAL MIXTO", 0, 1, 1},
    {60, "ADMINISTRACION", 0, 6, 1},
    {61, "MICROEMPRESA", 0, 1, 1},
    {62, "AUTOCARTERA", 0, 1, 1},
    {63, "IMPORTE PRESTAMOS", 0, 12, 1},
    {64, "IMPORTE PROVISIONES", 0, 12, 1},
    {65, "IMPORTE SALARIOS", 0, 12, 1},
    {66, "RESERVADO 66", 0, 1, 1},
    {67, "RESERVADO 67", 0, 1, 1},
    {68, "LICENCIA", 0, 6, 1},
    {69, "TIPO NUMERO", 0, 5, 1},
    {70, "CALIFICADOR", 0, 5, 1},
    {71, "BLOQUE", 0, 5, 1},
    {72, "PORTAL", 0, 5, 1},
    {73, "COMPLEMENTO", 0, 40, 1},
    {74, "LOCALIDAD", 0, 30, 1},
};
constexpr SegmentLayout kDatglKeys[] = {
    {1, 3, 1, 18},
};

// The order of this table is the order in which the installer writes the definition files. "Anali"
// shares EXTRA's fields but has its own keys. A name may be mixed case, and that spelling becomes
// the file name.
constexpr TableLayout kLayouts[] = {
    {"PLANC", "PLAN DE CUENTAS", kPlancFields, kPlancKeys},
    {"EXTRA", "APUNTES", kExtraFields, kExtraKeys},
    {"DATOS", "CLIENTES Y PROVEEDORES", kDatosFields, kDatosKeys},
    {"IVA01", "LIBRO DE IVA/IGIC", kIva01Fields, kIva01Keys},
    {"EFECT", "CARTERA DE EFECTOS", kEfectFields, kEfectKeys},
    {"Presu", "PRESUPUESTOS", kPresuFields, kPresuKeys},
    {"Costo", "CENTROS DE COSTE", kPlancFields, kPlancKeys},
    {"PlanA", "PLAN ALTERNATIVO", kPlancFields, kPlancKeys},
    {"Anali", "APUNTES ANALITICOS", kExtraFields, kAnaliKeys},
    {"GUID1", "IDENTIFICADORES ASIENTO", kGuid1Fields, kGuid1Keys},
    {"inmo3", "INMOVILIZADO", kInmo3Fields, kInmo3Keys},
    {"Datgl", "DATOS GLOBALES", kDatglFields, kDatglKeys},
};

// Writes v as two decimal digits at `at`. Example: 7 becomes "07" and 54 becomes "54". Any value
// outside 0..99 throws instead of being cut.
void put_two(std::string& rec, std::size_t at, int v) {
  if (v < 0 || v > 99) throw std::logic_error("layout number outside 0..99");
  rec[at] = static_cast<char>('0' + v / 10);
  rec[at + 1] = static_cast<char>('0' + v % 10);
}

// Copies text over the spaces at `at` and leaves the rest of the width blank. Text longer than the
// width throws. Example: "PLAN DE CUENTAS" fills 15 of the 23 places after offset 8, so it ends
// before offset 31.
void put_text(std::string& rec, std::size_t at, std::string_view text, std::size_t width) {
  if (text.size() > width) throw std::logic_error("layout text too long: " + std::string(text));
  rec.replace(at, text.size(), text);
}

}  // namespace

std::span<const TableLayout> reference_layouts() { return kLayouts; }

// Compares names byte by byte with bit 0x20 set on both sides, so "planc" and "Planc" both find
// "PLANC". Names of a different length are skipped without comparing. Returns nullptr when no
// layout matches.
const TableLayout* find_layout(std::string_view name) {
  for (const TableLayout& t : kLayouts) {
    std::string_view n(t.name);
    if (n.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < n.size() && same; ++i) {
      same = (n[i] | 0x20) == (name[i] | 0x20);
    }
    if (same) return &t;
  }
  return nullptr;
}

// Builds a definition file: a header record, then one record per field position, then one record
// per key segment. Every record is kDefinitionRecord bytes long and starts out as spaces.
std::string definition_bytes(const TableLayout& layout) {
  std::string out;
  int positions = 0;
  // A repeated field counts once per repetition. The header holds this total of positions, not the
  // number of field rows.
  for (const FieldLayout& f : layout.fields) positions += f.repeat;
  if (positions < 1 || positions > kMaxFields) throw std::logic_error("layout field count");
  std::string rec(kDefinitionRecord, ' ');
  put_two(rec, 0, positions);
  put_text(rec, 8, layout.title, 23);
  out += rec;
  // Maps a field number to the position of its first repetition, for the key records. The index
  // stays below 100 because put_two on the field number has already thrown for larger values
  // before the entry is written.
  int position_of[100] = {};
  int pos = 0;
  for (const FieldLayout& f : layout.fields) {
    for (int i = 0; i < f.repeat; ++i) {
      ++pos;
      rec.assign(kDefinitionRecord, ' ');
      put_two(rec, 4, f.declared);
      put_two(rec, 6, f.type);
      put_text(rec, 8, f.name, 23);
      // Only the first repetition carries the field number at offset 31. The later repetitions
      // carry just the declared size, the type and the name.
      if (i == 0) {
        put_two(rec, 31, f.number);
        position_of[f.number] = pos;
      }
      out += rec;
    }
  }
  // Each key record holds 'I' and the key number at offsets 0 and 1, the position of the segment's
  // field at 2, then the start at 4, the length at 6 and the field number at 31.
  for (const SegmentLayout& s : layout.keys) {
    rec.assign(kDefinitionRecord, ' ');
    rec[0] = 'I';
    // The key number takes a single character here.
    rec[1] = static_cast<char>('0' + s.key);
    put_two(rec, 2, position_of[s.number]);
    put_two(rec, 4, s.start);
    put_two(rec, 6, s.length);
    put_two(rec, 31, s.number);
    out += rec;
  }
  return out;
}

}  // namespace brivane
