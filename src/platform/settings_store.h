// The settings store: this platform's replacement for the per-user
// registry.
//
// A tree of keys ("SOFTWARE\VKD\Quirvana\Settings") holding named text
// values. Key and value names are compared without regard to letter case
// (case_fold.h); a value written under another spelling of an existing
// name replaces it and keeps the first spelling.
//
// On disk: one UTF-8 text file, settings_store_path(), that is
// $XDG_CONFIG_HOME/VKD/settings.txt, the location taken from the
// environment at every call. Readers keep the last version they read and
// use it while the path names the same file with the same size and change
// times (one stat per read):
//
//     # VKD settings store 1
//     [SOFTWARE\VKD\Quirvana\Settings]
//     Directory=/opt/Quirvana/
//     # end
//
// Names and values are percent-encoded where they hold "%", "=", "[", "]",
// "#" or a control character (line breaks included), so every line is one
// key or one value. The header and the closing "# end" line let a reader
// tell a whole file from a damaged or truncated one.
//
// Invariants:
// - Writers replace the file atomically: the new tree goes to a temporary
//   file in the same folder, is flushed to disk and renamed over the store.
//   Readers therefore never lock and always see one whole version.
// - A write is a read-modify-write under an exclusive lock of the file
//   settings.lock beside the store (flock, waited for in the kernel), so
//   two processes writing different values at once both keep their value.
// - A damaged store is never overwritten: the first reader or writer that
//   finds it renames it to settings.txt.damaged (or .damaged.2, ...),
//   records a message in the message log saying so, and goes on with an
//   empty tree (reads give their defaults). Nothing crashes on bad input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivane {

// Empty when the environment gives no configuration folder.
std::string settings_store_path();

// "SOFTWARE\VKD\" + application + "\" + section.
std::string settings_key(std::string_view application, std::string_view section);

// No value when the key or the value is absent (or the store is damaged).
std::optional<std::string> read_setting(std::string_view key, std::string_view name);

// False when the store could not be written (the folder cannot be created,
// the disk is full, a damaged store could not be set aside); the store is
// then unchanged.
bool write_setting(std::string_view key, std::string_view name, std::string_view value);

// Removes a value; true when the store no longer holds it.
bool delete_setting(std::string_view key, std::string_view name);

// Profile strings ("icurrdigits" of section "intl") live in the same store
// under the key "Profile\" + section.
std::string profile_key(std::string_view section);
std::optional<std::string> read_profile_string(std::string_view section, std::string_view name);
bool write_profile_string(std::string_view section, std::string_view name,
                          std::string_view value);

}  // namespace brivane
