// Compiles content-blocker rules (JSON) into a store of the engine's, so that
// the program loads them at start instead of compiling them.
//
//     compile_filters STORE_DIR IDENTIFIER RULES.json
#include <stdio.h>

#include <webkit2/webkit2.h>

typedef struct {
  GMainLoop* loop;
  int status;
} Job;

static void Saved(GObject* store, GAsyncResult* result, gpointer data) {
  Job* job = data;
  GError* error = NULL;
  WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_from_file_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  if (filter) {
    webkit_user_content_filter_unref(filter);
  } else {
    fprintf(stderr, "compile_filters: the engine refused the rules: %s\n", error->message);
    g_error_free(error);
    job->status = 1;
  }
  g_main_loop_quit(job->loop);
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s STORE_DIR IDENTIFIER RULES.json\n", argv[0]);
    return 2;
  }
  Job job = {g_main_loop_new(NULL, FALSE), 0};
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(argv[1]);
  GFile* rules = g_file_new_for_commandline_arg(argv[3]);
  webkit_user_content_filter_store_save_from_file(store, argv[2], rules, NULL, Saved, &job);
  g_main_loop_run(job.loop);
  g_object_unref(rules);
  g_object_unref(store);
  g_main_loop_unref(job.loop);
  return job.status;
}
