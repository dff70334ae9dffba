/*
 * Turns key combinations and two mouse buttons into calls on KeyboardActions. The constructor
 * binds each trigger to a small closure through add() or addMouseButton(), and GTK later calls
 * runAction with a pointer to that closure. Closures live in actions_, controllers are owned by
 * the scope widget, and controllers_ only remembers them for removal. The destructor therefore has
 * to detach the controllers before the closures go. The help window is built from the XML below on
 * first use and is kept in step with the bindings by hand.
 */
#include "app/shell/gtk/keyboard_gtk.h"
#include "app/platform/log.h"

#include <algorithm>
#include <string>
#include <utility>

namespace orvia::gtk {
namespace {

// `data` points at an Action owned by actions_. An exception is logged instead of passing into
// GTK's C code, and TRUE is returned even then, so a failed shortcut still counts as handled and
// the key does not travel on to the page.
gboolean runAction(GtkWidget*, GVariant*, gpointer data) noexcept {
  try {
    (*static_cast<std::function<void()>*>(data))();
  } catch (...) {
    logCaught("Keyboard shortcut");
  }
  return TRUE;
}

// Global scope lets the shortcuts work wherever the focus is in the window, not just inside the
// widget that carries the controller. The phase decides whether they run before or after the
// focused widget sees the key.
GtkEventController* shortcutController(GtkPropagationPhase phase) {
  GtkEventController* c = gtk_shortcut_controller_new();
  gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(c), GTK_SHORTCUT_SCOPE_GLOBAL);
  gtk_event_controller_set_propagation_phase(c, phase);
  return c;
}

// What the Ctrl+? window lists; the same keys as below.
constexpr const char* kHelpUi = R"UI(<?xml version="1.0" encoding="UTF-8"?>
<interface>
  <object class="GtkShortcutsWindow" id="help">
    <property name="modal">1</property>
    <child>
      <object class="GtkShortcutsSection">
        <property name="section-name">principal</property>
        <property name="title">Atajos de teclado</property>
        <property name="max-height">12</property>
        <child>
          <object class="GtkShortcutsGroup">
            <property name="title">Pestañas</property>
            <child><object class="GtkShortcutsShortcut">
              <property name="title">Nueva pestaña</property><property name="accelerator">&lt;ctrl&gt;t</property>
            </object></child>
            <child><object class="GtkShortcutsShortcut">
              <property name="title">Cerrar la pestaña (nunca la última)</property><property name="accelerator">&lt;ctrl&gt;w</property>
            </object></child>
            <child><object class="GtkShortcutsShortcut">
              <property name="title">Pestaña siguiente</property><property name="accelerator">&lt;ctrl&gt;Tab &lt;ctrl&gt;Page_Down</property>
            </object></child>
            <child><object class="GtkShortcutsShortcut">
              <property name="title">Pestaña anterior</property><property name="accelerator">&lt;ctrl&gt;&lt;shift&gt;Tab &lt;ctrl&gt;Page_Up</property>
            </object></child>
            <child><object class="GtkShortcutsShortcut">
              <property name="title">Ir a la pestaña 1 a 8</property><property name="accelerator">&lt;alt&gt;1...&lt;alt&gt;8</property>
            </object></child>
            <child><object class="GtkShortcutsShortcut">
              <property name="title">Ir a la última pestaña</property><property name="accelerator">&lt;alt&gt;9</property>
            </object></child>
          </object>
        </child>
        <child>
          <object class="GtkShortcutsGroup">
            <property name="title">Navegación</property>
            <child><object class="GtkShortcutsShortcut">
              <property name="title">Atrás (también el botón «atrás» del ratón)</property><property name="accelerator">&lt;alt&gt;Left</property>
            </object></child>
            <child><object class="GtkShortcutsShortcut">
              <property name="title">Adelante</property><property name="accelerator">&lt;alt&gt;Right</property>
            </object></child>
            <child><object class="GtkShortcutsShortcut">
              <property name="title">Inicio</property><property name="accelerator">&lt;alt&gt;Home</property>
            </object></child>
            <child><object class="GtkShortcutsShortcut">
              <property name="title">Recargar</property><property name="accelerator">&lt;ctrl&gt;r F5</property>
            </object></child>
          </object>
        </child>
        <child>
          <object class="GtkShortcutsGroup">
            <property name="title">Página</property>
            <child><object class="GtkShortcutsShortcut">
              <property name="title">Buscar en la página</property><property name="accelerator">&lt;ctrl&gt;f</property>
            </object></child>
            <child><object class="GtkShortcutsShortcut">
              <property name="title">Acercar</property><property name="accelerator">&lt;ctrl&gt;plus</property>
            </object></child>
            <child><object class="GtkShortcutsShortcut">
              <property name="title">Alejar</property><property name="accelerator">&lt;ctrl&gt;minus</property>
            </object></child>
            <child><object class="GtkShortcutsShortcut">
              <property name="title">Tamaño original</property><property name="accelerator">&lt;ctrl&gt;0</property>
            </object></child>
            <child><object class="GtkShortcutsShortcut">
              <property name="title">Atajos de teclado</property><property name="accelerator">&lt;ctrl&gt;question</property>
            </object></child>
          </object>
        </child>
      </object>
    </child>
  </object>
</interface>)UI";

}  // namespace

