#include "store/kept_files.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdint>

#include "platform/file_paths.h"
#include "platform/numbered_files.h"
#include "store/server_state.h"

namespace brivane {
namespace {

constexpr std::int64_t kSettledNs = 3'000'000'000;
constexpr std::int64_t kSettledFineNs = 100'000'000;

std::int64_t ns(const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

}  // namespace

std::optional<std::string> read_small_file(const std::string& path, std::size_t cap) {
  std::string resolved = resolve_path(path);
  if (!file_size(resolved)) return std::nullopt;
  NumberedFiles& nf = server_state().numbered_files;
  int h = nf.free_number();
  nf.open(h, resolved, {FileAccess::Read, FileShare::Shared});
  std::string bytes;
  try {
    std::uint64_t size = nf.size(h);
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, cap + 1)));
    nf.read_at(h, 0, bytes.data(), bytes.size());
  } catch (...) {
    nf.close(h);
    throw;
  }
  nf.close(h);
  return bytes;
}

std::optional<std::string> read_kept_file(const std::string& path, std::size_t cap) {
  auto& kept = server_state().archivos_guardados;
  struct stat sb {};
  const bool found = ::stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
  const auto same = [&](const ServerState::ArchivoGuardado& d) {
    return d.dispositivo == static_cast<std::uint64_t>(sb.st_dev) &&
           d.inodo == static_cast<std::uint64_t>(sb.st_ino) &&
           d.bytes_archivo == static_cast<std::uint64_t>(sb.st_size) &&
           d.modificado_ns == ns(sb.st_mtim) && d.cambiado_ns == ns(sb.st_ctim) && d.tope == cap;
  };
  if (found) {
    if (auto it = kept.find(path); it != kept.end() && same(it->second)) return it->second.contenido;
  }
  std::optional<std::string> bytes = read_small_file(path, cap);
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t changed_ns = std::max(ns(sb.st_mtim), ns(sb.st_ctim));
  const bool fine = sb.st_mtim.tv_nsec != 0 || sb.st_ctim.tv_nsec != 0;
  const bool settled = ns(now) - changed_ns > (fine ? kSettledFineNs : kSettledNs);
  if (found && bytes && settled && resolve_path(path) == path) {
    ServerState::ArchivoGuardado& d = kept[path];
    d.dispositivo = static_cast<std::uint64_t>(sb.st_dev);
    d.inodo = static_cast<std::uint64_t>(sb.st_ino);
    d.bytes_archivo = static_cast<std::uint64_t>(sb.st_size);
    d.modificado_ns = ns(sb.st_mtim);
    d.cambiado_ns = ns(sb.st_ctim);
    d.tope = cap;
    d.contenido = *bytes;
  } else {
    kept.erase(path);
  }
  return bytes;
}

}  // namespace brivane
