// What the thread sanitizer keeps of an unloaded module.
//
// The dynamic linker unmaps a module with its own system calls, which the
// thread sanitizer does not see: it keeps the module's mutexes (those whose
// destructor does nothing, such as std::mutex) with their lock order. A module
// mapped later at the same addresses then inherits that order, and the
// sanitizer reports cycles between locks of modules that never met. USB
// drivers unload at each detach and program instances at each program end, so
// this happens in any long run. Under the thread sanitizer, the freed ranges
// are therefore mapped and unmapped once more through the calls it watches,
// which makes it drop what it kept there. Elsewhere this does nothing.
#include <sys/mman.h>
#include <unistd.h>

#include "moduletable.h"

#if defined(__SANITIZE_THREAD__)
#define HR_FORGET_UNLOADED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HR_FORGET_UNLOADED 1
#endif
#endif

namespace host::loader {

#if defined(HR_FORGET_UNLOADED)
namespace {

// Maps [begin, end) only where nothing else was mapped since, then unmaps it.
// Returns false when some of the range is in use again.
bool RemapAndRelease(uintptr_t begin, uintptr_t end) {
  void* const wanted = reinterpret_cast<void*>(begin);
  const size_t size = end - begin;
  void* got = mmap(wanted, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (got == MAP_FAILED) return false;
  munmap(got, size);  // ours either way: where the kernel took the address as a hint only, too
  return got == wanted;
}

}  // namespace

void ForgetUnloadedSegments(const std::vector<std::pair<uintptr_t, uintptr_t>>& segments) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  for (auto [begin, end] : segments) {
    begin &= ~(page - 1);
    end = (end + page - 1) & ~(page - 1);
    if (RemapAndRelease(begin, end)) continue;
    // Another mapping has taken part of the range: its owner's own mapping
    // already made the sanitizer forget that part. Take the free pages alone.
    for (uintptr_t at = begin; at < end; at += page) RemapAndRelease(at, at + page);
  }
}
#else
void ForgetUnloadedSegments(const std::vector<std::pair<uintptr_t, uintptr_t>>&) {}
#endif

}  // namespace host::loader
