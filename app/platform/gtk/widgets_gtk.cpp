#include "app/platform/gtk/widgets_gtk.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace orvia::gtk {
namespace {

constexpr const char* kSpinnerKey = "orvia-spinner";
constexpr const char* kPausesKey = "orvia-animation-pauses";

struct SpinnerState {
  double stroke;
  double phase = 0;
  guint tick = 0;
};

void drawSpinner(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) noexcept {
  auto* state = static_cast<SpinnerState*>(data);
  const double radius = std::min(width, height) / 2.0 - state->stroke / 2.0;
  const double start = state->phase * 2 * M_PI;
  const double sweep = M_PI * (0.6 + 0.5 * std::sin(state->phase * 2 * M_PI));
  cairo_set_source_rgb(cr, kAccent[0], kAccent[1], kAccent[2]);
  cairo_set_line_width(cr, state->stroke);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_arc(cr, width / 2.0, height / 2.0, radius, start, start + sweep);
  cairo_stroke(cr);
}

gboolean tickSpinner(GtkWidget* widget, GdkFrameClock* clock, gpointer data) noexcept {
  auto* state = static_cast<SpinnerState*>(data);
  state->phase = std::fmod(static_cast<double>(gdk_frame_clock_get_frame_time(clock)) / 1.2e6, 1.0);
  gtk_widget_queue_draw(widget);
  return G_SOURCE_CONTINUE;
}

int pausesOf(GObject* window) { return GPOINTER_TO_INT(g_object_get_data(window, kPausesKey)); }

// A hidden widget stays realized and its tick callback would go on waking
// the frame clock every frame: the spinner ticks only while it is mapped
// and its window is not paused.
void syncSpinner(GtkWidget* widget, SpinnerState* state) {
  GtkRoot* root = gtk_widget_get_root(widget);
  const bool turn = gtk_widget_get_mapped(widget) && (root == nullptr || pausesOf(G_OBJECT(root)) == 0);
  if (turn && state->tick == 0) {
    state->tick = gtk_widget_add_tick_callback(widget, tickSpinner, state, nullptr);
  } else if (!turn && state->tick != 0) {
    gtk_widget_remove_tick_callback(widget, state->tick);
    state->tick = 0;
  }
}

void syncSpinnersUnder(GtkWidget* widget) {
  if (auto* state = static_cast<SpinnerState*>(g_object_get_data(G_OBJECT(widget), kSpinnerKey)))
    syncSpinner(widget, state);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child))
    syncSpinnersUnder(child);
}

// A school building: roof, body, door and flag, in the accent colour.
void drawSchool(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer) noexcept {
  const double s = std::min(width, height) / 24.0;
  cairo_scale(cr, s, s);
  cairo_set_source_rgb(cr, kAccent[0], kAccent[1], kAccent[2]);
  cairo_move_to(cr, 12, 3);
  cairo_line_to(cr, 22, 9);
  cairo_line_to(cr, 2, 9);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_rectangle(cr, 4, 10, 16, 11);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, 10.5, 15, 3, 6);
  cairo_rectangle(cr, 6, 12, 2.5, 2.5);
  cairo_rectangle(cr, 15.5, 12, 2.5, 2.5);
  cairo_fill(cr);
}

}  // namespace

GtkWidget* accentSpinner(int size, double strokeWidth) {
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, size, size);
  gtk_widget_set_halign(area, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(area, GTK_ALIGN_CENTER);
  auto* state = new SpinnerState{strokeWidth};
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), drawSpinner, state,
                                 [](gpointer p) { delete static_cast<SpinnerState*>(p); });
  g_object_set_data(G_OBJECT(area), kSpinnerKey, state);
  g_signal_connect_after(area, "map", G_CALLBACK(+[](GtkWidget* w, gpointer data) noexcept {
                           syncSpinner(w, static_cast<SpinnerState*>(data));
                         }),
                         state);
  g_signal_connect_after(area, "unmap", G_CALLBACK(+[](GtkWidget* w, gpointer data) noexcept {
                           syncSpinner(w, static_cast<SpinnerState*>(data));
                         }),
                         state);
  return area;
}

namespace {

constexpr const char* kCoveringKey = "orvia-covering";

// One dialog's hold on the window it covers. Weak: a window closed under
// the dialog must still be destroyed (its "destroy" takes the dialog along).
class AnimationPause {
 public:
  explicit AnimationPause(GtkWindow* window) {
    g_weak_ref_init(&window_, window);
    add(+1);
  }
  ~AnimationPause() {
    add(-1);
    g_weak_ref_clear(&window_);
  }
  AnimationPause(const AnimationPause&) = delete;
  AnimationPause& operator=(const AnimationPause&) = delete;

