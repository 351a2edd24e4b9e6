// Linked into the test programs and the handset of an address-sanitizer build.
// The sanitizer asks the program itself for its default options (a library's
// answer would lose to the sanitizer's own empty default); ASAN_OPTIONS still
// overrides them.
extern "C" const char* __asan_default_options();

extern "C" const char* __asan_default_options() {
  // The sanitizer follows __tls_get_addr to learn where each thread's dynamic
  // TLS blocks lie (the thread_local variables of a module loaded at run
  // time), and guesses a block's bounds from its address: a block that the C
  // library's malloc places 16 bytes into a page is taken for an old C
  // library's block with a header in front of it. The leak check at exit then
  // scans the range read from that "header" (0x3b8 up to 0x8000014ba, say)
  // and stops with "Tracer caught signal 11". It finds those blocks without
  // this: it takes every allocation of the dynamic linker as reachable.
  return "intercept_tls_get_addr=0";
}
