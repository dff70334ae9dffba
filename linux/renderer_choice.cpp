/*
 * Creates a temporary GL context on the default display, reads the driver's name through it and,
 * when that name is a software rasteriser's, sets GSK_RENDERER to cairo in this process's
 * environment.
 */
#include "linux/renderer_choice.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <cstring>
#include <initializer_list>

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
    gdk_gl_context_make_current(context);
    // glGetString needs a current context, so this sits between make_current and clear_current. A
    // null answer counts as not software and leaves GTK's own choice alone.
    software = IsSoftwareGlRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    gdk_gl_context_clear_current();
  }
  g_clear_error(&error);
  if (context != nullptr) g_object_unref(context);
  // No GL at all: GTK falls back to the CPU renderer by itself.
  if (software) g_setenv("GSK_RENDERER", "cairo", TRUE);
  return software;
}

}  // namespace orvia::host
