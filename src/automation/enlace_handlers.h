// Handlers of the link object's members, by subsystem. Each turns a
// dispatch call (arguments already converted to the member table's types)
// into a call on the subsystem's code with the link object's LinkState.
// enlace_members.cpp puts them into the member table.
#pragma once

#include "platform/dispatch.h"

namespace brivane::handlers {

// Companies, descriptor configuration, dates, currency and channel.
Variant anio(DispatchObject& o, Arguments& a);
Variant crear_empresa(DispatchObject& o, Arguments& a);
Variant empresa_anio_anterior(DispatchObject& o, Arguments& a);
Variant calcular_moneda(DispatchObject& o, Arguments& a);
Variant fecha_get(DispatchObject& o, Arguments& a);
Variant fecha_let(DispatchObject& o, Arguments& a);
Variant abrir_empresa(DispatchObject& o, Arguments& a);
Variant load_empresas(DispatchObject& o, Arguments& a);
Variant canal_get(DispatchObject& o, Arguments& a);
Variant canal_let(DispatchObject& o, Arguments& a);
Variant moneda_get(DispatchObject& o, Arguments& a);
Variant moneda_let(DispatchObject& o, Arguments& a);
Variant cambio_moneda_get(DispatchObject& o, Arguments& a);
Variant cambio_moneda_let(DispatchObject& o, Arguments& a);
Variant config_get(DispatchObject& o, Arguments& a);
Variant config_let(DispatchObject& o, Arguments& a);
Variant leer_config(DispatchObject& o, Arguments& a);
Variant put_total(DispatchObject& o, Arguments& a);
Variant put_total_extendido(DispatchObject& o, Arguments& a);
Variant get_total(DispatchObject& o, Arguments& a);
Variant get_total_extendido(DispatchObject& o, Arguments& a);

}  // namespace brivane::handlers

namespace brivane::handlers {

// Entry builder: the four add operations and their English aliases (which
// return nothing).
Variant anadir_apunte(DispatchObject& o, Arguments& a);
Variant anadir_iva(DispatchObject& o, Arguments& a);
Variant anadir_cartera(DispatchObject& o, Arguments& a);
Variant anadir_analitica(DispatchObject& o, Arguments& a);
Variant add_entry(DispatchObject& o, Arguments& a);
Variant add_vat(DispatchObject& o, Arguments& a);
Variant add_portfolio(DispatchObject& o, Arguments& a);
Variant add_cost_center(DispatchObject& o, Arguments& a);

}  // namespace brivane::handlers

namespace brivane::handlers {

// VAT types.
Variant tipos_iva(DispatchObject& o, Arguments& a);
Variant val_tiva(DispatchObject& o, Arguments& a);

}  // namespace brivane::handlers

namespace brivane::handlers {

// Posting.
Variant grabar_asiento(DispatchObject& o, Arguments& a);

// Reading and cancelling posted entries.
Variant leer_asiento(DispatchObject& o, Arguments& a);
Variant leer_primer_asiento(DispatchObject& o, Arguments& a);
Variant leer_ultimo_asiento(DispatchObject& o, Arguments& a);
Variant leer_proximo_asiento(DispatchObject& o, Arguments& a);
Variant leer_anterior_asiento(DispatchObject& o, Arguments& a);
Variant anular_asiento(DispatchObject& o, Arguments& a);
Variant anular_apunte_por_referencia(DispatchObject& o, Arguments& a);
Variant anular_apunte_por_registro(DispatchObject& o, Arguments& a);

}  // namespace brivane::handlers

namespace brivane::handlers {

// Entry numbers and identifiers.
Variant numero_get(DispatchObject& o, Arguments& a);
Variant numero_let(DispatchObject& o, Arguments& a);
Variant get_fechas(DispatchObject& o, Arguments& a);
Variant get_asientos(DispatchObject& o, Arguments& a);
Variant guid_get(DispatchObject& o, Arguments& a);
Variant guid_let(DispatchObject& o, Arguments& a);

// Chart of accounts queries.
Variant leer_plan(DispatchObject& o, Arguments& a);
Variant leer_plan_ex(DispatchObject& o, Arguments& a);

// The account extract.
Variant leer_extracto(DispatchObject& o, Arguments& a);
Variant leer_extracto_ex(DispatchObject& o, Arguments& a);

// Searches of the journal and the VAT book.
Variant buscar_referencia(DispatchObject& o, Arguments& a);
Variant buscar_descripcion(DispatchObject& o, Arguments& a);
Variant buscar_importe(DispatchObject& o, Arguments& a);
Variant existe_referencia(DispatchObject& o, Arguments& a);
Variant existe_iva(DispatchObject& o, Arguments& a);
Variant leer_referencia(DispatchObject& o, Arguments& a);

// Generic table utilities.
Variant util_texto_to_array(DispatchObject& o, Arguments& a);
Variant util_leer_tablas(DispatchObject& o, Arguments& a);
Variant util_leer_campos(DispatchObject& o, Arguments& a);
Variant util_leer_datos(DispatchObject& o, Arguments& a);

}  // namespace brivane::handlers

namespace brivane::handlers {

// Web link: login, user number and web folders.
Variant login(DispatchObject& o, Arguments& a);
Variant usuario_get(DispatchObject& o, Arguments& a);
Variant usuario_let(DispatchObject& o, Arguments& a);
Variant carpeta_get(DispatchObject& o, Arguments& a);
Variant carpeta_let(DispatchObject& o, Arguments& a);
Variant leer_carpetas(DispatchObject& o, Arguments& a);

}  // namespace brivane::handlers

namespace brivane::handlers {

// Master data: third parties, global register, fixed assets, accounts,
// budgets.
Variant crear_datos(DispatchObject& o, Arguments& a);
Variant leer_datos(DispatchObject& o, Arguments& a);
Variant es_criterio_caja(DispatchObject& o, Arguments& a);
Variant existe_nif_datos_globales(DispatchObject& o, Arguments& a);
Variant crear_datos_globales(DispatchObject& o, Arguments& a);
Variant leer_datos_globales(DispatchObject& o, Arguments& a);
Variant leer_inmovilizado(DispatchObject& o, Arguments& a);
Variant crear_inmovilizado(DispatchObject& o, Arguments& a);
Variant crear_cuenta(DispatchObject& o, Arguments& a);
Variant crear_alterna(DispatchObject& o, Arguments& a);
Variant crear_analitica(DispatchObject& o, Arguments& a);
Variant anular_cuenta(DispatchObject& o, Arguments& a);
Variant crear_presupuesto(DispatchObject& o, Arguments& a);
Variant modificar_presupuesto(DispatchObject& o, Arguments& a);

// The portfolio: reading, marking and cancelling items.
Variant leer_cartera(DispatchObject& o, Arguments& a);
Variant marcar_cartera(DispatchObject& o, Arguments& a);
Variant anular_cartera(DispatchObject& o, Arguments& a);

}  // namespace brivane::handlers

namespace brivane::handlers {

// Cash-basis VAT settlement (AddVATCashBased is anadir_iva_criterio_caja).
Variant pago_factura_criterio_caja(DispatchObject& o, Arguments& a);
Variant cobro_factura_criterio_caja(DispatchObject& o, Arguments& a);
Variant anadir_iva_criterio_caja(DispatchObject& o, Arguments& a);
Variant total_pendiente(DispatchObject& o, Arguments& a);

}  // namespace brivane::handlers
