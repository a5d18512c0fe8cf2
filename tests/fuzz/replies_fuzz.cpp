// Fuzz target of the readers of the hosted service's replies: replies are
// untrusted network input. The same bytes are read as a chart reply (of
// the chart and of the budgets), an extract reply, an entry reply
// (LEERASIENTO), a types list and an XML list, and turned into a table.
// Each may refuse the reply with an automation error of its own (9
// Subscript out of range, 13 Type mismatch, 6 Overflow, 91 no node);
// anything else, a crash or a read out of bounds is a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "entries/entry_reading_web.h"
#include "link/link_state.h"
#include "platform/automation_error.h"
#include "platform/collection.h"
#include "platform/message_log.h"
#include "queries/chart_reply.h"
#include "vat/vat_types_web.h"
#include "web/extract_reply.h"
#include "web/text_table.h"
#include "web/xml_lists.h"

using namespace brivane;

namespace {

template <typename F>
void refused_only_by_its_own_errors(F f) {
  try {
    f();
  } catch (const AutomationError& e) {
    const std::uint32_t n = e.number();
    if (n != 6 && n != 9 && n != 13 && n != 91) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (set_message_echo(false), true);
  (void)quiet;
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  clear_message_log();

  refused_only_by_its_own_errors([&] {
    Collection out;
    decode_plan_reply(out, reply, 1);
  });
  refused_only_by_its_own_errors([&] {
    Collection out;
    decode_plan_reply(out, reply, 6);
  });
  refused_only_by_its_own_errors([&] {
    LinkState s;
    leer_respuesta_extracto(s, reply, "10");
  });
  refused_only_by_its_own_errors([&] {
    LinkState s;
    leer_respuesta_asiento(s, reply);
  });
  refused_only_by_its_own_errors([&] {
    for (const std::string& t : ListaNodosXml(reply, "TIPOIVA")) (void)parse_web_vat_type(t);
  });
  refused_only_by_its_own_errors([&] { (void)ListaXml(reply, "R/L"); });
  const TextTable t = TextoATabla(reply.substr(0, 4096), size % 3, size % 5);
  if (t.rows() == 0 || t.cols() == 0) __builtin_trap();
  return 0;
}
