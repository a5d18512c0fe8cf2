/*
 * Gives a C++ client its link object by forwarding to create_enlace.
 */
#include "automation/client.h"

#include "automation/enlace.h"

namespace brivane {

ObjectRef create_link_object() { return create_enlace(); }

}  // namespace brivane
