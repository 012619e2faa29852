// The yardstick for the shell's start-up: one GTK window, one WebKit web view,
// one URL, nothing else. Built from the same libraries as the shell and run in
// the same environment by bench/startup_bench.py.
//
//   bench_minimal_window URL [WIDTH HEIGHT]

#include <gtk/gtk.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        g_printerr("usage: %s URL [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    // The shell's default size, so that both windows cover the same pixels.
    int width = argc == 4 ? atoi(argv[2]) : 1440;
    int height = argc == 4 ? atoi(argv[3]) : 900;
    gtk_init(NULL, NULL);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_main();
    return 0;
}
