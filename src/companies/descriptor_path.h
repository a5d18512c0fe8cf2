// Where a company argument's descriptor is: the rule AbrirEmpresa reads
// it by, shared with the members that take a company argument.
#pragma once

#include <string>
#include <string_view>

namespace brivane {

// The descriptor a company argument names: ".BVT" added when the name does
// not end in it (blanks ignored), and a name without a folder looked for in
// the data folder (the "DATOS_DIR" setting).
std::string ruta_descriptor(std::string_view empresa);

// ruta_descriptor of a descriptor that exists; raises base + 50001
// ("Empresa Quirvana no existe") naming `empresa` when there is none.
std::string descriptor_existente(std::string_view empresa);

}  // namespace brivane
