/*
 * Decides whether GTK draws on the CPU and passes this on through GSK_RENDERER and GDK_DEBUG.
 * GlBeforeGtk::choose looks only at device files and variables, so it can run before gtk_init, and
 * restoreAfterGtkInit then puts GDK_DEBUG back. PreferCpuRendererOnSoftwareGl needs an open
 * display, as it asks a real GL context. Both keep a GSK_RENDERER that is already set.
 */
#include "linux/renderer_choice.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <cstring>
#include <initializer_list>
#include <system_error>

namespace orvia::host {

bool IsSoftwareGlRenderer(const char* renderer) {
  if (renderer == nullptr) return false;
  for (const char* name : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"}) {
    if (std::strstr(renderer, name) != nullptr) return true;
  }
  return false;
}

bool PreferCpuRendererOnSoftwareGl() {
  if (g_getenv("GSK_RENDERER") != nullptr) return false;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return false;
  GError* error = nullptr;
  GdkGLContext* context = gdk_display_create_gl_context(display, &error);
  bool software = false;
  if (context != nullptr && gdk_gl_context_realize(context, &error)) {
    // glGetString needs a current context; the context is released again before its last reference
    // goes.
    gdk_gl_context_make_current(context);
    software = IsSoftwareGlRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    gdk_gl_context_clear_current();
  }
  g_clear_error(&error);
  if (context != nullptr) g_object_unref(context);
  // No GL at all: GTK falls back to the CPU renderer by itself.
  if (software) g_setenv("GSK_RENDERER", "cairo", TRUE);
  return software;
}

bool HasNoGpuDevice(const std::filesystem::path& dev) {
  std::error_code error;
  if (std::filesystem::exists(dev / "nvidiactl", error)) return false;
  // A missing dri folder sets the error instead of throwing, and the result is then "no GPU".
  for (std::filesystem::directory_iterator it(dev / "dri", error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD")) return false;
  }
  return true;
}

bool IsCpuRenderer(const char* gskRenderer) {
  return gskRenderer != nullptr && g_ascii_strcasecmp(gskRenderer, "cairo") == 0;
}

// Returns the new GDK_DEBUG value: "nograbs" becomes "nograbs,gl-egl", unset becomes "gl-egl", and
// "misc gl-egl" gives no value.
std::optional<std::string> GdkDebugForCpuDrawing(const char* gdkDebug, unsigned gtkMajor, unsigned gtkMinor) {
  if (gtkMajor != 4 || gtkMinor < 6 || gtkMinor >= 16) return std::nullopt;
  const std::string flags = gdkDebug != nullptr ? gdkDebug : "";
  // Split as GDK does; "-" and "_" are the same to it, and case does not count.
  gchar** keys = g_strsplit_set(flags.c_str(), ":;, \t", -1);
  bool keep = false;
  for (gchar** key = keys; *key != nullptr; ++key) {
    g_strdelimit(*key, "_", '-');
    for (const char* chosen : {"gl-egl", "gl-glx", "gl-disable", "all"})
      keep = keep || g_ascii_strcasecmp(*key, chosen) == 0;
  }
  g_strfreev(keys);
  if (keep) return std::nullopt;
  return flags.empty() ? std::string("gl-egl") : flags + ",gl-egl";
}

GlBeforeGtk GlBeforeGtk::choose(const std::filesystem::path& dev) {
  GlBeforeGtk setUp;
  if (g_getenv("GSK_RENDERER") == nullptr && HasNoGpuDevice(dev)) g_setenv("GSK_RENDERER", "cairo", TRUE);
  if (!IsCpuRenderer(g_getenv("GSK_RENDERER"))) return setUp;
  const char* before = g_getenv("GDK_DEBUG");
  const auto flags = GdkDebugForCpuDrawing(before, gtk_get_major_version(), gtk_get_minor_version());
  if (!flags) return setUp;
  setUp.changedGdkDebug_ = true;
  // Copied before g_setenv, which may invalidate the pointer in before.
  if (before != nullptr) setUp.userGdkDebug_ = before;
  g_setenv("GDK_DEBUG", flags->c_str(), TRUE);
  return setUp;
}

void GlBeforeGtk::restoreAfterGtkInit() const {
  if (!changedGdkDebug_) return;
  // No stored value means the variable was unset; an empty one is put back as empty.
  if (userGdkDebug_)
    g_setenv("GDK_DEBUG", userGdkDebug_->c_str(), TRUE);
  else
    g_unsetenv("GDK_DEBUG");
}

}  // namespace orvia::host
