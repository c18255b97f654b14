/* The benchmark's yardsticks, in the browser's window layout (the client
 * area at 0,0, the strip with the address box, the pane below; the LAYOUT_
 * figures come from tests/rig/layout.py, which reads the form's own
 * description), so that the harness drives and watches them as it does the
 * browser.
 *   bongeszo-floor: the engine with nothing of ours around it; an address
 *   given on its command line is opened at once.
 *   bongeszo-plain (built with BENCH_PLAIN): the window and its address box
 *   alone, no engine: how fast a GTK window can start at all. */
#include <gtk/gtk.h>
#ifndef BENCH_PLAIN
#include <webkit2/webkit2.h>

static void on_activate(GtkEntry* entry, gpointer view) {
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), gtk_entry_get_text(entry));
}
#endif

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);

  /* The default theme gives an entry 34 px; the browser's box is 25 px. */
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      css, "entry { min-height: 23px; padding-top: 0; padding-bottom: 0; }", -1, NULL);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  gtk_window_set_default_size(GTK_WINDOW(window), LAYOUT_WINDOW_WIDTH, LAYOUT_WINDOW_HEIGHT);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  GtkWidget* vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), vbox);

  GtkWidget* strip = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_size_request(strip, -1, LAYOUT_STRIP_HEIGHT);
  gtk_box_pack_start(GTK_BOX(vbox), strip, FALSE, FALSE, 0);

  GtkWidget* entry = gtk_entry_new();
  gtk_widget_set_size_request(entry, LAYOUT_ADDRESS_WIDTH, LAYOUT_ADDRESS_HEIGHT);
  gtk_widget_set_margin_start(entry, LAYOUT_ADDRESS_LEFT);
  gtk_widget_set_margin_top(entry, LAYOUT_ADDRESS_TOP);
  gtk_widget_set_margin_bottom(entry,
                               LAYOUT_STRIP_HEIGHT - LAYOUT_ADDRESS_TOP - LAYOUT_ADDRESS_HEIGHT);
  gtk_widget_set_valign(entry, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(strip), entry, FALSE, FALSE, 0);

#ifndef BENCH_PLAIN
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  g_object_unref(context);
  gtk_box_pack_start(GTK_BOX(vbox), view, TRUE, TRUE, 0);

  g_signal_connect(entry, "activate", G_CALLBACK(on_activate), view);
#endif

  gtk_widget_show_all(window);
#ifndef BENCH_PLAIN
  /* An address on the command line is opened at once, as a person's launch
   * with an address would. */
  if (argc > 1) {
    gtk_entry_set_text(GTK_ENTRY(entry), argv[1]);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  }
#endif
  gtk_main();
  return 0;
}
