// Which module instance and process an address belongs to, by the addresses
// of the instances' segments, and the threads started in each module and each
// process's modules: a module is unmapped, and a process's modules go, only
// once no thread started in them runs.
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
  std::map<const void*, unsigned> moduleThreads;  // live threads started in a module instance's code
  std::set<const void*> putOff;       // unloaded instances whose unmapping waits for their threads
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

bool PutOffUnmapping(const void* linkMap) {
  Instances& instances = I();
  std::lock_guard guard(instances.lock);
  if (instances.moduleThreads.contains(linkMap)) {
    instances.putOff.insert(linkMap);
    return true;
  }
  std::erase_if(instances.ranges, [&](const Range& range) { return range.linkMap == linkMap; });
  return false;
}

void KeepMapped(const void* linkMap) {
  Instances& instances = I();
  std::lock_guard guard(instances.lock);
  instances.putOff.erase(linkMap);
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

DWORD WINAPI UnloadWhenIdle(LPVOID linkMap) {
  UnloadPutOff(linkMap);
  return 0;
}

// Runs `routine` on a thread of its own (or here, when none can start). The
// kernel tells of a thread's end from a joiner, which runs no module code: a
// release runs the modules' detaches, an unmapping their global destructors,
// and either may wait for another thread of theirs.
void OnThreadOfItsOwn(LPTHREAD_START_ROUTINE routine, LPVOID parameter) {
  HANDLE thread = CreateThread(nullptr, 0, routine, parameter, 0, nullptr);
  if (thread != nullptr) {
    CloseHandle(thread);
  } else {
    routine(parameter);
  }
}

}  // namespace

ThreadHome ThreadStarted(const void* startAddress) {
  const auto at = reinterpret_cast<uintptr_t>(startAddress);
  Instances& instances = I();
  std::lock_guard guard(instances.lock);
  for (const Range& range : instances.ranges) {
    if (at < range.begin || at >= range.end) continue;
    ++instances.moduleThreads[range.linkMap];
    if (range.owner != 0) ++instances.threads[range.owner];
    return ThreadHome{range.linkMap, range.owner};
  }
  return ThreadHome{};
}

void ThreadEnded(const ThreadHome& home) {
  bool unmap = false;
  bool release = false;
  {
    Instances& instances = I();
    std::lock_guard guard(instances.lock);
    if (const auto it = instances.moduleThreads.find(home.module); home.module != nullptr &&
        it != instances.moduleThreads.end() && --it->second == 0) {
      instances.moduleThreads.erase(it);
      unmap = instances.putOff.erase(home.module) != 0;
    }
    if (const auto it = instances.threads.find(home.process); home.process != 0 && it != instances.threads.end() &&
        --it->second == 0) {
      instances.threads.erase(it);
      release = instances.ending.erase(home.process) != 0;
    }
  }
  if (unmap) OnThreadOfItsOwn(UnloadWhenIdle, const_cast<void*>(home.module));
  if (release) OnThreadOfItsOwn(ReleaseEndedProcess, reinterpret_cast<LPVOID>(uintptr_t{home.process}));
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
