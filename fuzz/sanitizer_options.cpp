/*
 * Sanitizer settings built into every fuzz target.  The fuzz build links
 * the shared sanitizer runtime (the libraries it instruments are linked
 * with -z defs and must find it); libFuzzer's own C++ runtime comes before
 * it in the program's library list, which is harmless, since that library
 * replaces none of the calls the sanitizer intercepts.
 */
extern "C" const char *__asan_default_options() { return "verify_asan_link_order=0"; }
