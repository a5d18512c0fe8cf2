#include "store/server_state.h"

namespace brivane {

ServerState::ServerState() {
  // A file statement that has to wait first finishes the index change this
  // process holds (index_engine.h): the holder of what it waits for, a
  // record lock, may itself be waiting for that index.
  RetryPolicy policy;
  policy.before_wait = [this] {
    if (index_engine) index_engine->settle();
  };
  numbered_files.set_retry_policy(std::move(policy));
  use_resolved_paths(&rutas_resueltas);
}

ServerState::~ServerState() { use_resolved_paths(nullptr); }

ServerState& server_state() {
  static ServerState state;
  return state;
}

}  // namespace brivane
