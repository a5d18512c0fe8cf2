/*
 * Checks the thirteen record classes that clients create by name. Each must be creatable through
 * create_object, with its properties in member order, the initial value and type that each
 * property letter implies, and the let and set members that letter allows. Further tests cover
 * case-insensitive names, conversion on let with its error numbers and unchanged old values,
 * variant and collection properties, long texts and per-object values. They also check that the
 * index API (make_record, the rec:: constants, property_index) reaches the same properties as
 * names. kExpected is the reference; parse turns it into names and letters, and initial_for turns
 * each letter into a value.
 */
#include "link/record_classes.h"

#include <gtest/gtest.h>

#include "support/error_of.h"

#include <algorithm>
#include <sstream>

#include "platform/automation_error.h"
#include "platform/collection.h"

namespace brivane {
namespace {

using testing_support::error_of;

// Builds the full class identifier as the server name, a dot and the class name, which is the form
// create_object is given throughout.
ObjectRef create(std::string_view cls) {
  return create_object(std::string(server_name()) + "." + std::string(cls));
}

// Every class as clients know it: property count, then "Name:type" in member
// order. Types: s text, d double, f single, b byte, i 16-bit, l 32-bit,
// o boolean, v variant, c collection.
struct ExpectedClass {
  const char* name;
  // count is checked against the parsed list, so a typo that drops or splits a word in properties
  // is caught.
  std::size_t count;
  const char* properties;
};

// The letter after each colon decides the checks below. Names ending in _String_18 or _Long_12
// still carry their own letter, so G18_Importe347_Long_12 is text while G46_CapitalSocial_Long_12
// is a double.
const ExpectedClass kExpected[] = {
    {"TipoIvaClass", 6,
     "TIPO:s Descripción:s ClaveOp2:s ClaveOp:s Cuota:d Recargo:d"},
    {"AnaliticaClass", 4,
     "CuentaContable:s CuentaAnalitica:v Descripción:s Importe:d"},
    {"ApunteClass", 11,
     "Cuenta:s Descripción:s TIPO:b Importe:d Diario:s Punteo:b Canal:s Referencia:s "
     "REGISTRO:l NOTAS:s ArchivoImagen:s"},
    {"CarteraClass", 8,
     "FechaVencimiento:s Cuenta:s cartera:s NOTAS:s Importe:d Marca:s Fecha:s "
     "Asiento:s"},
    {"DatosClass", 26,
     "Cuenta:s titulo:s nif:s Direccion:s cp:s Municipio:s Provincia:s CVP:s "
     "Importe_347:s Telefono:s Fax:s Riesgo:d TipoIva:s NOTAS:s Vencimientos:s "
     "DiasDePago:s email:s PaginaWeb:s Pais:s EsCriterioCaja:s OMITIR347:s "
     "OMITIR415:s Trimestre1_347:d Trimestre2_347:d Trimestre3_347:d Trimestre4_347:d"},
    {"DatosGlobalClass", 66,
     "G01_NIF_String_18:s G02_Nombre_String_50:s G03_ApellidoRazonSocial_String_90:s "
     "G04_TipoVia_String_5:s G05_Direccion_String_99:s G06_Numero_String_5:s "
     "G07_Escalera_String_3:s G08_Piso_String_3:s G09_Puerta_String_3:s "
     "G10_Administracion_String_6:s G11_CodigoINE_String_6:s "
     "G12_CodAdmLocal_String_6:s G13_CP_String_8:s G14_Municipio_String_30:s "
     "G15_Provincia_String_22:s G16_Pais_String_2:s G17_Claves347_String_1:s "
     "G18_Importe347_Long_12:s G19_Telefono1_String_15:s G20_Telefono2_String_15:s "
     "G21_Fax_String_15:s G22_Email_String_99:s G23_Pagina_Web_String_99:s "
     "G24_CNAE_String_4:s G25_Epigrafe_String_5:s G26_Riesgo_Long_12:s "
     "G27_Tipo_Iva_String_2:s G28_Vtos_30_60_90_String_15:s "
     "G29_Dias_De_Pago_String_15:s G30_Notas_String_4:s G31_CriterioDeCaja_String_1:s "
     "G32_SocDominante_String_40:s G33_NifSocDominante_String_18:s "
     "G34_SocDomGrupo_String_40:s G35_NifSocDomGrupo_String_18:s "
     "G36_Hombre_Fijo_ZeroFilled_7:s G37_Mujer_Fijo_ZeroFilled_7:s "
     "G38_Hombre_No_Fijo_ZeroFilled_7:s G39_Mujer_No_Fijo_ZeroFilled_7:s "
     "G40_Registro_Mercantil_String_25:s G41_Tomo_String_9:s G42_Folio_String_9:s "
     "G43_Hoja_String_6:s G44_FechaConst_Dd_Mm_Yy_8:s G45_MunicipioConst_String_30:s "
     "G46_CapitalSocial_Long_12:d G47_CapitalDesembolsado_Long_12:d "
     "G48_AccionParticipacion_Long_11:d G49_ValorAccionParticipa_Long_12:d "
     "G50_ObjetoSocial_String_99:s G51_SA_SL_Otros_String_15:s "
     "G52_EurosMilesMillones_String_1:s G53_PYME_Abrev_Normal_Mixto_String_1:s "
     "G54_MicroEmpresa_String_1:s G55_AutoCartera_String_1:s "
     "G56_ImportePrestamos_Long_12:d G57_ImporteProvisiones_Long_12:d "
     "G58_ImporteSalarios_Long_12:d G59_Licencia_ZeroFilled_6:s "
     "G60_Tipo_Numero_String_5:s G61_Calificador_String_5:s G62_Bloque_String_5:s "
     "G63_Portal_String_5:s G64_Complemento_String_40:s G65_Localidad_String_30:s "
     "G66_Actualizar:o"},
    {"DebeClass", 1,
     "Importe:d"},
    {"ExtractoClass", 19,
     "Cuenta:s Fecha:s Asiento:s Descripción:s TIPO:b Importe:d Diario:s Punteo:b "
     "Canal:s Referencia:s Moneda:s CambioMoneda:d ValorEnMoneda:d Usuario:s "
     "FechaGrabacion:s REGISTRO:l Debe:d Haber:d Saldo:d"},
    {"FechaAsto", 2,
     "Fecha:s Asiento:s"},
    {"HaberClass", 1,
     "Importe:d"},
    {"InmoClass", 50,
     "I01_Codigo_String_10:s I02_Descripcion_String_40:s "
     "I03_Material_Inmaterial_String_1:s I04_Tipo_Elemento_ZeroFilled_2:s "
     "I05_Centro_Inventario_ZeroFilled_3:s I06_Cuenta_Proveedor_String_10:s "
     "I07_Elemento_Tabla_String_7:s I08_Cuenta_Activo_String_10:s "
     "I09_Cuenta_Amortizacion_String_10:s I10_Cuenta_Gastos_String_10:s "
     "I11_Valor_Inicial_Long_12:s I12_Importe_Amortizado_Long_12:s "
     "I13_Valor_Actual_Long_12:s I14_Valor_Residual_Long_12:s "
     "I15_Metodo_ZeroFilled_1:s I16_Porcentaje_Long_5:s "
     "I17_Vida_Util_Anos_ZeroFilled_3:s I18_Vida_Util_Meses_ZeroFilled_2:s "
     "I19_Periodo_Amort_Meses_ZeroFilled_2:s I20_Fecha_Compra_ddmmyy_8:s "
     "I21_Fecha_Entrada_Funcion_ddmmyy_8:s I22_Fecha_Ult_Amortizacion_ddmmyy_8:s "
     "I23_Fecha_Fin_Amortizacion_ddmmyy_8:s I24_Fecha_Baja_ddmmyy_8:s "
     "I25_Notas_String_80:s I26_Valor_Amort_Anterior_Long_12:s "
     "I27_Fecha_1_Revision_ddmmyy_8:s I28_Fecha_2_Revision_ddmmyy_8:s "
     "I29_Revision_1_Porcentaje_Long_9:s I30_Revision_2_Porcentaje_Long_9:s "
     "I31_Centro_Costos_String_10:s I32_Canal_ZeroFilled_3:s I33_Estado_String_1:s "
     "I34_Restriciones_String_2:s I35_Valor_Mercado_Long_12:s "
     "I36_Valor_Catastral_Long_12:s I37_Descripcion2_String_99:s "
     "I38_Proveedor_String_75:s I39_Supervisor_String_3:s "
     "I40_Codigo_Talleres_String_15:s I41_Donado_String_1:s I42_Ubicacion_String_3:s "
     "I43_Subnivel_String_3:s I44_Flota_String_3:s I45_Instalacion_String_3:s "
     "I46_Fecha_Enajenacion_ddmmyy_8:s I47_Precio_Long_12:s I48_Comprador_String_50:s "
     "I49_Unidades_Long_12:s I50_ImagenPdf:s"},
    {"IVAClass", 28,
     "CuentaClienteProveedor:s CuentaIVA:v Factura:s FechaFactura:s TipoIva:s SRTC:s "
     "Base:d TOTAL:d Prorata:b titulo:s nif:s NumeroOrden:s Referencia:s "
     "CuotaProrrata:d SerieFacturas:s CLAVEOPERACION:s FechaCobro:s MedioCobro:s "
     "DescripcionMedioCobro:s PorcRetencion:f RegimenEspecial:s Liquido:d "
     "SII_Codigo:s SII_DescripcionDocumento:s SII_Id:s SII_FacturaExtendida:s "
     "SII_FacturaRectificativa_DUA:s SII_PeriodoPresentacion:s"},
    {"PlanClass", 42,
     "Cuenta:s titulo:s Nivel:s coldebe:c colhaber:c DebeApertura:d DebeEnero:d "
     "DebeFebrero:d DebeMarzo:d DebeAbril:d DebeMayo:d DebeJunio:d DebeJulio:d "
     "DebeAgosto:d DebeSeptiembre:d DebeOctubre:d DebeNoviembre:d DebeDiciembre:d "
     "DebeRegularizacion:d DebeCierre:d HaberApertura:d HaberEnero:d HaberFebrero:d "
     "HaberMarzo:d HaberAbril:d HaberMayo:d HaberJunio:d HaberJulio:d HaberAgosto:d "
     "HaberSeptiembre:d HaberOctubre:d HaberNoviembre:d HaberDiciembre:d "
     "HaberRegularizacion:d HaberCierre:d EsAnalitica:i nif:s NOTAS:s OMITIR347:s "
     "OMITIR415:s Clave347:s CriterioCaja:s"},
};

struct ExpectedProperty {
  std::string name;
  char type;
};

// Splits the list on whitespace and, for each word, takes the name before its last colon and the
// single letter after it; for "Cuota:d" that gives the name "Cuota" and the type 'd'.
std::vector<ExpectedProperty> parse(const char* list) {
  std::vector<ExpectedProperty> out;
  std::istringstream in(list);
  std::string word;
  while (in >> word) {
    auto colon = word.rfind(':');
    out.push_back({word.substr(0, colon), word[colon + 1]});
  }
  return out;
}

// The value and variant type a new object reads back for a property type.
Variant initial_for(char type) {
  // 'v' gives an empty variant, while 'c' gives a variant holding no object, which the collection
  // test reads back as is_object with a null reference. An unknown letter fails the test and
  // returns null.
  switch (type) {
    case 's': return Variant("");
    case 'd': return Variant(0.0);
    case 'f': return Variant(0.0f);
    case 'b': return Variant(std::uint8_t{0});
    case 'i': return Variant(std::int16_t{0});
    case 'l': return Variant(std::int32_t{0});
    case 'o': return Variant(false);
    case 'v': return Variant();
    case 'c': return Variant::nothing();
  }
  ADD_FAILURE() << "unknown type letter " << type;
  return Variant::null();
}

TEST(RecordClasses, EveryClassIsCreatableWithItsPropertiesInOrderAndInitialValues) {
  // Both the table here and the registry must hold thirteen classes, so a class added to only one
  // side fails before the loop.
  ASSERT_EQ(std::size(kExpected), 13u);
  ASSERT_EQ(record_classes().size(), 13u);
  for (const ExpectedClass& ec : kExpected) {
    SCOPED_TRACE(ec.name);
    const auto expected = parse(ec.properties);
    ASSERT_EQ(expected.size(), ec.count);

    ObjectRef o = create(ec.name);
    ASSERT_NE(o, nullptr);
    const TypeInfo& ti = o->type_info();
    EXPECT_EQ(ti.name(), ec.name);

    // Property names in member order, from the getters of the member table.
    std::vector<std::string> names;
    // Only PropertyGet members are collected, so a property with both a let and a set still counts
    // once.
    for (const MemberInfo& m : ti.members()) {
      if (m.kind == InvokeKind::PropertyGet) names.push_back(m.name);
    }
    ASSERT_EQ(names.size(), ec.count);

    for (std::size_t i = 0; i < expected.size(); ++i) {
      const ExpectedProperty& p = expected[i];
      SCOPED_TRACE(p.name);
      EXPECT_EQ(names[i], p.name);
      const Variant want = initial_for(p.type);
      const Variant got = o->get(p.name);
      // The type is compared apart from the value, so a value of the wrong type that still
      // compares equal fails the test.
      EXPECT_EQ(got.type(), want.type());
      EXPECT_TRUE(got == want);
      // Members: a let for every scalar and variant; object assignment for
      // variants and collections only.
      EXPECT_EQ(ti.find(p.name, InvokeKind::PropertyLet) != nullptr, p.type != 'c');
      EXPECT_EQ(ti.find(p.name, InvokeKind::PropertySet) != nullptr,
                p.type == 'v' || p.type == 'c');
      // The index API agrees with the member table.
      EXPECT_EQ(property_index(static_cast<RecordObject&>(*o).record_class(), p.name),
                static_cast<int>(i));
    }
  }
}

TEST(RecordClasses, IdentifiersIgnoreLetterCase) {
  // The server part and the class part both match regardless of case, while an unknown class name
  // under the same server fails with error 429.
  ObjectRef o = create_object("BRIVANE70.planclass");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->type_info().name(), "PlanClass");
  EXPECT_EQ(error_of([] { create_object("Brivane70.Plan"); }), 429u);
}

TEST(RecordClasses, NamesMatchIgnoringCaseButNotAccents) {
  ObjectRef o = create("ApunteClass");
  // Writing through the upper-case accented name and reading through the lower-case one shows that
  // Ó and ó match. Dropping the accent makes a different name, which raises 438.
  o->let("DESCRIPCIÓN", {Variant("Cobro")});
  EXPECT_EQ(o->get("descripción").to_text(), "Cobro");
  EXPECT_EQ(error_of([&] { o->get("Descripcion"); }), 438u);
}

struct LetCase {
  const char* cls;
  const char* property;
  Variant value;
  Variant expected;
};

TEST(RecordClasses, LetConvertsToThePropertyType) {
  // Each case shows a conversion that let applies. The number 5720001 becomes the text "5720001",
  // and " 12.5x" reads as 12.5 despite its leading space and trailing letter. 2.5 stored in the
  // 32-bit REGISTRO reads back as 2, and true stored as text reads "True".
  const LetCase cases[] = {
      {"ApunteClass", "Cuenta", Variant(5720001), Variant("5720001")},
      {"ApunteClass", "TIPO", Variant("7"), Variant(std::uint8_t{7})},
      {"ApunteClass", "TIPO", Variant(255), Variant(std::uint8_t{255})},
      {"ApunteClass", "Importe", Variant(" 12.5x"), Variant(12.5)},
      {"ApunteClass", "REGISTRO", Variant(2.5), Variant(std::int32_t{2})},
      {"PlanClass", "EsAnalitica", Variant("-3"), Variant(std::int16_t{-3})},
      {"IVAClass", "PorcRetencion", Variant(15), Variant(15.0f)},
      {"DatosGlobalClass", "G66_Actualizar", Variant(1), Variant(true)},
      {"DatosGlobalClass", "G46_CapitalSocial_Long_12", Variant("3000"), Variant(3000.0)},
      {"TipoIvaClass", "Descripción", Variant(true), Variant("True")},
  };
  for (const LetCase& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + "." + c.property);
    ObjectRef o = create(c.cls);
    // The value is passed in a one-element argument list.
    o->let(c.property, {c.value});
    const Variant got = o->get(c.property);
    // Both type and value are checked, so "7" stored in TIPO must come back as a byte, not as text
    // or a wider integer.
    EXPECT_EQ(got.type(), c.expected.type());
    EXPECT_TRUE(got == c.expected) << got.to_text();
  }
}

