// The handset launcher: boots the host layer from a configuration (a registry
// file) and a root folder, runs programs, and shuts the handset down cleanly.
// The run command (build/bin/handset) and the end-to-end tests use it.
//
// The configuration file is the handset's factory registry and is never
// written. The live registry is the file <root>/registry.reg: every change is
// written through to it, and Shutdown leaves it complete. A boot starts from the
// configuration ("cold"); a warm boot starts from <root>/registry.reg when the
// root holds one, as a handset that restarts keeps its registry.
#pragma once

#include <string>
#include <vector>

#include "host/devmgr.h"
#include "../wintypes.h"

namespace host::launcher {

// The live registry's file name in the root folder.
inline constexpr char kRegistryFile[] = "registry.reg";

struct BootOptions {
  bool warm = false;  // start from <root>/registry.reg when it exists
};

// Sets the handset root (made when missing), loads the registry (a malformed
// file stops the boot: false, the registry is left unchanged and *error names
// the file and line), makes <root>/registry.reg its backing file and starts the
// builtin drivers. A driver that fails to start does not fail the boot; see
// BootActivations. False with *error when already booted.
bool Boot(const std::string& configPath, const std::string& rootPath, std::string* error,
          const BootOptions& options = {});
bool IsBooted();
// What the last boot's builtin start did, in start order.
std::vector<devmgr::Activation> BootActivations();

// Starts a program (CreateProcessW); returns its process handle for the caller
// to wait on and close, or NULL with *error.
HANDLE RunProgram(const std::u16string& name, const std::u16string& commandLine, std::string* error = nullptr);

// Deactivates every driver (Deinit called for each, last started first), makes
// sure the registry file holds every change and stops writing to it. False with
// *error when the registry could not be saved or the handset was not booted.
bool Shutdown(std::string* error = nullptr);

}  // namespace host::launcher
