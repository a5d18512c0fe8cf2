// Renaming a file and removing an empty folder, for the undo of an
// installation (store/install_undo.h): sets a replaced file aside and puts
// it back, takes away the folders it made. Paths are found without regard
// to letter case (file_paths.h) and every call passes the disk door.
#pragma once

#include <string_view>

namespace brivane {

namespace disk {
// The door's removal of an empty folder (DiskOp::Remove), defined in
// disk.cpp beside the door's other calls.
int rmdir(const char* path);
}  // namespace disk

// Renames the file at `from` to `to`, replacing a file there. 0, or the
// errno.
int rename_file(std::string_view from, std::string_view to);

// Removes the empty folder at `path` (a trailing separator ignored); a
// missing folder is not an error. 0, or the errno.
int remove_folder(std::string_view path);

}  // namespace brivane
