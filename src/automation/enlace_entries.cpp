// Link-object members of the entry builder: AñadirApunte, AñadirIVA,
// AñadirCartera, AñadirAnalitica and their English aliases. Arguments
// arrive converted to the member table's types, left-out ones filled with
// their defaults; the aliases that take fewer arguments get the defaults of
// the missing ones here. The Spanish members return the appended record;
// the aliases return an empty variant.

#include "automation/enlace.h"
#include "automation/enlace_handlers.h"
#include "entries/entry_builder.h"

namespace brivane::handlers {
namespace {

LinkState& st(DispatchObject& o) { return static_cast<Enlace&>(o).state(); }

Variant object_of(RecordRef r) { return Variant(ObjectRef(std::move(r))); }

ApunteArgs apunte_args(const Arguments& a) {
  ApunteArgs x;
  x.cuenta = a[0].to_text();
  x.descripcion = a[1].to_text();
  x.tipo = a[2].to_byte();
  x.importe = a[3].to_double();
  x.diario = a[4].to_text();
  x.punteo = a[5];
  x.canal = a[6].to_text();
  x.referencia = a[7].to_text();
  x.notas = a[8].to_text();
  x.archivo_imagen = a[9].to_text();
  return x;
}

// The first seventeen arguments always; the SII six when the member has
// them (AddVAT leaves them at their defaults).
IvaArgs iva_args(const Arguments& a) {
  IvaArgs x;
  x.cuenta_cliente_proveedor = a[0].to_text();
  x.cuenta_iva = a[1].to_text();
  x.factura = a[2].to_text();
  x.fecha_factura = a[3].to_text();
  x.tipo_iva = a[4].to_text();
  x.srtc = a[5].to_text();
  x.base = a[6].to_double();
  x.total = a[7].to_double();
  x.prorata = a[8].to_text();
  x.titulo = a[9].to_text();
  x.nif = a[10].to_text();
  x.numero_orden = a[11].to_text();
  x.clave_operacion = a[12].to_text();
  x.referencia = a[13].to_text();
  x.serie_facturas = a[14].to_text();
  x.porc_retencion = a[15].to_single();
  x.regimen_especial = a[16].to_text();
  if (a.size() >= 23) {
    x.codigo_sii = a[17].to_text();
    x.descripcion_sii = a[18].to_text();
    x.id_sii = a[19].to_text();
    x.factura_60 = a[20].to_text();
    x.rectificativa_dua = a[21].to_text();
    x.periodo_presentacion = a[22].to_text();
  }
  return x;
}

CarteraArgs cartera_args(const Arguments& a) {
  CarteraArgs x;
  x.fecha_vencimiento = a[0].to_text();
  x.cuenta = a[1].to_text();
  x.cartera = a[2].to_text();
  x.notas = a[3].to_text();
  x.importe = a[4].to_double();
  x.fecha_apunte = a[5].to_text();
  x.marca = a[6].to_text();
  return x;
}

// TIPO (a[3]), Diario (a[5]), Punteo and Canal are accepted and not kept.
AnaliticaArgs analitica_args(const Arguments& a) {
  AnaliticaArgs x;
  x.cuenta_contable = a[0].to_text();
  x.cuenta_analitica = a[1].to_text();
  x.descripcion = a[2].to_text();
  x.importe = a[4].to_double();
  return x;
}

}  // namespace

Variant anadir_apunte(DispatchObject& o, Arguments& a) {
  return object_of(brivane::anadir_apunte(st(o), apunte_args(a)));
}
Variant anadir_iva(DispatchObject& o, Arguments& a) {
  return object_of(brivane::anadir_iva(st(o), iva_args(a)));
}
Variant anadir_cartera(DispatchObject& o, Arguments& a) {
  return object_of(brivane::anadir_cartera(st(o), cartera_args(a)));
}
Variant anadir_analitica(DispatchObject& o, Arguments& a) {
  return object_of(brivane::anadir_analitica(st(o), analitica_args(a)));
}

Variant add_entry(DispatchObject& o, Arguments& a) {
  brivane::anadir_apunte(st(o), apunte_args(a));
  return Variant();
}
Variant add_vat(DispatchObject& o, Arguments& a) {
  brivane::anadir_iva(st(o), iva_args(a));
  return Variant();
}
Variant add_portfolio(DispatchObject& o, Arguments& a) {
  brivane::anadir_cartera(st(o), cartera_args(a));
  return Variant();
}
Variant add_cost_center(DispatchObject& o, Arguments& a) {
  brivane::anadir_analitica(st(o), analitica_args(a));
  return Variant();
}

}  // namespace brivane::handlers