TEST(RecordClasses, FailedConversionRaisesAndKeepsTheOldValue) {
  // Each case writes a good value first, then one that cannot convert. 256 and -1 fall outside a
  // byte, 40000 outside 16 bits and 3e9 outside 32 bits, giving 6. Non-numeric text and a
  // collection object give 13, and null into a text gives 94.
  const struct {
    const char* cls;
    const char* property;
    Variant good;
    Variant bad;
    std::uint32_t error;
  } cases[] = {
      {"ApunteClass", "TIPO", Variant(3), Variant(256), 6},
      {"ApunteClass", "Punteo", Variant(3), Variant(-1), 6},
      {"IVAClass", "Prorata", Variant(3), Variant("300"), 6},
      {"PlanClass", "EsAnalitica", Variant(1), Variant(40000), 6},
      {"ApunteClass", "REGISTRO", Variant(1), Variant(3e9), 6},
      {"ApunteClass", "Importe", Variant(1.5), Variant("abc"), 13},
      {"DebeClass", "Importe", Variant(1.5), Variant(""), 13},
      {"ApunteClass", "Cuenta", Variant("430"), Variant(ObjectRef(Collection::create())), 13},
      {"FechaAsto", "Fecha", Variant("31/12/13"), Variant::null(), 94},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + "." + c.property);
    ObjectRef o = create(c.cls);
    o->let(c.property, {c.good});
    const Variant before = o->get(c.property);
    EXPECT_EQ(error_of([&] { o->let(c.property, {c.bad}); }), c.error);
    // The failed let must leave the property holding exactly the good value read before it.
    EXPECT_TRUE(o->get(c.property) == before);
  }
}

