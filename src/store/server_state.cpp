#include "store/server_state.h"

namespace brivane {

ServerState& server_state() {
  static ServerState state;
  return state;
}

}  // namespace brivane
