// Which process a module instance belongs to, by the addresses of its
// segments, and the threads running in each process's modules: a process's
// modules go only once no thread started in them runs.
#include <link.h>

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "host/module.h"
#include "moduletable.h"
#include "windows.h"

namespace host::loader {
namespace {

struct Range {
  uintptr_t begin;
  uintptr_t end;
  const void* linkMap;
  DWORD owner;
};

// Lock order: a leaf. Never held while the dynamic linker is called.
struct Instances {
  std::mutex lock;
  std::vector<Range> ranges;
  std::map<DWORD, unsigned> threads;  // live threads started in a process's modules
  std::set<DWORD> ending;             // ended processes whose modules wait for their threads
};

// Lock order: a leaf; the handlers are called without it.
struct EndHandlers {
  std::mutex lock;
  std::vector<ProcessEndHandler> handlers;
};

EndHandlers& Handlers() {
  static auto* handlers = new EndHandlers;  // processes may end while the host exits
  return *handlers;
}

Instances& I() {
  static auto* instances = new Instances;  // threads may end while the process exits
  return *instances;
}

struct Segments {
  const struct link_map* map;
  std::vector<std::pair<uintptr_t, uintptr_t>> found;
};

int CollectSegments(struct dl_phdr_info* info, size_t, void* data) {
  auto* segments = static_cast<Segments*>(data);
  if (info->dlpi_addr != segments->map->l_addr || info->dlpi_name == nullptr ||
      std::strcmp(info->dlpi_name, segments->map->l_name) != 0)
    return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD) continue;
    const uintptr_t begin = info->dlpi_addr + header.p_vaddr;
    segments->found.emplace_back(begin, begin + header.p_memsz);
  }
  return 1;
}

}  // namespace

std::vector<std::pair<uintptr_t, uintptr_t>> LoadedSegments(const void* linkMap) {
  Segments segments{static_cast<const struct link_map*>(linkMap), {}};
  dl_iterate_phdr(CollectSegments, &segments);
  return std::move(segments.found);
}

void AddInstanceRanges(const void* linkMap, DWORD owner) {
  const auto found = LoadedSegments(linkMap);
  Instances& instances = I();
  std::lock_guard guard(instances.lock);
  for (const auto& [begin, end] : found) instances.ranges.push_back({begin, end, linkMap, owner});
}

void RemoveInstanceRanges(const void* linkMap) {
  Instances& instances = I();
  std::lock_guard guard(instances.lock);
  std::erase_if(instances.ranges, [&](const Range& range) { return range.linkMap == linkMap; });
}

DWORD ProcessOfAddress(const void* address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  Instances& instances = I();
  std::lock_guard guard(instances.lock);
  for (const Range& range : instances.ranges)
    if (at >= range.begin && at < range.end) return range.owner;
  return 0;
}

namespace {

DWORD WINAPI ReleaseEndedProcess(LPVOID parameter) {
  ReleaseProcessNow(static_cast<DWORD>(reinterpret_cast<uintptr_t>(parameter)));
  return 0;
}

}  // namespace

void ProcessThreadStarted(DWORD processId) {
  if (processId == 0) return;
  Instances& instances = I();
  std::lock_guard guard(instances.lock);
  ++instances.threads[processId];
}

void ProcessThreadEnded(DWORD processId) {
  if (processId == 0) return;
  bool release = false;
  {
    Instances& instances = I();
    std::lock_guard guard(instances.lock);
    const auto it = instances.threads.find(processId);
    if (it == instances.threads.end()) return;
    if (--it->second == 0) {
      instances.threads.erase(it);
      release = instances.ending.erase(processId) != 0;
    }
  }
  if (!release) return;
  // The kernel tells of a thread's end from the one thread that signals every
  // thread's handle; the modules' detaches may wait for a thread of theirs, so
  // the release runs on a thread of its own (or here, when none can start).
  HANDLE thread = CreateThread(nullptr, 0, ReleaseEndedProcess, reinterpret_cast<LPVOID>(uintptr_t{processId}), 0,
                               nullptr);
  if (thread != nullptr) {
    CloseHandle(thread);
  } else {
    ReleaseProcessNow(processId);
  }
}

void AddProcessEndHandler(ProcessEndHandler handler) {
  if (handler == nullptr) return;
  EndHandlers& h = Handlers();
  std::lock_guard guard(h.lock);
  h.handlers.push_back(handler);
}

void RemoveProcessEndHandler(ProcessEndHandler handler) {
  EndHandlers& h = Handlers();
  std::lock_guard guard(h.lock);
  std::erase(h.handlers, handler);
}

void ProcessEnded(DWORD processId) {
  std::vector<ProcessEndHandler> handlers;
  {
    EndHandlers& h = Handlers();
    std::lock_guard guard(h.lock);
    handlers = h.handlers;
  }
  for (ProcessEndHandler handler : handlers) handler(processId);
}

void EndProcessModules(DWORD processId) {
  {
    Instances& instances = I();
    std::lock_guard guard(instances.lock);
    if (instances.threads.count(processId) != 0) {
      instances.ending.insert(processId);
      return;
    }
  }
  ReleaseProcessNow(processId);
}

}  // namespace host::loader
