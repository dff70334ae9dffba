#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvia::host {

// Without a GPU (a software GL driver such as llvmpipe), GTK's GL renderer
// is slower to start and heavier than its CPU renderer for a window that is
// mostly a browser view: then the host picks the CPU renderer. A renderer
// the user chose (GSK_RENDERER) is kept. Call after gtk_init, before the
// first window is realised. Answers whether it switched.
bool PreferCpuRendererOnSoftwareGl();

// Whether a GL_RENDERER string names a software rasteriser.
bool IsSoftwareGlRenderer(const char* renderer);

// Whether `dev` holds no device a GPU driver renders through: no DRM render
// node (dri/renderD*) and no NVIDIA control device. GL can then only be a
// software rasteriser, so the answer of the probe above is known before GTK
// starts.
bool HasNoGpuDevice(const std::filesystem::path& dev);

// Whether a GSK_RENDERER value is GTK's CPU renderer.
bool IsCpuRenderer(const char* gskRenderer);

// GTK 4.6 to 4.15 set up their GL on X11 by trying EGL first but turning
// down a software driver, then setting up GLX: on software GL two GL stacks
// load (each with the driver's LLVM), and the browser views, which speak
// EGL, cannot share GDK's. With the CPU renderer GTK does not draw with GL
// at all, so EGL as it comes is all it needs. Answers the GDK_DEBUG that
// asks for that, or nothing when GTK is another version or the user's
// GDK_DEBUG already names a GL backend (or turns GL off).
std::optional<std::string> GdkDebugForCpuDrawing(const char* gdkDebug, unsigned gtkMajor, unsigned gtkMinor);

// What the host sets up before gtk_init and puts back after it.
class GlBeforeGtk {
 public:
  // Picks the CPU renderer for a machine without a GPU device (unless the
  // user chose a renderer), and with the CPU renderer, EGL for GDK.
  static GlBeforeGtk choose(const std::filesystem::path& dev);
  // GDK reads GDK_DEBUG once, in gtk_init: programs started for the user
  // later get the value the user had.
  void restoreAfterGtkInit() const;

 private:
  bool changedGdkDebug_ = false;
  std::optional<std::string> userGdkDebug_;
};

}  // namespace orvia::host