TEST(RecordClasses, VariantPropertiesTakeValuesAndObjects) {
  for (const auto& [cls, property] : {std::pair{"AnaliticaClass", "CuentaAnalitica"},
                                      std::pair{"IVAClass", "CuentaIVA"}}) {
    SCOPED_TRACE(property);
    ObjectRef o = create(cls);
    ObjectRef tipo = create("TipoIvaClass");
    // set with an object stores that object itself, so reading it back gives the same reference.
    o->set(property, {Variant(tipo)});
    ASSERT_TRUE(o->get(property).is_object());
    EXPECT_EQ(o->get(property).to_object(), tipo);

    o->let(property, {Variant(std::int32_t{4770001})});  // kept as given
    EXPECT_EQ(o->get(property).type(), VarType::Long);
    o->let(property, {Variant("4720001")});
    EXPECT_EQ(o->get(property).to_text(), "4720001");
    const std::string name = property;  // a structured binding: clang 14 cannot capture it
    // set on a variant property accepts only objects: text raises 13 even though let accepts it.
    EXPECT_EQ(error_of([&] { o->set(name, {Variant("x")}); }), 13u);
  }
}

TEST(RecordClasses, CollectionPropertiesHoldTheAssignedCollection) {
  for (const char* property : {"coldebe", "colhaber"}) {
    SCOPED_TRACE(property);
    ObjectRef plan = create("PlanClass");
    // A new plan reads each collection property as an object variant with no object in it.
    Variant none = plan->get(property);
    EXPECT_TRUE(none.is_object());
    EXPECT_EQ(none.to_object(), nullptr);

    auto totals = Collection::create();
    totals->add(Variant(create("DebeClass")));
    plan->set(property, {Variant(ObjectRef(totals))});
    EXPECT_EQ(plan->get(property).to_object(), totals);
    // The same collection, not a copy: later additions show through.
    totals->add(Variant(create("DebeClass")));
    EXPECT_EQ(plan->get(property).to_object()->get("Count").to_int32(), 2);

    // Only a collection (or no object) may be assigned.
    EXPECT_EQ(error_of([&] { plan->set(property, {Variant(create("DebeClass"))}); }), 13u);
    EXPECT_EQ(error_of([&] { plan->set(property, {Variant(12)}); }), 13u);
    // After both refused sets, the earlier collection is still assigned.
    EXPECT_EQ(plan->get(property).to_object(), totals);

    // Assigning nothing clears the property back to no object.
    plan->set(property, {Variant::nothing()});
    EXPECT_EQ(plan->get(property).to_object(), nullptr);
  }
}

