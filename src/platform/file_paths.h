// Paths and files on this platform.
//
// - "/" separates; a client's "\" is accepted as a separator too and becomes
//   "/" (normalize_separators). A Linux file name that really contains a
//   "\" cannot be reached through these functions.
// - File and folder names are matched without regard to letter case, as the
//   package's data folders are shared with systems that ignore case:
//   resolve_path() finds the existing spelling of every component of a
//   path. An exact spelling wins; among several case variants the one that
//   sorts first by byte wins, so the choice does not depend on the folder's
//   order. Every open of the platform goes through resolve_path().
// - Resolutions are remembered (ResolvedPaths, kept in the process's state
//   object): a path resolved before, whose every component was found then,
//   is answered again without a system call. Another process may since have
//   removed the file, or renamed it to another spelling, so a remembered
//   answer is only a first guess: whoever uses it and is told the file is
//   missing (ENOENT) resolves afresh (resolve_path_afresh) and tries once
//   more, and whoever is about to create a file resolves afresh first. The
//   functions below do so; so must every caller that opens or stats a
//   resolved path itself. A path not found whole is not remembered. One
//   answer a remembered entry can miss: another process creates the exact
//   spelling beside the variant found before (two files whose names differ
//   only in case); the variant keeps being used until it disappears.
// - Wildcards: "*" matches any run of characters, "?" exactly one
//   character (not byte); a pattern ending in ".*" also matches names with
//   no dot ("*.*" matches every name). Matching ignores case. Listings come
//   in the order the folder gives (readdir order), "." and ".." left out.
// - Nothing here raises: these are the silent helpers of the folder and path
//   routines; opens that must report failures live in numbered_files.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_identity.h"

namespace brivane {

// "\" -> "/".
std::string normalize_separators(std::string_view path);

bool is_separator(char c);

// folder + "/" + name, without doubling a separator at the joint; either
// side may be empty (then the other is returned, normalized).
std::string join_path(std::string_view folder, std::string_view name);

// The existing spelling of `path` (separators normalized), resolving each
// component without regard to case. Components that do not exist are kept
// as given, so the result is also the path at which to create a new file:
// resolve_path("/d/datos/iva0101.bvd") is "/d/DATOS/IVA0101.BVD" when those
// exist and "/d/DATOS/iva0101.bvd" when only the folder does.
std::string resolve_path(std::string_view path);

// resolve_path without the remembered answer: the walk is done again (and
// its answer remembered in place of the old one). For a caller whose use of
// a remembered answer found the file missing, or that is about to create.
std::string resolve_path_afresh(std::string_view path);

// resolve_path, and the identity of the regular file found there (none
// when there is none): one stat when the answer was remembered; a
// remembered answer whose file is gone is resolved afresh.
std::string resolve_with_identity(std::string_view path, std::optional<FileIdentity>& id);

// The remembered resolution of `path` (separators normalized), if any; no
// system call. Its user must resolve afresh when the file is not there.
std::optional<std::string> remembered_resolution(std::string_view path);

// The remembered resolutions: requested path (separators normalized) ->
// existing spelling. The process has one (ServerState); resolve_path uses
// the one given to use_resolved_paths, and remembers nothing before.
struct ResolvedPaths {
  static constexpr std::size_t kMaxEntries = 4096;  // then it starts over
  std::unordered_map<std::string, std::string> by_request;
};
void use_resolved_paths(ResolvedPaths* cache);

// Case-insensitive wildcard match of one file name.
bool wildcard_match(std::string_view pattern, std::string_view name);

// Names (not paths) of the entries of `folder` that match `pattern`, in the
// order the folder gives; folders are left out unless include_folders.
std::vector<std::string> list_matching(std::string_view folder, std::string_view pattern,
                                       bool include_folders = false);

// Size of the regular file at `path`; no value when it is missing or not a
// regular file.
std::optional<std::uint64_t> file_size(std::string_view path);

bool folder_exists(std::string_view path);

// Whether the regular file at `path` can be opened for reading.
bool can_open_for_reading(std::string_view path);

// Copies `from` to `to`, replacing `to`: the copy is written beside `to`
// under a temporary name and renamed over it, so `to` is either the old
// file or the whole copy. False on any failure.
bool copy_file(std::string_view from, std::string_view to);

// Creates the folder and its missing parents; one trailing separator is
// ignored. True when the folder exists afterwards.
bool create_folders(std::string_view path);

// Writes `bytes` as the whole content of the file at `path` (created when
// missing): into a temporary beside it, synced, then renamed over it, so
// the file is either the old one or the new one whole. 0, or the errno.
int write_file_whole(std::string_view path, std::string_view bytes);

// Removes the file at `path` (found without regard to case); a missing
// file is not an error. 0, or the errno.
int remove_file(std::string_view path);

}  // namespace brivane