// The closures capture `a` by reference and are called long after this constructor returns, so the
// KeyboardActions object must outlive this one.
KeyboardShortcuts::KeyboardShortcuts(GtkWidget* scope, KeyboardActions& a, std::function<void()> find) : scope_(scope) {
  GtkEventController* first = shortcutController(GTK_PHASE_CAPTURE);
  add(first, "<Control>t", [&a] { a.newTab(); });
  add(first, "<Control>w", [&a] { a.closeTab(); });
  // A bar separates alternative triggers for one action. The keypad variants are listed because
  // keypad keys send keyvals of their own.
  add(first, "<Control>Tab|<Control>Page_Down|<Control>KP_Page_Down", [&a] { a.nextTab(); });
  // With Shift held, the Tab key often arrives as ISO_Left_Tab instead of Tab, so both spellings
  // are needed.
  add(first, "<Control><Shift>Tab|<Control><Shift>ISO_Left_Tab|<Control>Page_Up|<Control>KP_Page_Up",
      [&a] { a.previousTab(); });
  // `n` is captured by value since the loop variable changes and then ends. For n = 3 the trigger
  // is "<Alt>3" and the call goToTab(3). The temporary string lives until add() returns, by which
  // time it has been parsed. 9 is passed on as it is, and the help window lists it as the last
  // tab.
  for (int n = 1; n <= 9; ++n) add(first, ("<Alt>" + std::to_string(n)).c_str(), [&a, n] { a.goToTab(n); });
  add(first, "<Control>r|F5", [&a] { a.reload(); });
  add(first, "<Alt>Left|<Alt>KP_Left", [&a] { a.back(); });
  add(first, "<Alt>Right|<Alt>KP_Right", [&a] { a.forward(); });
  add(first, "<Alt>Home|<Alt>KP_Home", [&a] { a.home(); });
  // On layouts where plus is Shift and the equals key, accepting "equal" lets the user zoom in
  // without Shift.
  add(first, "<Control>plus|<Control>equal|<Control>KP_Add", [&a] { a.zoom(ZoomChange::In); });
  add(first, "<Control>minus|<Control>KP_Subtract", [&a] { a.zoom(ZoomChange::Out); });
  add(first, "<Control>0|<Control>KP_0", [&a] { a.zoom(ZoomChange::Reset); });
  add(first, "<Control>question", [this] { showHelp(); });

  // A controller has one phase for all its shortcuts, so the key that must wait for the page needs
  // a second controller.
  GtkEventController* afterPage = shortcutController(GTK_PHASE_BUBBLE);
  add(afterPage, "<Control>f", std::move(find));

  addMouseButton(8, [&a] { a.back(); });
  addMouseButton(9, [&a] { a.forward(); });
}