TEST(RecordClasses, TextsTakeAnyLength) {
  // 10000 characters far exceed the lengths in names such as G01_NIF_String_18 and
  // I33_Estado_String_1, and the accented text checks that multi-byte characters come back
  // unchanged.
  const std::string long_text(10000, 'x');
  const std::string accented = "Año contable: Ñandú, €";
  for (const auto& [cls, property] : {std::pair{"DatosGlobalClass", "G01_NIF_String_18"},
                                      std::pair{"InmoClass", "I33_Estado_String_1"},
                                      std::pair{"ApunteClass", "NOTAS"}}) {
    SCOPED_TRACE(property);
    ObjectRef o = create(cls);
    o->let(property, {Variant(long_text)});
    EXPECT_EQ(o->get(property).to_text(), long_text);
    o->let(property, {Variant(accented)});
    EXPECT_EQ(o->get(property).to_text(), accented);
  }
}

TEST(RecordClasses, ObjectsDoNotShareValues) {
  ObjectRef a = create("ApunteClass");
  ObjectRef b = create("ApunteClass");
  a->let("Importe", {Variant(5.0)});
  // A let on one object leaves both another object of the class and a fresh record from
  // make_record at 0.0.
  EXPECT_EQ(b->get("Importe").to_double(), 0.0);
  EXPECT_EQ(make_record(RecordClass::Apunte)->at(rec::apunte::Importe).to_double(), 0.0);
}

