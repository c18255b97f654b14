/* What every sanitized program of this build starts with, whoever starts it
   (the benchmark, for one, gives its programs an environment of its own).
   ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS in the environment come after
   these and win. */

/* The libraries under us are built without frame pointers: only the slow
   unwinder gets past their first frame, far enough for the suppressions to
   see where a block came from. Ten frames are enough for that and keep the
   programs fast enough for the end-to-end tests. */
const char *__asan_default_options(void) {
  return "detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=10:"
         "check_initialization_order=1:strict_init_order=1";
}

const char *__lsan_default_options(void) {
  return "print_suppressions=0";
}

/* tests/sanitizers/lsan.supp, built in. */
const char *__lsan_default_suppressions(void) {
  return BONGESZO_LSAN_SUPPRESSIONS;
}

const char *__ubsan_default_options(void) {
  return "print_stacktrace=1:halt_on_error=1";
}

/* A module that the toolkit or the engine unloads before the end leaves its
   frames nameless in a leak report, so that no suppression can name the
   library, and what the module still held counts as leaked. A sanitized
   program keeps every module it loaded. */
int dlclose(void *handle) {
  (void)handle;
  return 0;
}
