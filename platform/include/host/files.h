// Host control of the handset's file system: the folder on the host that holds
// the handset's root ("\"). Every path the handset uses maps below it, and no
// path can leave it: "." and ".." components, drive letters and colons are
// refused, and a symbolic link met anywhere on a path is refused
// (ERROR_ACCESS_DENIED), so a link planted in the root cannot lead out of it.
#pragma once

#include <cstdint>
#include <string>

namespace host::files {

// Sets the host folder that is the handset's root (created, with its parents,
// when first used). A relative path is taken from the current folder now.
void SetRoot(const std::string& hostPath);
// The root in use: the one set, else the environment variable HANDSET_ROOT,
// else "./handset-root" (made absolute when first used). In HANDSET_ROOT, "%p"
// stands for the process id.
std::string Root();

// The host path that a handset path maps to now, resolving each existing
// component without regard to case; empty when the path is refused or a
// folder on it is missing. For tests and tools; the file calls do not use it.
std::string HostPath(const std::u16string& handsetPath);

// For tests, a store that fills: from now on files may grow by `bytes` in
// all. A write that would go further writes what still fits and fails as on a
// full store (ERROR_DISK_FULL); so does a SetEndOfFile that would extend a
// file past the room left. Room that truncating or deleting gives back is not
// counted. kUnlimitedStore (the start) lifts the limit.
inline constexpr uint64_t kUnlimitedStore = UINT64_MAX;
void SetStoreFreeBytes(uint64_t bytes);

}  // namespace host::files
