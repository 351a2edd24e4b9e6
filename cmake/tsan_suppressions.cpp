// Linked into the test programs and the handset of a thread-sanitizer build.
// The sanitizer asks the program itself for these (a library's answer would
// lose to the sanitizer's own empty default).
extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions() {
  // The C library frees an ended thread's dynamic TLS block (the thread_local
  // variables of a module loaded at run time) when a new thread reuses that
  // thread's stack. The sanitizer sees no order between the ended thread's last
  // write and that free, and reports a race that cannot happen.
  return "race:_dl_deallocate_tls\n";
}
