// Build tool: the logo as the square PNG icons of the hicolor theme,
// OUT/NxN/apps/NAME.png for each size N.
//   orvia_icon_sizes LOGO OUT NAME N...
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  // The program name, LOGO, OUT, NAME and at least one size make five.
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s LOGO OUT NAME SIZE...\n", argv[0]);
    return 2;
  }
  GError* error = nullptr;
  GdkPixbuf* logo = gdk_pixbuf_new_from_file(argv[1], &error);
  if (logo == nullptr) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error->message);
    return 1;
  }
  int status = 0;
  // Status in the condition ends the loop at the first failure, so error is still null whenever a
  // save begins, as GLib requires.
  for (int i = 4; i < argc && status == 0; ++i) {
    const int size = std::atoi(argv[i]);
    // The path takes the argument's text and the scaling its parsed number: "48" gives
    // OUT/48x48/apps.
    const std::string folder = std::string(argv[2]) + "/" + argv[i] + "x" + argv[i] + "/apps";
    const std::string file = folder + "/" + argv[3] + ".png";
    GdkPixbuf* icon = gdk_pixbuf_scale_simple(logo, size, size, GDK_INTERP_HYPER);
    if (icon == nullptr || g_mkdir_with_parents(folder.c_str(), 0755) != 0 ||
        !gdk_pixbuf_save(icon, file.c_str(), "png", &error, nullptr)) {
      // Only the save fills error; a failed scaling or folder leaves it null, hence the fixed
      // text.
      std::fprintf(stderr, "%s: %s\n", file.c_str(), error != nullptr ? error->message : "cannot write");
      status = 1;
    }
    if (icon != nullptr) g_object_unref(icon);
  }
  g_object_unref(logo);
  return status;
}
