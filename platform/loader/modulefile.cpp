/*
 * Turns a caller's module name or device path into a bare stem, then looks for that stem's shared
 * object in one folder. ModuleStemOfPath cuts the path down and leaves the checks to ModuleStem.
 * FindModuleFile does not repeat those checks, and reads the folder afresh on each call.
 */
#include "modulefile.h"

#include <filesystem>
#include <system_error>

#include "text.h"
#include "wintypes.h"

namespace host::loader {
namespace {

constexpr std::u16string_view kForbidden = u"\\/:*?\"<>|";

}  // namespace

std::optional<std::u16string> ModuleStem(std::u16string_view name) {
  if (name.empty() || name.size() > MAX_PATH) return std::nullopt;
  if (name.find(u"..") != std::u16string_view::npos) return std::nullopt;
  for (char16_t c : name)
    if (c < 0x20 || kForbidden.find(c) != std::u16string_view::npos) return std::nullopt;
  // Only one extension goes: "a.dll.exe" becomes "a.dll", and a bare ".dll" becomes empty, which
  // the next test rejects.
  if (EndsWithNoCase(name, u".dll") || EndsWithNoCase(name, u".exe")) name.remove_suffix(4);
  if (name.empty() || name.back() == u'.' || name.back() == u' ') return std::nullopt;
  return std::u16string(name);
}

std::optional<std::u16string> ModuleStemOfPath(std::u16string_view path) {
  const size_t cut = path.find_last_of(u"\\/");
  if (cut != std::u16string_view::npos) path.remove_prefix(cut + 1);
  return ModuleStem(path);
}

std::optional<ModuleFile> FindModuleFile(const std::string& folder, std::u16string_view stem) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Canonical, so that it can be compared with the resolved parent of a link's target below.
  const fs::path root = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  const std::string wanted = ToUtf8(stem) + ".so";

  std::optional<std::string> best;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (!SameNoCase(entry, wanted)) continue;
    // A regular file, or a link to a regular file that stays inside the folder.
    const fs::file_status link = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_symlink(link)) {
      // Separate from ec, so a dangling link skips just this entry instead of ending the scan.
      std::error_code lec;
      const fs::path target = fs::canonical(it->path(), lec);
      if (lec || target.parent_path() != root || !fs::is_regular_file(target, lec)) continue;
    } else if (!fs::is_regular_file(link)) {
      continue;
    }
    if (entry == wanted) {
      best = entry;
      break;
    }
    if (!best || entry < *best) best = entry;  // the same answer whatever order the listing has
  }
  if (!best) return std::nullopt;
  // Drops the three characters of ".so": "OrloApi.so" gives "OrloApi".
  return ModuleFile{(root / *best).string(), ToUtf16(best->substr(0, best->size() - 3))};
}

}  // namespace host::loader
