// The process-wide state of the server, in one place.
//
// Everything the server shares between the link objects of one process
// lives here: the company the store works on, the start-up state (message
// table, currency digits, program folder), and the components that the
// store keeps for the life of the process. Each subsystem adds its fields
// here rather than keeping globals of its own.
//
// Operations of two link objects in one process must not interleave; the
// state is not locked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brivane {

struct ServerState {
  // Company the local store works on: its two-character code and the folder
  // prefix of its files. Rewritten by the prologue of every operation.
  std::string empresa_activa;
  std::string carpeta_activa;

  // Start-up state (settings and folders).
  std::vector<std::string> mensajes;  // message table, numbers 0..1000
  std::int16_t digitos_moneda = 0;
  std::string carpeta_programa;
  bool started = false;
};

// The one instance of the process.
ServerState& server_state();

}  // namespace brivane
