// Turning a failed system call on a file into the platform error a client
// sees.
//
// The numbers are those of a Basic runtime: 53 file not found (the folder
// exists, the file does not), 76 path not found (a folder of the path is
// missing), 70 permission denied, 61 disk full, 6 overflow (an offset or a
// size that does not fit), 67 too many files, 75 path/file access error for
// anything else. The description names the operation and the path.
//
// Failures that waiting can cure (a lock or a file held by another process)
// are not errors: is_busy_errno() tells them apart, and the retry helper
// (retry.h) waits them out.
#pragma once

#include <string_view>

#include "platform/automation_error.h"
#include "platform/status.h"

namespace brivane {

// Basic runtime numbers that PlatformError does not list.
inline constexpr std::uint32_t kErrorBadFileNumber = 52;   // "Bad file name or number"
inline constexpr std::uint32_t kErrorFileAlreadyOpen = 55; // "File already open"
inline constexpr std::uint32_t kErrorDiskFull = 61;        // "Disk full"
inline constexpr std::uint32_t kErrorTooManyFiles = 67;    // "Too many files"

// `what` is the operation ("open", "read", "lock"); `path` the file.
AutomationError io_error(int err, std::string_view what, std::string_view path);
[[noreturn]] void raise_io(int err, std::string_view what, std::string_view path);

// A platform error with one of the numbers above.
AutomationError runtime_failure(std::uint32_t number, std::string_view detail);
[[noreturn]] void raise_runtime(std::uint32_t number, std::string_view detail);

// The same failures as a Status (status.h), for the calls that return one
// instead of raising: Status::Platform with the error's number and
// description, and the code the number calls for: 53 and 76 not found;
// 5, 6, 9, 13 and 52 (a number or a table that is not open) invalid; the
// rest an I/O failure.
Status status_of(const AutomationError& error);
Status io_status(int err, std::string_view what, std::string_view path);
Status platform_status(PlatformError e, std::string_view detail = {});
Status runtime_status(std::uint32_t number, std::string_view detail = {});
// Raises the AutomationError a failed Status of the calls above was made
// from (same number, source and description); for the raising forms of
// the file layer. Does nothing for OK.
void raise_if_platform_failure(const Status& status);

// True for failures of an open, a read, a write or a lock that another
// process causes and that go away by themselves: EAGAIN/EWOULDBLOCK, EACCES
// from a lock request, EBUSY, ETXTBSY, EINTR, EDEADLK.
bool is_busy_errno(int err, bool lock_request);

}  // namespace brivane
