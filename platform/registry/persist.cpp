// The registry's file: loading, saving, the backing file every change is written
// through to, and the host control functions of host/registry.h.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "host/registry.h"
#include "state.h"
#include "textform.h"

namespace host::registry {

namespace detail {

namespace {

// Keeps the registry tree and its text file in step. Loading parses the text into a separate tree
// and then swaps it in; saving dumps the tree under the state lock and writes the text after that
// lock is released. WriteThrough skips the write when the epoch and the generation both match what
// was last written. The mutex here is held for the whole of a write, so files are written one at a
// time. Functions that need both locks take this one first.
struct Persist {
  // Serialises file writes. Lock order: first; State::mutex may be taken while it is held.
  std::mutex mutex;
  uint64_t writtenEpoch = 0;       // backing file (epoch) that writtenGeneration refers to
  uint64_t writtenGeneration = 0;  // generation the backing file holds
  // Keeps a lasting failure from being reported on each change; cleared by a good write to the
  // backing file, a new backing file or a reset.
  bool failureReported = false;
};

Persist& GetPersist() {
  static Persist* persist = new Persist;
  return *persist;
}

std::string ErrnoText(int err) { return std::system_category().message(err); }

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      // A signal can interrupt the call before anything is written, so it is simply tried again.
      // On other errors errno is left for the caller to read.
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take fewer bytes than asked; the loop goes on from where it stopped.
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes `text` to a temporary file beside `path`, syncs it and renames it over
// `path`, then syncs the folder: the file holds either the old or the new text.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string* error) {
  // Lies in the same folder, so the rename stays within one file system. The name is fixed for a
  // given path, and callers hold the Persist mutex, which keeps two writes in this process from
  // sharing it.
  std::string temp = path + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "cannot create " + temp + ": " + ErrnoText(errno);
    return false;
  }
  // The data is synced before the rename, so that the final name does not come to stand for text
  // that has not reached the disk.
  bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  // Saved at once because the close that follows may overwrite errno. The value matters only if a
  // step failed.
  int err = errno;
  // A late write error may first show up on close, so it also stops the rename; an earlier error
  // keeps its own code.
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    *error = "cannot write " + path + ": " + ErrnoText(err);
    ::unlink(temp.c_str());
    return false;
  }
  size_t slash = path.rfind('/');
  // Examples: reg.txt gives the current folder, /reg.txt gives /, and /data/reg.txt gives /data.
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);  // the rename is done; a folder that cannot be synced changes nothing
    ::close(dirFd);
  }
  return true;
}

// Reads in binary mode, so the parser gets the bytes exactly as they are in the file.
bool ReadFile(const std::string& path, std::string* text, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot open: " + ErrnoText(errno);
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) {
    *error = path + ": cannot read";
    return false;
  }
  *text = buffer.str();
  return true;
}

// Puts a parsed tree in place of the registry's; handles on the old tree answer
// ERROR_KEY_DELETED.
void Install(Tree tree) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  // The old keys must be marked while the tree still holds them. The handle table is kept, which
  // is why these handles answer as deleted and not as unknown.
  for (auto& root : state.tree.roots) MarkDeleted(*root);
  state.tree = std::move(tree);
  ++state.generation;
}

bool LoadFrom(const std::string& text, const std::string& source, std::string* error) {
  Tree tree;
  std::string what;
  // Parsing fills a local tree, so malformed text leaves the registry as it was.
  if (!ParseTree(text, &tree, &what)) {
    if (error) *error = source + ": " + what;
    return false;
  }
  Install(std::move(tree));
  // Loading counts as a change and goes to the backing file too, but a failed save does not make
  // the load fail.
  WriteThrough();
  return true;
}

}  // namespace

State& GetState() {
  static State* state = new State;
  return *state;
}

