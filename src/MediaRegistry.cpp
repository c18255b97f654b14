// bongeszo-media-registry: builds GStreamer's list of media plugins where
// GST_REGISTRY_1_0 names it, for the program's pages. The program starts it
// at start-up, outside the pages' sandbox, which may then only read the list.
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>

#include <gst/gst.h>

int main(int argc, char** argv) {
  // It ends with the program, and takes only time that nothing else wants:
  // the window and the first page come first.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  close_range(3, ~0U, 0);  // nothing of the program's but the standard streams
  const sched_param idle{};
  sched_setscheduler(0, SCHED_IDLE, &idle);
  GError* error = nullptr;
  if (!gst_init_check(&argc, &argv, &error)) {
    std::fprintf(stderr, "bongeszo-media-registry: %s\n",
                 error ? error->message : "GStreamer did not start");
    g_clear_error(&error);
    return 1;
  }
  return 0;
}
