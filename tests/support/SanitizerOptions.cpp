// Defaults for the sanitizers of the test build, read before main runs.
// Environment variables of the same names still override them.

extern "C" {

const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=1:strict_string_checks=1"; }

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

}
