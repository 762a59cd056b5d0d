// Whether a target path names the file a run reads, on any mount.
#pragma once

#include <string>
#include <sys/stat.h>

namespace zentrova::detail {

// True when the file name in the open folder folder_fd (target_info: its lstat, a regular
// file or device) is, or is likely to be, the file open as source_fd (source_info: its
// fstat). One file can show two device numbers: overlayfs shows a lower or upper file under
// its own device, FUSE mirrors such as bindfs under theirs. So besides equal device and
// inode, equal inode, size and modification time count anywhere, and across an overlay mount
// equal size with equal first and last blocks. On FUSE sizes and times may be cached and
// stale for a second, so only what the two descriptors read decides: equal first bytes
// count as the same file. A false alarm only refuses a run; a missed alias would change the
// source, so doubt counts as the same file. Opens the target for reading only; never throws.
bool Same_File(int source_fd, const struct stat& source_info, int folder_fd,
               const std::string& name, const struct stat& target_info);

} // namespace zentrova::detail
