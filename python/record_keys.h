// The key fields of each record class: the properties that tell one record
// from another, shown by repr() in the Python module ("<brivane70.PlanClass
// Cuenta='4300001' titulo='Clientes' Nivel='5'>").
#pragma once

#include <cstddef>
#include <vector>

#include "link/record_classes.h"

namespace brivane {

// Property indexes of the key fields of class `c`, in the order shown.
// Every class has at least one.
const std::vector<std::size_t>& record_key_fields(RecordClass c);

}  // namespace brivane
