/*
 * Adds keyboard and screen reader support to GTK widgets: a box that takes focus before its
 * children, key handlers that run a stored action, and an invisible label that speaks messages.
 * Both key helpers put a heap copy of the action behind a signal closure, which frees it when the
 * handler goes away. The box is a small GObject subclass that overrides focus movement and leaves
 * the rest to GtkBox.
 */
#include "app/platform/gtk/accessible_gtk.h"

#include <utility>

#include "app/platform/glib/callback_guard.h"

namespace orvia::gtk {
namespace {

using Action = std::function<void()>;

// Runs when the closure is destroyed, so an action lives exactly as long as its signal connection.
void deleteAction(gpointer action, GClosure*) { delete static_cast<Action*>(action); }

bool isActivationKey(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
      return true;
    default:
      return false;
  }
}

gboolean onActivationKey(GtkEventControllerKey* keys, guint keyval, guint, GdkModifierType state,
                         gpointer data) noexcept {
  return guarded("Keyboard activation", FALSE, [&]() -> gboolean {
    GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(keys));
    // Only these four modifiers count, so Caps Lock or Num Lock does not block activation.
    const auto modifiers = state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SHIFT_MASK | GDK_SUPER_MASK);
    // Keys pressed in a focused child bubble up to this controller too. Without the focus test,
    // Enter in a child that leaves it unhandled would also activate the container.
    if (!isActivationKey(keyval) || modifiers != 0 || !gtk_widget_is_focus(widget)) return FALSE;
    (*static_cast<Action*>(data))();
    return TRUE;
  });
}

// Modifiers are not looked at: Shift with Escape runs the action as well.
gboolean onEscapeKey(GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer data) noexcept {
  return guarded("Escape in a dialog", FALSE, [&]() -> gboolean {
    if (keyval != GDK_KEY_Escape) return FALSE;
    (*static_cast<Action*>(data))();
    return TRUE;
  });
}

// GObject requires the parent structure to come first; there is no state of its own.
struct FocusableBox {
  GtkBox parent;
};
struct FocusableBoxClass {
  GtkBoxClass parent;
};

GType focusableBoxType();

// Takes the handler from the GtkBox class and not from the widget's own, which is focusSelfFirst
// and would recurse without end.
gboolean boxFocus(GtkWidget* widget, GtkDirectionType direction) {
  return GTK_WIDGET_CLASS(g_type_class_peek(GTK_TYPE_BOX))->focus(widget, direction);
}

// Makes the box a tab stop ahead of its children. With children a and b, Tab visits box, a, b and
// then leaves; Shift+Tab visits b, a, box and then leaves.
gboolean focusSelfFirst(GtkWidget* widget, GtkDirectionType direction) noexcept {
  GtkRoot* root = gtk_widget_get_root(widget);
  GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
  const bool onSelf = focus == widget;
  const bool inside = focus != nullptr && !onSelf && gtk_widget_is_ancestor(focus, widget);
  switch (direction) {
    case GTK_DIR_TAB_FORWARD:
      if (!onSelf && !inside) return gtk_widget_grab_focus(widget);
      // From the box itself to its first child; from a child to the next or out.
      return boxFocus(widget, direction);
    case GTK_DIR_TAB_BACKWARD:
      // FALSE tells GTK that focus leaves the box; going on would send it back into the children.
      if (onSelf) return FALSE;
      // From after the box to its last child; from its first child to the box.
      return boxFocus(widget, direction) || gtk_widget_grab_focus(widget);
    default:
      return boxFocus(widget, direction);
  }
}

void focusableBoxClassInit(gpointer klass, gpointer) { GTK_WIDGET_CLASS(klass)->focus = focusSelfFirst; }

GType focusableBoxType() {
  // A type name can be registered just once per process, which the static guarantees.
  static const GType type =
      g_type_register_static_simple(GTK_TYPE_BOX, "OrviaFocusableBox", sizeof(FocusableBoxClass), focusableBoxClassInit,
                                    sizeof(FocusableBox), nullptr, GTypeFlags(0));
  return type;
}

}  // namespace

GtkWidget* focusableBox(GtkOrientation orientation, int spacing, GtkAccessibleRole role) {
  // The role is given at construction because it cannot be changed once set. The new widget has a
  // floating reference for its container to take.
  return GTK_WIDGET(g_object_new(focusableBoxType(), "orientation", orientation, "spacing", spacing, "accessible-role",
                                 role, "focusable", TRUE, nullptr));
}

void activateWithKeys(GtkWidget* widget, std::function<void()> action) {
  gtk_widget_set_focusable(widget, TRUE);
  GtkEventController* keys = gtk_event_controller_key_new();
  g_signal_connect_data(keys, "key-pressed", G_CALLBACK(onActivationKey), new Action(std::move(action)), deleteAction,
                        GConnectFlags(0));
  // The widget takes ownership of the controller, so the action and what it captures must stay
  // usable for as long as the widget lives.
  gtk_widget_add_controller(widget, keys);
}

void onEscape(GtkWindow* window, std::function<void()> onEscape) {
  GtkEventController* keys = gtk_event_controller_key_new();
  // Before the focused widget: an entry or a list would otherwise keep it.
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect_data(keys, "key-pressed", G_CALLBACK(onEscapeKey), new Action(std::move(onEscape)), deleteAction,
                        GConnectFlags(0));
  gtk_widget_add_controller(GTK_WIDGET(window), keys);
}

Announcer::Announcer(GtkOverlay* overlay) {
  // Sinking the floating reference gives the announcer its own, so the label outlives an overlay
  // that is destroyed first.
  label_ = GTK_WIDGET(
      g_object_ref_sink(g_object_new(GTK_TYPE_LABEL, "accessible-role", GTK_ACCESSIBLE_ROLE_ALERT, nullptr)));
  gtk_widget_set_halign(label_, GTK_ALIGN_START);
  gtk_widget_set_valign(label_, GTK_ALIGN_START);
  // Lets clicks pass through to whatever lies beneath the label.
  gtk_widget_set_can_target(label_, FALSE);
  // Until the first text: what a reader finds here.
  gtk_accessible_update_property(GTK_ACCESSIBLE(label_), GTK_ACCESSIBLE_PROPERTY_LABEL, "Avisos", -1);
  gtk_overlay_add_overlay(overlay, label_);
}

Announcer::~Announcer() {
  // The parent is null if the overlay has already let the label go; then just the own reference is
  // left to drop.
  if (GtkWidget* parent = gtk_widget_get_parent(label_); parent != nullptr && GTK_IS_OVERLAY(parent))
    gtk_overlay_remove_overlay(GTK_OVERLAY(parent), label_);
  g_object_unref(label_);
}

// Sets only the accessible name, so nothing is drawn. Emptying it first makes a message repeated
// word for word count as a change.
void Announcer::say(const std::string& text) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(label_), GTK_ACCESSIBLE_PROPERTY_LABEL, "", -1);
  gtk_accessible_update_property(GTK_ACCESSIBLE(label_), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
}

}  // namespace orvia::gtk