// Order matters: the members, actions_ among them, are destroyed after this body. Removing the
// controllers first means no key or click can reach a freed closure. `scope_` must still be alive
// here. Destroying the help window also clears help_ through its weak pointer.
KeyboardShortcuts::~KeyboardShortcuts() {
  if (help_ != nullptr) gtk_window_destroy(GTK_WINDOW(help_));
  for (GtkEventController* c : controllers_) gtk_widget_remove_controller(scope_, c);
}

void KeyboardShortcuts::add(GtkEventController* controller, const char* triggers, Action action) {
  // The first shortcut added to a controller attaches it to the scope widget, which takes
  // ownership; later calls with the same controller find it in the list. Attaching it twice would
  // be an error in GTK.
  if (std::find(controllers_.begin(), controllers_.end(), controller) == controllers_.end()) {
    gtk_widget_add_controller(scope_, controller);
    controllers_.push_back(controller);
  }
  // Each closure gets its own heap allocation because GTK keeps its address. When the vector grows
  // it moves the unique_ptrs, but the Action they point to stays put.
  actions_.push_back(std::make_unique<Action>(std::move(action)));
  GtkShortcutTrigger* trigger = gtk_shortcut_trigger_parse_string(triggers);
  // Ownership passes along the chain: the shortcut takes the trigger and the action, and the
  // controller takes the shortcut. The null destroy callback leaves the closure to actions_.
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(controller),
      gtk_shortcut_new(trigger, gtk_callback_action_new(runAction, actions_.back().get(), nullptr)));
}

void KeyboardShortcuts::addMouseButton(guint button, Action action) {
  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), button);
  // Before the page: WebKit would otherwise take the press for itself.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
  actions_.push_back(std::make_unique<Action>(std::move(action)));
  // The unary plus turns the captureless lambda into a plain function pointer, which G_CALLBACK
  // can cast. Claiming the sequence makes GTK cancel it for other gestures, so the page does not
  // act on the same press.
  auto pressed = +[](GtkGestureClick* gesture, int, double, double, gpointer data) noexcept {
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    runAction(nullptr, nullptr, data);
  };
  g_signal_connect(click, "pressed", G_CALLBACK(pressed), actions_.back().get());
  gtk_widget_add_controller(scope_, GTK_EVENT_CONTROLLER(click));
  // Each mouse gesture is a new controller, so it is recorded without the search that add() does.
  controllers_.push_back(GTK_EVENT_CONTROLLER(click));
}

void KeyboardShortcuts::showHelp() {
  if (help_ == nullptr) {
    GtkBuilder* builder = gtk_builder_new_from_string(kHelpUi, -1);
    help_ = GTK_WIDGET(gtk_builder_get_object(builder, "help"));
    // Closing the window destroys it, and the weak pointer then sets help_ to null, so the next
    // call builds a fresh one instead of presenting a dead widget. The builder can be released
    // because GTK itself keeps a reference to each toplevel window.
    g_object_add_weak_pointer(G_OBJECT(help_), reinterpret_cast<gpointer*>(&help_));
    g_object_unref(builder);
    gtk_window_set_title(GTK_WINDOW(help_), "Atajos de teclado");
  }
  // Set at each showing, since the scope widget may have been placed in a window, or moved to
  // another, after the help was built. With no window as root, the help opens without a parent.
  if (GtkRoot* root = gtk_widget_get_root(scope_); root != nullptr && GTK_IS_WINDOW(root))
    gtk_window_set_transient_for(GTK_WINDOW(help_), GTK_WINDOW(root));
  gtk_window_present(GTK_WINDOW(help_));
}

}  // namespace orvia::gtk