 private:
  void add(int step) {
    GObject* window = static_cast<GObject*>(g_weak_ref_get(&window_));
    if (window == nullptr) return;
    g_object_set_data(window, kPausesKey, GINT_TO_POINTER(pausesOf(window) + step));
    syncSpinnersUnder(GTK_WIDGET(window));
    g_object_unref(window);
  }
  GWeakRef window_;
};

}  // namespace

void restCoveredWhileShown(GtkWindow* dialog) {
  // Shown and hidden rather than made and finalized: a closed dialog object
  // may outlive its window for as long as its owner keeps a reference.
  g_signal_connect(dialog, "map", G_CALLBACK(+[](GtkWidget* w, gpointer) noexcept {
                     GtkWindow* covered = gtk_window_get_transient_for(GTK_WINDOW(w));
                     if (covered == nullptr) return;
                     g_object_set_data_full(G_OBJECT(w), kCoveringKey, new AnimationPause(covered),
                                            [](gpointer p) { delete static_cast<AnimationPause*>(p); });
                   }),
                   nullptr);
  g_signal_connect(dialog, "unmap", G_CALLBACK(+[](GtkWidget* w, gpointer) noexcept {
                     g_object_set_data(G_OBJECT(w), kCoveringKey, nullptr);
                   }),
                   nullptr);
}

void makeModalCard(GtkWindow* window, GtkWindow* parent, const char* style) {
  gtk_window_set_modal(window, TRUE);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_deletable(window, FALSE);
  gtk_window_set_resizable(window, FALSE);
  if (parent != nullptr) {
    gtk_window_set_transient_for(window, parent);
    gtk_window_set_destroy_with_parent(window, TRUE);
    // The window it covers can come to the front after it (shown late, or
    // clicked where no window manager keeps the card above): the card takes
    // the keyboard back, since nothing behind it can be used until it goes.
    g_signal_connect_object(parent, "notify::is-active",
                            G_CALLBACK(+[](GtkWindow* covered, GParamSpec*, gpointer card) noexcept {
                              if (!gtk_window_is_active(covered) || !gtk_widget_get_mapped(GTK_WIDGET(card))) return;
                              // Now, not at the time of the last input GTK saw: the focus
                              // moved to the window behind after that, and X refuses to
                              // move it back with an older time.
                              if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(card)))
                                gdk_toplevel_focus(GDK_TOPLEVEL(surface), GDK_CURRENT_TIME);
                            }),
                            window, GConnectFlags(0));
  }
  restCoveredWhileShown(window);
  // The display keeps each sheet it was given, named by its text's address.
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  const std::string key = "orvia-style-" + std::to_string(reinterpret_cast<std::uintptr_t>(style));
  if (g_object_get_data(G_OBJECT(display), key.c_str()) != nullptr) return;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, style, -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  g_object_set_data_full(G_OBJECT(display), key.c_str(), css, g_object_unref);
}

GdkTexture* loadLogo(const std::string& logoPath) {
  if (logoPath.empty()) return nullptr;
  GError* error = nullptr;
  GdkTexture* texture = gdk_texture_new_from_filename(logoPath.c_str(), &error);
  g_clear_error(&error);
  return texture;
}

GtkWidget* buildLoadingSplash(GdkPaintable* logoImage) {
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 24);
  gtk_widget_add_css_class(column, "loading-splash");
  gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_can_target(column, FALSE);

  GtkWidget* logo;
  if (logoImage != nullptr) {
    // An image at a fixed pixel size: a picture would grow to the file's size.
    logo = gtk_image_new_from_paintable(logoImage);
    gtk_image_set_pixel_size(GTK_IMAGE(logo), 80);
    gtk_widget_add_css_class(logo, "splash-logo");
    gtk_widget_set_overflow(logo, GTK_OVERFLOW_HIDDEN);
  } else {
    logo = gtk_drawing_area_new();
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(logo), drawSchool, nullptr, nullptr);
    gtk_widget_add_css_class(logo, "splash-school-icon");
  }
  gtk_widget_set_size_request(logo, 80, 80);
  gtk_widget_set_halign(logo, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(logo, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(column), logo);
  gtk_box_append(GTK_BOX(column), accentSpinner(24, 2.5));
  return column;
}

GtkWidget* widthClamp(GtkWidget* child, int maxWidth) {
  // A scrolled window that never scrolls is GTK 4.8's way to cap a natural
  // size: it passes the child's natural width through up to the maximum.
  GtkWidget* clamp = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(clamp), GTK_POLICY_NEVER, GTK_POLICY_NEVER);
  gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(clamp), TRUE);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(clamp), TRUE);
  gtk_scrolled_window_set_max_content_width(GTK_SCROLLED_WINDOW(clamp), maxWidth);
  gtk_scrolled_window_set_has_frame(GTK_SCROLLED_WINDOW(clamp), FALSE);
  gtk_widget_add_css_class(clamp, "width-clamp");
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(clamp), child);
  return clamp;
}

}  // namespace orvia::gtk
