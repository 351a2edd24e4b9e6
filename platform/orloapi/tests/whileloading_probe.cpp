// A library whose constructor runs the test's hook: the dynamic linker holds
// its lock while it runs, as it does while a module's global destructors run
// at its unload.
extern "C" void (*g_orloWhileLoading)();

namespace {
__attribute__((constructor)) void RunWhileLoading() {
  if (g_orloWhileLoading != nullptr) g_orloWhileLoading();
}
}  // namespace
