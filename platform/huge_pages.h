#pragma once
// Start-up on a machine whose page faults are dear. The program's start touches a few hundred
// megabytes for the first time (decoded pictures, meshes and their copies, the software
// rasterizer's storage); faulted in 4 KiB at a time in a virtual machine, that was about a
// third of the time from start to the first frame here. glibc can ask the kernel for 2 MiB pages
// for its heap (the tunable glibc.malloc.hugetlb=1), but it reads its tunables only when a
// program starts, from GLIBC_TUNABLES. So the program starts itself once more with the tunable
// added, before it does anything else.
#include <optional>
#include <string>

namespace platform {

// GLIBC_TUNABLES with glibc.malloc.hugetlb=1 added to what it holds (`current`, null when
// unset), or nothing when it names glibc.malloc.hugetlb already (the restarted program sees
// its own setting; a user who sets it, to 0 for instance, keeps that).
std::optional<std::string> TunablesWithHugePages(const char* current);

// Replaces the process with the same program and arguments, with the tunable set, unless it is
// set already, the kernel gives no transparent huge pages, or this is not glibc on Linux.
// Returns only when it did not restart (a failed exec changes nothing). Call it first thing in
// main, before any thread starts.
void RestartWithHugePageHeap(char* argv[]);

}  // namespace platform
