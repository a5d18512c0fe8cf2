/*
 * Reads small files whole through a free numbered file, and keeps their contents in the server
 * state. The key is the exact path spelling. An entry is reused only while the file's identity and
 * the requested cap are unchanged.
 */
#include "store/kept_files.h"

#include <algorithm>
#include <cstdint>

#include "platform/file_identity.h"
#include "platform/file_paths.h"
#include "platform/numbered_files.h"
#include "store/server_state.h"

namespace brivane {

std::optional<std::string> read_small_file(const std::string& path, std::size_t cap) {
  std::string resolved = resolve_path(path);
  if (!file_size(resolved)) return std::nullopt;
  NumberedFiles& nf = server_state().numbered_files;
  int h = nf.free_number();
  nf.open(h, resolved, {FileAccess::Read, FileShare::Shared});
  std::string bytes;
  try {
    std::uint64_t size = nf.size(h);
    // At most cap + 1 bytes are read. Example: with cap 100, a 500-byte file yields 101 bytes,
    // which marks it as too large.
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, cap + 1)));
    nf.read_at(h, 0, bytes.data(), bytes.size());
  } catch (...) {
    nf.close(h);
    throw;
  }
  nf.close(h);
  return bytes;
}

std::optional<std::string> read_kept_file(const std::string& path, std::size_t cap,
                                          const std::optional<FileIdentity>& known) {
  auto& kept = server_state().archivos_guardados;
  const std::optional<FileIdentity> now_id = known ? known : FileIdentity::of_path(path);
  if (now_id) {
    // The cap must match too, because a result read with a smaller cap may have been truncated.
    if (auto it = kept.find(path); it != kept.end() && it->second.identidad == *now_id && it->second.tope == cap) {
      return it->second.contenido;
    }
  }
  std::optional<std::string> bytes = read_small_file(path, cap);
  const bool settled = now_id && now_id->settled();
  // Only a settled identity, a present file and a path already in resolved form are kept. In any
  // other case the old entry is erased, so it cannot be returned later.
  if (settled && bytes && resolve_path(path) == path) {
    kept[path] = ServerState::ArchivoGuardado{*now_id, cap, *bytes};
  } else {
    kept.erase(path);
  }
  return bytes;
}

}  // namespace brivane
