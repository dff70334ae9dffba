#pragma once

namespace orvia::host {

// Without a GPU (a software GL driver such as llvmpipe), GTK's GL renderer
// is slower to start and heavier than its CPU renderer for a window that is
// mostly a browser view: then the host picks the CPU renderer. A renderer
// the user chose (GSK_RENDERER) is kept. Call after gtk_init, before the
// first window is realised. Answers whether it switched.
bool PreferCpuRendererOnSoftwareGl();

// Whether a GL_RENDERER string names a software rasteriser.
bool IsSoftwareGlRenderer(const char* renderer);

}  // namespace orvia::host
