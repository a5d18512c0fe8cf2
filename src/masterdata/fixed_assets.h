// Fixed assets: the company's register "inmo3" (company folder + "inmo3" +
// company code + ".BVD"), worked through the table reader. An InmoClass
// maps property I01..I50 to one register field each (fixed_asset_fields());
// every value is written and read as trimmed text. Field 52 (I50_ImagenPdf)
// holds the whole contents of the asset's PDF document, one character per
// byte: a creation names the file, a reading gets the contents.
//
// Invariants:
// - One asset per code: CrearInmovilizado looks the code up and adds the
//   asset inside one write unit under the company's write lock.
//
// Differences from the plain reading of the operations' contract, on
// purpose:
// - LeerInmovilizado in web mode, or without an open company, empties the
//   results and answers false: there is no local register to read (the
//   plain reading would open a file named after no company).
#pragma once

#include <span>
#include <string>

#include "link/link_state.h"
#include "platform/dispatch.h"

namespace brivane {

// Register field of property I01 + i (i from 0 to 49).
std::span<const int> fixed_asset_fields();

// LeerInmovilizado: the assets of `codigo` (every asset when blank) into
// the fixed-asset results, emptied first. True when one was added.
bool leer_inmovilizado(LinkState& s, const std::string& codigo);

// CrearInmovilizado: false at once in web mode; raises error base + 60000
// "Empresa no Abierta", "Codigo sin contenido" or "Codigo ya existe", and
// reader and file failures as they came. True when the asset was added.
// `record` is any object with the InmoClass properties.
bool crear_inmovilizado(LinkState& s, DispatchObject& record);

}  // namespace brivane
