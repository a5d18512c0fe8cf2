// Link-object members of the VAT subsystem: Tiposiva and ValTIVA.
//
// Tiposiva's web road takes the type at a position of the hosted service's
// list (vat/vat_types_web.h); an empty index gives an empty TipoIvaClass
// in both modes. The local
// road never raises: a type that cannot be read (no file, a bad index, a
// record beyond the end of the file) gives the TipoIvaClass with every
// property empty or 0.

#include <algorithm>
#include <optional>
#include <string>

#include "automation/enlace.h"
#include "automation/enlace_handlers.h"
#include "link/record_classes.h"
#include "platform/automation_error.h"
#include "vat/vat_types.h"
#include "vat/vat_types_web.h"

namespace brivane::handlers {
namespace {

LinkState& st(DispatchObject& o) { return static_cast<Enlace&>(o).state(); }

// Tiposiva's web road: type `index` (a position in the service's list).
void tipo_iva_web(LinkState& s, RecordObject& r, const std::string& index) {
  const WebVatType t = tipo_iva_web_en_posicion(s, Variant(index).to_int32());
  r.set(rec::tipo_iva::TIPO, Variant(t.code));
  r.set(rec::tipo_iva::Descripcion, Variant(t.descripcion));
  r.set(rec::tipo_iva::Cuota, Variant(t.cuota));
  r.set(rec::tipo_iva::Recargo, Variant(t.recargo));
}

}  // namespace
#ifndef BRIVANE_WEB_ONLY
namespace {

// Fills `r` from type `index` of the VAT types file; never raises.
void tipo_iva_local(RecordObject& r, const std::string& index) noexcept {
  try {
    std::optional<std::int32_t> number = vat_type_number_of_index(index);
    if (!number) return;
    std::optional<VatTypeRecord> t = read_vat_type(*number);
    if (!t) return;
    r.set(rec::tipo_iva::Cuota, Variant(static_cast<double>(t->quota)));
    r.set(rec::tipo_iva::Descripcion, Variant(t->description));
    r.set(rec::tipo_iva::Recargo, Variant(static_cast<double>(t->surcharge)));
    r.set(rec::tipo_iva::TIPO, Variant(CodigoTipoIva(*number)));
    r.set(rec::tipo_iva::ClaveOp, Variant(t->clave_op));
    r.set(rec::tipo_iva::ClaveOp2, Variant(t->clave_op2));
  } catch (...) {
    // The local road reports nothing; the record keeps what was set.
  }
}

}  // namespace
#endif

Variant tipos_iva(DispatchObject& o, Arguments& a) {
  RecordRef r = make_record(RecordClass::TipoIva);
  std::string index;
  bool readable = true;
  try {
    index = a[0].to_text();
    std::erase(index, '\0');
  } catch (const AutomationError&) {
    readable = false;
  }
  if (readable && index.empty()) return Variant(ObjectRef(r));
  if (st(o).modo_web) {
    if (!readable) a[0].to_text();  // raises the conversion's error
    tipo_iva_web(st(o), *r, index);
    return Variant(ObjectRef(r));
  }
#ifdef BRIVANE_WEB_ONLY
  return Variant(ObjectRef(r));
#else
  if (readable) tipo_iva_local(*r, index);
  return Variant(ObjectRef(r));
#endif
}

Variant val_tiva(DispatchObject&, Arguments& a) {
  return Variant(brivane::ValTIVA(a[0].to_text()));
}

}  // namespace brivane::handlers
