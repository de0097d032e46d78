// Drives: what a DOS drive letter or path names on the host.
//
// The drive table (drive-table.h) maps each letter to a drive, opened
// once from the folder or disc image DOSDRIVE_X names; DOS paths
// (path.h) are resolved against it, with DOS's case rule over a memory
// of listings (directory-cache.h). A host folder is a folder drive
// (folder-drive.h, given by each host's folder-drive-*.cc); a disc
// image is an image drive (dos/disc). open-host-drive.cc tells the two
// apart and opens image files and cue sheets.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dos/drives/directory-cache.h"
#include "dos/drives/drive-table.h"
#include "dos/drives/folder-drive.h"
#include "dos/drives/path.h"
#include "dos/host/host.h"
#include "dos/io/io.h"

namespace dos {

// The drive a host path names: a folder drive for a directory, a read-only
// disc for a regular file or a block device (an ISO 9660 image, raw
// 2,352-byte sectors, or a cue sheet naming those).
HostDrive open_host_drive(const std::string& host_path);

// Whether the folder `folder` is, or lies below, the host file or folder
// `host_outer`, by the identity of what each names (links followed),
// whatever the names and mounts they are reached by. False where `folder`
// is no place, has no host path, or either is not there; nothing where
// the question cannot be asked to its end for want of descriptors or
// memory (host::whether_within).
std::optional<bool> whether_within_host(const Location& folder, const std::string& host_outer);

// Whether the file `found` names on the operator's side is reached
// through a link of the host's (or cannot be looked at): false where it
// is the file its host path names itself, or where its drive has no host
// path.
bool reached_through_link(const Location& found);

}  // namespace dos
