// Module names and the module folder: which file a system module name means.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host::loader {

// The module name without ".dll" (or ".exe"), when `name` is a bare module name:
// not empty, no '\\', '/', ':' or "..", no control or wildcard characters.
std::optional<std::u16string> ModuleStem(std::u16string_view name);

// The same for the last component of a device path ("\Windows\radiocore.dll").
std::optional<std::u16string> ModuleStemOfPath(std::u16string_view path);

struct ModuleFile {
  std::string path;     // host path of the shared object
  std::u16string name;  // the module name as the folder spells it ("OrloApi")
};

// <folder>/<stem>.so, the name compared without case against the folder's
// listing (an exact spelling wins). Only a regular file that lies inside the
// folder is found: a link that leads out of it is ignored.
std::optional<ModuleFile> FindModuleFile(const std::string& folder, std::u16string_view stem);

}  // namespace host::loader