TEST(RecordIndexApi, IndexesReachTheSamePropertiesAsNames) {
  // The rec:: constants are fixed at compile time and must match the positions in kExpected. For
  // example, coldebe is the fourth Plan property, index 3, EsAnalitica is index 35 and
  // PorcRetencion is IVAClass index 19.
  static_assert(rec::plan::kPropertyCount == 42);
  static_assert(rec::datos_global::kPropertyCount == 66);
  static_assert(rec::plan::coldebe == 3 && rec::plan::EsAnalitica == 35);
  static_assert(rec::iva::PorcRetencion == 19);

  RecordRef r = make_record(RecordClass::Apunte);
  // A record made by index shares the type information of the object created by name.
  EXPECT_EQ(&r->type_info(), &create("ApunteClass")->type_info());
  EXPECT_EQ(r->size(), std::size_t{rec::apunte::kPropertyCount});

  r->set(rec::apunte::Cuenta, "5720001");
  r->set(rec::apunte::Descripcion, "Cobro");
  r->set(rec::apunte::Importe, "100.25");  // converted to the property's type
  r->set(rec::apunte::TIPO, 1);
  EXPECT_EQ(r->get("Cuenta").to_text(), "5720001");
  EXPECT_EQ(r->text(rec::apunte::Descripcion), "Cobro");
  EXPECT_EQ(r->get("Importe").type(), VarType::Double);
  EXPECT_EQ(r->get("Importe").to_double(), 100.25);
  EXPECT_EQ(r->at(rec::apunte::TIPO).type(), VarType::Byte);

  // The index setter raises the same error as let and keeps the old byte 1 after the refused 256.
  EXPECT_EQ(error_of([&] { r->set(rec::apunte::TIPO, 256); }), 6u);
  EXPECT_EQ(r->at(rec::apunte::TIPO).to_int32(), 1);
  // text() reads only text properties and raises 13 on the Double Importe. An index equal to
  // kPropertyCount is one past the last and raises 9 on both read and write.
  EXPECT_EQ(error_of([&] { r->text(rec::apunte::Importe); }), 13u);
  EXPECT_EQ(error_of([&] { r->at(rec::apunte::kPropertyCount); }), 9u);
  EXPECT_EQ(error_of([&] { r->set(rec::apunte::kPropertyCount, 1); }), 9u);

  // Lookup by name ignores case, as get does, and an unknown name gives -1 rather than raising.
  EXPECT_EQ(property_index(RecordClass::Apunte, "descripción"),
            static_cast<int>(rec::apunte::Descripcion));
  EXPECT_EQ(property_index(RecordClass::Apunte, "NoExiste"), -1);

  RecordRef plan = make_record(RecordClass::Plan);
  auto col = Collection::create();
  plan->set(rec::plan::coldebe, Variant(ObjectRef(col)));
  EXPECT_EQ(plan->get("coldebe").to_object(), col);
  // A record object is not a collection, so assigning it to colhaber raises 13.
  EXPECT_EQ(error_of([&] { plan->set(rec::plan::colhaber, Variant(ObjectRef(r))); }), 13u);
}

TEST(RecordIndexApi, RegistrationIsIdempotent) {
  const auto before = registered_classes();
  // A second registration must leave the registered list unchanged, and every class in
  // record_classes must appear in it under its server-name, dot, class-name identifier.
  register_record_classes();
  EXPECT_EQ(registered_classes(), before);
  for (const RecordClassDef& d : record_classes()) {
    const std::string id = std::string(server_name()) + "." + std::string(d.name);
    EXPECT_NE(std::find(before.begin(), before.end(), id), before.end()) << id;
  }
}

}  // namespace
}  // namespace brivane
