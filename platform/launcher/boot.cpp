// Boot and shutdown of the handset, and starting programs.
#include <filesystem>
#include <mutex>
#include <system_error>

#include "host/files.h"
#include "host/launcher.h"
#include "host/registry.h"
#include "host/usb.h"
#include "windows.h"

namespace host::launcher {
namespace {

// Lock order: taken first; boot and shutdown call into the registry and the
// device manager while holding it, so that they never overlap.
struct Launcher {
  std::mutex lock;
  bool booted = false;
  std::vector<devmgr::Activation> activations;
};

Launcher& L() {
  static auto* launcher = new Launcher;
  return *launcher;
}

bool Failure(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

}  // namespace

bool Boot(const std::string& configPath, const std::string& rootPath, std::string* error,
          const BootOptions& options) {
  namespace fs = std::filesystem;
  auto& l = L();
  std::lock_guard<std::mutex> guard(l.lock);
  if (l.booted) return Failure(error, "the handset is already booted");
  if (rootPath.empty()) return Failure(error, "no root folder given");

  std::error_code ec;
  const fs::path root = fs::absolute(rootPath, ec);
  if (!ec) fs::create_directories(root, ec);
  if (ec || !fs::is_directory(root, ec)) return Failure(error, "cannot use root folder " + rootPath);
  const std::string registryFile = (root / kRegistryFile).string();

  std::string source = configPath;
  if (options.warm && fs::is_regular_file(registryFile, ec)) source = registryFile;

  // Nothing may reach a former registry file while the new one loads.
  registry::SetBackingFile("");
  std::string reason;
  if (!registry::Load(source, &reason)) return Failure(error, reason);
  if (!registry::SetBackingFile(registryFile, &reason)) {
    registry::SetBackingFile("");
    return Failure(error, reason);
  }
  files::SetRoot(root.string());

  l.activations = devmgr::StartBuiltins();
  // The USB bus comes up after the builtin drivers, as on the device: its
  // client drivers find the stream drivers they rely on already running.
  std::string usbError;
  if (!usb::Boot(&usbError)) NKDbgPrintfW(u"Boot: USB device not plugged: %S\r\n", usbError.c_str());
  l.booted = true;
  return true;
}

bool IsBooted() {
  auto& l = L();
  std::lock_guard<std::mutex> guard(l.lock);
  return l.booted;
}

std::vector<devmgr::Activation> BootActivations() {
  auto& l = L();
  std::lock_guard<std::mutex> guard(l.lock);
  return l.activations;
}

HANDLE RunProgram(const std::u16string& name, const std::u16string& commandLine, std::string* error) {
  std::u16string line = commandLine;  // CreateProcessW takes a writable command line
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(name.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info)) {
    const DWORD code = GetLastError();
    Failure(error, "cannot start " + Narrow(name) + ": error " + std::to_string(code));
    SetLastError(code);
    return nullptr;
  }
  if (info.hThread != nullptr) CloseHandle(info.hThread);
  return info.hProcess;
}

bool Shutdown(std::string* error) {
  auto& l = L();
  std::lock_guard<std::mutex> guard(l.lock);
  if (!l.booted) return Failure(error, "the handset is not booted");
  usb::Shutdown();  // the device leaves the bus first: its driver tears its devices down
  devmgr::StopAll();
  const std::string file = registry::BackingFile();
  const LONG rc = RegFlushKey(HKEY_LOCAL_MACHINE);
  registry::SetBackingFile("");
  l.booted = false;
  if (rc != ERROR_SUCCESS) return Failure(error, "the registry could not be saved to " + file);
  return true;
}

}  // namespace host::launcher
