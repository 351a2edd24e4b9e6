// What the probe library's constructor runs: set by the test before it loads
// the probe (whileloading_probe.cpp).
extern "C" {
__attribute__((visibility("default"))) void (*g_orloWhileLoading)() = nullptr;
}
