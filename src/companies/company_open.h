// Companies on the local road: listing, opening, creating, the previous
// year's company. Each works on one link object's state.
//
// Opening fills the link object's company state and the process-wide
// values of ServerState (account and cost level digits, global folder, the
// company-opened mark, the folder relative names are looked up in). A
// failed opening leaves no company open: the prologue of every later
// operation then refuses to work, instead of working on a company whose
// password or code was refused. archivo_empresa keeps the tried path.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "companies/dates.h"
#include "link/link_state.h"

namespace brivane {

// LoadEmpresas on the local road: the data folder's descriptors, as full
// paths, in the order the folder gives. Never raises.
void load_empresas_local(LinkState& s);

// AbrirEmpresa on the local road. When `password` begins with "/C" (any
// case) it creates a company named `empresa` instead and writes the new
// descriptor's path into `password`.
void abrir_empresa_local(LinkState& s, std::string_view empresa, std::string& password);

// CrearEmpresa on the local road: returns the new descriptor's path.
std::string crear_empresa(LinkState& s, std::string_view nombre, std::string_view anio,
                          std::string_view niveles, std::string_view auxiliares,
                          std::string_view moneda_base, std::string_view mes_apertura,
                          std::int32_t plan, std::int32_t iva_igic);

// The currency file the open company's descriptor names
// ("ARCHIVOMONEDABASE"): 1 for "Moneda1.bvf", else 0 ("Moneda.bvf").
int archivo_moneda_base(const LinkState& s);

// The prologue's table opening: AbrirTablasEmpresa for the link object's
// company (LinkState::company_place()) with the currency file that its
// descriptor names ("ARCHIVOMONEDABASE").
void abrir_tablas_empresa(const LinkState& s);
// The same opening only `tablas` of the set (AbrirTablasEmpresa's subset).
void abrir_tablas_empresa(const LinkState& s, std::span<const int> tablas);

// The open company's fiscal year ("AÑO" of its configuration record and
// its opening month).
FiscalYear ejercicio(const LinkState& s);

// EmpresaAñoAnterior on the local road.
std::string empresa_anio_anterior_local(const LinkState& s);

}  // namespace brivane
