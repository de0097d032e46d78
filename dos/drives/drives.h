// Drives: what a DOS drive letter or path names on the host.
//
// The drive table (drive-table.h) maps each letter to a drive, opened
// once from the folder or disc image DOSDRIVE_X names; DOS paths
// (path.h) are resolved against it, with DOS's case rule over a memory
// of listings (directory-cache.h). A host folder is a folder drive
// (folder-drive.h, given by folder-drive-linux.cc or -win32.cc); a disc
// image is an image drive (dos/disc). open-host-drive.cc tells the two
// apart and opens image files and cue sheets.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dos/drives/directory-cache.h"
#include "dos/drives/drive-table.h"
#include "dos/drives/path.h"
#include "dos/io/io.h"

namespace dos {

// How a folder drive keeps what is read through it inside it: where the
// host can, the host's own lookup does (automatic); otherwise the drive
// opens the path name by name and follows each link itself (name_by_name,
// which tests also choose to try that way on any host).
enum class Confinement { automatic, name_by_name };

// The drive a host path names: a folder drive for a directory, a read-only
// disc for a regular file or a block device (an ISO 9660 image, raw
// 2,352-byte sectors, or a cue sheet naming those).
HostDrive open_host_drive(const std::string& host_path);

namespace host {

// A host folder as a drive; "." for the current directory.
Result<std::unique_ptr<Drive>> open_folder_drive(const std::string& host_path,
                                                 Confinement confinement = Confinement::automatic);

// The host folder that drive `letter` is where DOSDRIVE_X does not map it:
// Windows's own drive of that letter where there is one; nothing on POSIX.
std::optional<std::string> drive_root(char letter);

}  // namespace host

}  // namespace dos
