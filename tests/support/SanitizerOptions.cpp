// The sanitizers' defaults for the test programs of a sanitized build; ASAN_OPTIONS adds to them.
//
// GCC 12's sanitizer runtime follows __tls_get_addr to find each thread's dynamic TLS blocks for
// the leak checker. A block that starts 16 bytes into a page it takes for one with the header of
// glibc 2.19, which glibc no longer writes, and reads the words before it as the block's bounds.
// Where glibc's allocations put a block there, the bounds are garbage and the leak checker dies at
// the end of the process ("Tracer caught signal 11", "LeakSanitizer has encountered a fatal
// error"), whatever the test did: whether it happens depends only on where the process's earlier
// allocations left the heap. Not following __tls_get_addr avoids the guess; the dynamic TLS blocks
// are then not searched for pointers to live objects.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
#endif
