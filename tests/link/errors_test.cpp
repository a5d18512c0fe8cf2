/*
 * Checks the error table behind the layer's automation errors. Each Err raised through raise_error
 * must carry the number, source and filled text listed here, and every table row must be well
 * formed. Templates take values literally, and check_web_reply raises only for replies that start
 * with "ERROR". The helper caught runs a callable and returns the AutomationError it threw, so
 * each test compares the number(), source() and description() of an error that was really raised.
 */
#include "link/errors.h"

#include <gtest/gtest.h>

#include <set>

namespace brivane {
namespace {

// Runs f and returns the AutomationError it throws; any other exception escapes into the test.
// When nothing is thrown, it records a non-fatal failure and returns an error numbered 0 with an
// empty source and text, so the caller's comparisons fail too.
template <typename F>
AutomationError caught(F f) {
  try {
    f();
  } catch (const AutomationError& e) {
    return e;
  }
  ADD_FAILURE() << "no error raised";
  return AutomationError(0, "", "");
}

TEST(ErrorTable, NumbersSourcesAndTexts) {
  struct Row {
    Err id;
    std::uint32_t number;
    std::string_view source;
    std::string description;  // with the values "V1", "V2"
  };
  // The expected texts show where each value lands. "No existe la factura V1 para el cliente V2"
  // fills two slots in order, "RUTA= V1V2" ends with both values side by side, and the web variant
  // of EmpresaNoExiste joins them with CR LF.
  const Row rows[] = {
      {Err::EmpresaNoAbierta, 0x8004C356u, "Quirvana OLE Server",
       "Empresa No Abierta ... Abrir Empresa y reintentarV1V2"},
      {Err::EmpresaNoExiste, 0x8004C351u, "Quirvana OLE Server",
       "Empresa Quirvana no existe: \nV1V2"},
      {Err::EmpresaNoExisteWeb, 0x8004C351u, "Quirvana OLE Server",
       "Empresa Quirvana no existe: \r\nV1\r\nV2"},
      {Err::FormatoFechaNoValido, 0x8004C353u, "Quirvana OLE Server",
       "Formato Fecha no válido: V1\nFormatos aceptados son: 31/12/13 o 131231V2"},
      {Err::ErrorIndexados, 0x8004C35Au, "Quirvana OLE Server",
       "Se produjo un error en el cálculo del IVA/IGIC\nSe ha producido un error de indexados "
       "No. V1 Se debe reindexar los datos de QuirvanaV2"},
      {Err::SoloConEnlace, 0x8004C35Fu, "Quirvana OLE Server",
       "Esta opción solo está disponible con enlace a V1V2"},
      {Err::NifYaExiste, 0x8004EA60u, "Quirvana OLE Server", "Nif ya existeV1V2"},
      {Err::TablaObligatorio, 0x8004EA60u, "Quirvana OLE Server", "Tabla ObligatorioV1V2"},
      {Err::AnaliticaSinApunte, 50008u, "Quirvana OLE Server",
       "Hay datos para grabar analítica en la cuenta: V1 pero no hay un apunte contable con esa "
       "cuenta, o no es una cuenta de analiticaV2"},
      {Err::TipoIvaNoExiste, 50011u, "Quirvana OLE Server",
       "Se ha pasado al servidor OLE un tipo de Iva que no existe: V1V2"},
      {Err::SinEspacioParaEmpresa, 50011u, "Brivane",
       "No hay espacio en el directorio V1  para crear otra empresaV2"},
      {Err::RutaDatos, 50012u, "Brivane", "RUTA= V1V2"},
      {Err::FacturaNoExisteCliente, 50021u, "Quirvana OLE Server",
       "No existe la factura V1 para el cliente V2"},
      {Err::NoInstalado, 50056u, "", "Quirvana no está instaladoV1V2"},
      {Err::ErrorGuid, 50200u, "", "Error al crear un GUIDV1V2"},
      {Err::LoginRechazado, 50900u, "", "V1V2"},
      {Err::SoloPdf, 55000u, "Quirvana OLE Server", "Solo se puede importar archivos PDFV1V2"},
      {Err::ActualizarPrograma, 59999u, "",
       "V1 - Debe actualizar Quirvana en todos los equipos que accedan a estos datos.V2"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.id));
    // Passing a C string and a std::string checks that raise_error takes both forms of value, and
    // error_info must agree with the number actually raised.
    AutomationError e = caught([&] { raise_error(r.id, "V1", std::string("V2")); });
    EXPECT_EQ(e.number(), r.number);
    EXPECT_EQ(e.source(), r.source);
    EXPECT_EQ(e.description(), r.description);
    EXPECT_EQ(error_info(r.id).number, r.number);
  }
}

TEST(ErrorTable, EveryRowIsWellFormed) {
  std::set<std::string_view> sources{"Quirvana OLE Server", "Brivane", ""};
  std::size_t i = 0;
  for (const ErrorInfo& row : error_table()) {
    SCOPED_TRACE(i);
    // A row's position must equal its Err value, so the table can have no gap or reordering
    // against the enum.
    EXPECT_EQ(static_cast<std::size_t>(row.id), i++);
    EXPECT_TRUE(sources.count(row.source)) << row.source;
    EXPECT_FALSE(row.text.empty());
    // Base numbers are base + a five-digit number; plain ones fit 16 bits.
    const bool based = row.number > kErrorBase && row.number < kErrorBase + 100000;
    // For example, 50900 passes as a plain number because it is below 0x10000 (65536).
    EXPECT_TRUE(based || row.number < 0x10000u) << std::hex << row.number;
  }
}

TEST(ErrorTable, ValuesFillTemplatesLiterally) {
  // Missing values leave the slot empty.
  EXPECT_EQ(error_text(Err::FacturaNoExisteProveedor, {"F1"}),
            "No existe la factura F1 para el proveedor ");
  // A value holding the slot marker is inserted as it is.
  EXPECT_EQ(error_text(Err::RutaDatos, {"{}x"}), "RUTA= {}x");
  // No values: the bare template text without markers.
  EXPECT_EQ(error_text(Err::NumeroEmpresaNoValido), "Número Empresa Quirvana no válido: \n");
  // make_error builds the error without throwing, and the value lands after the template's line
  // break.
  AutomationError e = make_error(Err::PasswordNoValido, {"/datos/EMP01.BVT"});
  EXPECT_EQ(e.number(), 0x8004C354u);
  EXPECT_EQ(e.description(), "Password Empresa Quirvana no válido: \n/datos/EMP01.BVT");
}

TEST(ErrorTable, WebErrorReplies) {
  // Only a reply that begins with the exact upper-case "ERROR" raises: "ERRO" is too short, and
  // lower-case "error:" and an empty reply pass through.
  EXPECT_NO_THROW(check_web_reply("OK\tdatos", Err::RespuestaWeb));
  EXPECT_NO_THROW(check_web_reply("ERRO", Err::RespuestaWeb));
  EXPECT_NO_THROW(check_web_reply("error: minúsculas", Err::RespuestaWeb));
  EXPECT_NO_THROW(check_web_reply("", Err::RespuestaWeb));
  // A raised reply keeps the whole reply as its description, while its number and source come from
  // the Err passed in; LoginRechazado's row has an empty source.
  AutomationError e = caught([] { check_web_reply("ERROR: no existe", Err::MantenimientoRechazado); });
  EXPECT_EQ(e.number(), 0x8004C35Au);
  EXPECT_EQ(e.source(), "Quirvana OLE Server");
  EXPECT_EQ(e.description(), "ERROR: no existe");
  EXPECT_EQ(caught([] { check_web_reply("ERROR", Err::LoginRechazado); }).source(), "");
}

}  // namespace
}  // namespace brivane
