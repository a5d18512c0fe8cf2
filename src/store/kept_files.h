// Small files read whole and kept while they stay the same file: table
// definitions, the VAT types file, the currency file.
//
// read_small_file reads a file through a free numbered file (so the share
// modes and the retry rule apply). read_kept_file does the same, but hands
// back what it read before while the path names the same file (device,
// inode, size, modification and change times) under exactly that
// spelling: one stat instead of opening, reading and closing.
//
// File times move in steps of the system's coarse clock (or of whole
// seconds), so a file rewritten at the same size within one step would
// look unchanged: a file changed that recently is read again at every call
// until it has aged. A time with a fraction of a second comes from a file
// system that keeps fractions, where the step is the coarse clock's
// (milliseconds): such a file has aged after a tenth of a second; one with
// whole-second times, after three seconds.
//
// The kept texts live in ServerState::archivos_guardados.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/file_identity.h"

namespace brivane {

// The whole file; no value when it is missing. A file above `cap` bytes
// comes back with its first cap + 1 bytes so that the caller sees it as
// too large.
std::optional<std::string> read_small_file(const std::string& path, std::size_t cap);

// As read_small_file, from what was read before when the file is still
// the same one. `known`: the path's identity from a stat made just before
// by the caller, used instead of another.
std::optional<std::string> read_kept_file(const std::string& path, std::size_t cap,
                                          const std::optional<FileIdentity>& known = std::nullopt);

}  // namespace brivane