bool WriteThrough(std::string* error) {
  Persist& persist = GetPersist();
  // Held from the snapshot to the end of the write. Otherwise an older snapshot could be written
  // over a newer one.
  std::lock_guard persistLock(persist.mutex);
  std::string path, text;
  uint64_t generation = 0, epoch = 0;
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    if (state.backingFile.empty()) return true;
    // Both numbers are needed: after a switch to another file the generation may be the same, but
    // the new epoch shows that this file has not been written yet.
    if (persist.writtenEpoch == state.backingEpoch && persist.writtenGeneration == state.generation) return true;
    path = state.backingFile;
    generation = state.generation;
    epoch = state.backingEpoch;
    // Takes the text while the tree cannot change. The slow disk work happens after this block, so
    // registry calls do not wait for it on the state lock.
    text = DumpTree(state.tree);
  }
  std::string what;
  if (!WriteFileAtomically(path, text, &what)) {
    if (!persist.failureReported) {
      std::fprintf(stderr, "registry: changes are not saved: %s\n", what.c_str());
      persist.failureReported = true;
    }
    if (error) *error = what;
    return false;
  }
  if (persist.failureReported) std::fprintf(stderr, "registry: saved to %s again\n", path.c_str());
  // Records the numbers of the snapshot, not the current ones. If the snapshot was 8 and a change
  // made it 9 during the write, the next call sees the difference and writes again.
  persist.writtenEpoch = epoch;
  persist.writtenGeneration = generation;
  persist.failureReported = false;
  return true;
}

}  // namespace detail

using namespace detail;

bool Load(const std::string& path, std::string* error) {
  std::string text;
  std::string what;
  if (!ReadFile(path, &text, &what)) {
    if (error) *error = what;
    return false;
  }
  return LoadFrom(text, path, error);
}

bool LoadText(const std::string& text, std::string* error) { return LoadFrom(text, "<text>", error); }

// Sets the path and then writes the current tree to it; existing content is not read but replaced.
// An empty path turns the backing file off. If the write fails the path stays set, so the next
// change tries again.
bool SetBackingFile(const std::string& path, std::string* error) {
  {
    Persist& persist = GetPersist();
    std::lock_guard persistLock(persist.mutex);
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    state.backingFile = path;
    // Raised even when the path is the same as before, which forces a fresh write.
    ++state.backingEpoch;
    persist.failureReported = false;
  }
  return WriteThrough(error);
}

std::string BackingFile() {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  return state.backingFile;
}

bool Save(const std::string& path, std::string* error) {
  Persist& persist = GetPersist();
  // Taken although another file may be meant: if the path is the backing file, both writers would
  // use the same temporary name.
  std::lock_guard persistLock(persist.mutex);
  std::string text, backing;
  uint64_t generation = 0, epoch = 0;
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    text = DumpTree(state.tree);
    backing = state.backingFile;
    generation = state.generation;
    epoch = state.backingEpoch;
  }
  std::string what;
  if (!WriteFileAtomically(path, text, &what)) {
    if (error) *error = what;
    return false;
  }
  // Compared as plain text. Another spelling of the same file is not recognised, which at worst
  // costs one more write later.
  if (path == backing) {
    persist.writtenEpoch = epoch;
    persist.writtenGeneration = generation;
    persist.failureReported = false;
  }
  return true;
}

// Returns to an empty registry without touching the file on disk, since the backing path is
// forgotten and no write follows.
void Reset() {
  Persist& persist = GetPersist();
  std::lock_guard persistLock(persist.mutex);
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  for (auto& root : state.tree.roots) MarkDeleted(*root);
  state.tree = Tree();
  // Emptying the table makes old handles invalid rather than deleted. The handle counter is not
  // set back, so an old number cannot come to mean a new key.
  state.handles.clear();
  state.hidden.clear();
  state.backingFile.clear();
  ++state.backingEpoch;
  ++state.generation;
  persist.failureReported = false;
}

std::string Dump() {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  // Dumps the tree alone, so values marked as hidden are in the text as well.
  return DumpTree(state.tree);
}

}  // namespace host::registry
