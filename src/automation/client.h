// The entry point of a C++ client of the installed library.
//
// A client works through dispatch only, as every automation client does:
// it gets a link object here and reaches its members by name.
//
//   #include "automation/client.h"
//
//   brivane::ObjectRef e = brivane::create_link_object();
//   std::string v = e->call("VERSION").to_text();
//   e->call("AbrirEmpresa", {brivane::Variant("Nueva")});
//
// Every failure of the server is a brivane::AutomationError (number, source,
// description). This header and the ones it includes (platform/dispatch.h,
// platform/variant.h, platform/collection.h, platform/automation_error.h)
// are what `cmake --install` puts under include/brivane70.
#pragma once

#include "platform/automation_error.h"
#include "platform/collection.h"
#include "platform/dispatch.h"
#include "platform/variant.h"

namespace brivane {

// A new link object (the Enlace of the Python module): Usuario "99", the
// local companies listed into Empresas, no company open. The object closes
// what it opened when the last reference goes.
ObjectRef create_link_object();

}  // namespace brivane
