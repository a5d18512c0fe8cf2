// Test fixture of the master-data tests: the posting tests' company (a
// reference installation, a company of 2013 opened through a link
// object), with calls of the master-data members by argument position and
// readers of the records they wrote.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "entries/posting_fixture.h"
#include "platform/message_log.h"
#include "support/error_of.h"
#include "link/store_failures.h"

namespace brivane::testing_support {

inline constexpr std::uint32_t kBase = 0x80040000u;

class MasterdataFixture : public PostingFixture {
 protected:
  // CrearDatos with the arguments at the given positions (0 = Cuenta);
  // the others are left out.
  Variant crear_datos(const std::string& cuenta, const std::map<int, Variant>& given = {}) {
    std::vector<Variant> args(23, Variant::missing());
    args[0] = Variant(cuenta);
    int last = 0;
    for (const auto& [i, v] : given) {
      args[static_cast<std::size_t>(i)] = v;
      last = std::max(last, i);
    }
    args.resize(static_cast<std::size_t>(last) + 1);
    return e_->call("CrearDatos", args);
  }

  // Every live record of table n, field k as stored without trailing
  // blanks (tables opened and closed here).
  std::vector<std::map<int, std::string>> live(int n, std::initializer_list<int> fields) {
    abrir();
    std::vector<std::map<int, std::string>> out;
    for (std::int32_t r = 1; r <= value_or_raise(RegistrosTabla(TableNo{n})); ++r) {
      raise_if_failed(LeerRegistroCrudo(TableNo{n}, RecordNo{r}));
      const auto& bytes = value_or_raise(Tabla(TableNo{n}))->buffer;
      if (RegistroAnulado(std::string_view(bytes.data(), bytes.size()))) continue;
      raise_if_failed(LeerRegistro(TableNo{n}, RecordNo{r}));
      std::map<int, std::string> rec;
      for (int k : fields) rec[k] = f(n, value_or_raise(Tabla(TableNo{n}))->slots, k);
      out.push_back(rec);
    }
    cerrar();
    return out;
  }

  // Texts of the message log.
  static std::string messages() {
    std::string all;
    for (const MessageRecord& m : message_log()) all += m.text + "\n";
    return all;
  }
};

}  // namespace brivane::testing_support
