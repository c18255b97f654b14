/* What every sanitized program of this build starts with, whoever starts it
   (the benchmark, for one, gives its programs an environment of its own).
   ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS in the environment come after
   these and win. */

/* Most of the stack lives in libraries built without frame pointers: only the
   slow unwinder gets far enough for a suppression to see where a block came from. */
const char *__asan_default_options(void) {
  return "detect_leaks=1:"
         "check_initialization_order=1:strict_init_order=1";
}

const char *__lsan_default_options(void) {
  return "suppressions='" BONGESZO_LSAN_SUPPRESSIONS "'";
}

const char *__ubsan_default_options(void) {
  return "print_stacktrace=1:halt_on_error=1";
}
