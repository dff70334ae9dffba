/*
 * Builds the row with the navigation buttons, the tab chips, the new-tab button and the version
 * label, and keeps it in line with WebViewScreenState. Clicks run stored closures through
 * onNavClicked, which call the state; nothing in a click handler edits the strip directly.
 * update() then reads the tabs, the active tab and the version back and adjusts the widgets. Chips
 * are kept in chipById_ under their tab's id, so a tab keeps its widgets, and with them its
 * keyboard focus, across updates. The state must outlive the strip, as the closures hold a plain
 * pointer to it.
 */
#include "app/shell/gtk/tab_strip_gtk.h"

#include "app/platform/gtk/accessible_gtk.h"
#include "app/platform/gtk/widgets_gtk.h"

#include <memory>
#include <vector>

#include "app/browser/tab_view_setup.h"
#include "app/platform/log.h"

namespace orvia::gtk {
namespace {
constexpr int kChipMaxWidth = 180;
}  // namespace

namespace {

// `data` is a std::function that must live as long as the signal connection. The button argument
// is unused, which lets the chip's click gesture call this with null. Exceptions are logged here
// so that none passes into GTK.
void onNavClicked(GtkButton*, gpointer data) noexcept {
  auto* b = static_cast<std::function<void()>*>(data);
  try {
    (*b)();
  } catch (...) {
    logCaught("Strip button");
  }
}

}  // namespace

TabStrip::TabStrip(WebViewScreenState& state) : state_(state) {
  // Sinks the floating reference so the strip owns the row; the destructor gives that reference
  // back.
  row_ = GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4)));
  gtk_widget_add_css_class(row_, "tab-strip");
  gtk_widget_set_size_request(row_, -1, 38);

  // The key is how update() finds a button later: "back" and "forward" must stay spelled as they
  // are there.
  auto add = [&](const char* key, const char* icon, const char* tip, std::function<void()> action) {
    NavButton* b = navBtn(icon, tip, std::move(action));
    buttons_[key] = b;
    gtk_box_append(GTK_BOX(row_), b->button);
  };
  // The closures outlive this constructor, so they copy this pointer instead of referring to a
  // local variable.
  WebViewScreenState* s = &state_;
  add("home", "go-home-symbolic", "Inicio", [s] { s->run(s->_irInicio(), "_irInicio"); });
  add("back", "go-previous-symbolic", "Atrás", [s] { s->run(s->_navigateBack(), "_navigateBack"); });
  add("forward", "go-next-symbolic", "Adelante", [s] { s->run(s->_navigateForward(), "_navigateForward"); });
  add("reload", "view-refresh-symbolic", "Recargar", [s] { s->run(s->_reloadActiveTab(), "_reloadActiveTab"); });

  GtkWidget* divider = gtk_separator_new(GTK_ORIENTATION_VERTICAL);
  gtk_widget_add_css_class(divider, "strip-divider");
  gtk_widget_set_size_request(divider, 1, 22);
  gtk_widget_set_valign(divider, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(row_), divider);

  GtkWidget* scroller = gtk_scrolled_window_new();
  // External policy lets the chips overflow sideways without a scrollbar and without widening the
  // window; never scrolling vertically makes the row take the chips' full height.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_EXTERNAL, GTK_POLICY_NEVER);
  gtk_widget_set_hexpand(scroller, TRUE);
  // The accessible role has to be given while the widget is being created, so this uses
  // g_object_new instead of gtk_box_new.
  chips_ = GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_HORIZONTAL, "spacing", 4,
                                   "accessible-role", GTK_ACCESSIBLE_ROLE_TAB_LIST, nullptr));
  nameForScreenReaders(chips_, "Pestañas");
  gtk_widget_set_valign(chips_, GTK_ALIGN_CENTER);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), chips_);
  gtk_box_append(GTK_BOX(row_), scroller);

  GtkWidget* plus = gtk_button_new_from_icon_name("list-add-symbolic");
  gtk_widget_add_css_class(plus, "strip-plus");
  gtk_widget_set_tooltip_text(plus, "Nueva pestaña");
  nameForScreenReaders(plus, "Nueva pestaña");
  // This closure belongs to the signal connection: the destroy callback deletes it when the
  // handler goes away with the button. The navigation buttons differ, as their closures live in
  // owned_.
  auto* plusAction = new std::function<void()>([s] { s->_addNewTab(); });
  g_signal_connect_data(
      plus, "clicked", G_CALLBACK(onNavClicked), plusAction,
      [](gpointer p, GClosure*) { delete static_cast<std::function<void()>*>(p); }, GConnectFlags(0));
  gtk_box_append(GTK_BOX(row_), plus);

  version_ = gtk_label_new("");
  gtk_widget_add_css_class(version_, "strip-version");
  gtk_widget_set_tooltip_text(version_, "Versión de ORVIA");
  gtk_widget_set_margin_end(version_, 10);
  gtk_box_append(GTK_BOX(row_), version_);
  // Stands in for the version label's end margin: update() shows either the label or this 8 pixel
  // gap, so the plus button does not touch the edge.
  versionGap_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_size_request(versionGap_, 8, -1);
  gtk_box_append(GTK_BOX(row_), versionGap_);
}

// Runs before the members are destroyed, so if this is the last reference the buttons go while the
// actions they point to still exist.
TabStrip::~TabStrip() { g_object_unref(row_); }

TabStrip::NavButton* TabStrip::navBtn(const char* icon, const char* tooltip, std::function<void()> action) {
  // Allocated on the heap because both the closure and the signal keep its address; moving the
  // unique_ptr into owned_ does not change where the NavButton lies.
  auto b = std::make_unique<NavButton>();
  b->button = gtk_button_new_from_icon_name(icon);
  gtk_widget_add_css_class(b->button, "strip-button");
  gtk_widget_set_tooltip_text(b->button, tooltip);
  // An icon and a tooltip say nothing to a screen reader.
  nameForScreenReaders(b->button, tooltip);
  NavButton* raw = b.get();
  // The check happens at the click, not when the closure is made, so setEnabled() needs only to
  // change the flag and never has to reconnect the signal.
  b->action = [raw, action = std::move(action)] {
    // A disabled button has no action at all.
    if (raw->enabled) action();
  };
  g_signal_connect(b->button, "clicked", G_CALLBACK(onNavClicked), &b->action);
  owned_.push_back(std::move(b));
  return raw;
}

void TabStrip::setEnabled(NavButton& b, bool enabled) {
  b.enabled = enabled;
  // Stays sensitive so its tooltip still shows; looks dimmed and inert.
  if (enabled)
    gtk_widget_remove_css_class(b.button, "disabled");
  else
    gtk_widget_add_css_class(b.button, "disabled");
  // The widget stays sensitive, so GTK would not report it as disabled by itself; assistive
  // technology has to be told. The -1 ends the argument list, here and in the other state updates.
  gtk_accessible_update_state(GTK_ACCESSIBLE(b.button), GTK_ACCESSIBLE_STATE_DISABLED, !enabled, -1);
}

// Creates the widgets for one tab without title, badge or selection, which update() fills in. The
// closures copy the id instead of holding the tab, so they stay valid whatever happens to the
// TabData. Chip holds widget pointers, so copying it, as update() does, still refers to the same
// widgets.
TabStrip::Chip TabStrip::makeChip(const std::string& id) {
  Chip chip{};
  chip.box = focusableBox(GTK_ORIENTATION_HORIZONTAL, 6, GTK_ACCESSIBLE_ROLE_TAB);
  gtk_widget_add_css_class(chip.box, "tab-chip");
  chip.label = gtk_label_new("");
  gtk_label_set_ellipsize(GTK_LABEL(chip.label), PANGO_ELLIPSIZE_END);
  gtk_label_set_max_width_chars(GTK_LABEL(chip.label), 19);
  gtk_label_set_single_line_mode(GTK_LABEL(chip.label), TRUE);
  gtk_box_append(GTK_BOX(chip.box), chip.label);
  chip.bell = GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_HORIZONTAL, "spacing", 2,
                                      "accessible-role", GTK_ACCESSIBLE_ROLE_STATUS, nullptr));
  gtk_widget_add_css_class(chip.bell, "tab-bell");
  GtkWidget* bellIcon = gtk_image_new_from_icon_name("preferences-system-notifications-symbolic");
  // The icon and the number are hidden from screen readers because update() gives the bell one
  // label that says it all; otherwise the count would be read twice.
  gtk_accessible_update_state(GTK_ACCESSIBLE(bellIcon), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  gtk_box_append(GTK_BOX(chip.bell), bellIcon);
  chip.bellCount = gtk_label_new("");
  gtk_accessible_update_state(GTK_ACCESSIBLE(chip.bellCount), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  gtk_box_append(GTK_BOX(chip.bell), chip.bellCount);
  gtk_widget_set_visible(chip.bell, FALSE);
  gtk_box_append(GTK_BOX(chip.box), chip.bell);
  chip.close = gtk_button_new_from_icon_name("window-close-symbolic");
  gtk_widget_add_css_class(chip.close, "tab-close");
  gtk_widget_set_tooltip_text(chip.close, "Cerrar pestaña");
  nameForScreenReaders(chip.close, "Cerrar pestaña");
  gtk_box_append(GTK_BOX(chip.box), chip.close);

  WebViewScreenState* s = &state_;
  auto* closeAction = new std::function<void()>([s, id] { s->_closeTab(id); });
  g_signal_connect_data(
      chip.close, "clicked", G_CALLBACK(onNavClicked), closeAction,
      [](gpointer p, GClosure*) { delete static_cast<std::function<void()>*>(p); }, GConnectFlags(0));
  GtkGesture* click = gtk_gesture_click_new();
  auto* switchAction = new std::function<void()>([s, id] { s->_switchTab(id); });
  g_signal_connect_data(
      click, "released",
      G_CALLBACK(+[](GtkGestureClick*, int, double, double, gpointer data) noexcept { onNavClicked(nullptr, data); }),
      switchAction, [](gpointer p, GClosure*) { delete static_cast<std::function<void()>*>(p); }, GConnectFlags(0));
  gtk_widget_add_controller(chip.box, GTK_EVENT_CONTROLLER(click));
  // The keyboard reaches each tab in the strip's order and chooses it as a click does.
  activateWithKeys(chip.box, [s, id] { s->_switchTab(id); });
  // The frame is what goes into the strip, so update() adds, orders and removes `frame`, but sets
  // the name, the selected state and the "active" class on `box` inside it.
  chip.frame = widthClamp(chip.box, kChipMaxWidth);
  gtk_widget_set_valign(chip.frame, GTK_ALIGN_CENTER);
  return chip;
}

void TabStrip::update() {
  const auto& tabs = state_.tabs();
  const std::shared_ptr<TabData> active = state_.tabList().active();
  // With no active tab both buttons are disabled. The null test must come first, before the tab is
  // read.
  setEnabled(*buttons_["back"], active != nullptr && active->canGoBack);
  setEnabled(*buttons_["forward"], active != nullptr && active->canGoForward);

  // Chips follow the tabs by id, so a rebuild does not disturb the others.
  std::map<std::string, Chip> next;
  // Moves the chip of each tab still present from the old map to the new one and makes chips for
  // new ids. What stays in the old map belongs to closed tabs. With chips A, B, C and tabs A, C,
  // D: A and C are reused, D is made, and B is left over for removal.
  for (const auto& tab : tabs) {
    auto it = chipById_.find(tab->id);
    Chip chip = it != chipById_.end() ? it->second : makeChip(tab->id);
    if (it != chipById_.end()) chipById_.erase(it);
    next[tab->id] = chip;
  }
  // Taking the frame out of the box drops the box's reference to it. This must come before
  // chipById_ is overwritten, as the old map is the only list of the leftovers.
  for (auto& [id, chip] : chipById_) gtk_box_remove(GTK_BOX(chips_), chip.frame);
  chipById_ = std::move(next);
  GtkWidget* previous = nullptr;
  for (const auto& tab : tabs) {
    Chip& chip = chipById_[tab->id];
    // A chip just made has no parent yet and is added at the end; the reorder below then gives it
    // its place.
    if (gtk_widget_get_parent(chip.frame) == nullptr) gtk_box_append(GTK_BOX(chips_), chip.frame);
    // A null `previous` puts the first chip at the front, and each later one follows the chip
    // before it. The strip so takes the order of the tabs even when they were moved without any
    // being added or closed.
    gtk_box_reorder_child_after(GTK_BOX(chips_), chip.frame, previous);
    previous = chip.frame;
    const std::string caption = tabCaption(tab->title);
    gtk_label_set_text(GTK_LABEL(chip.label), caption.c_str());
    nameForScreenReaders(chip.box, caption);
    gtk_accessible_update_state(GTK_ACCESSIBLE(chip.box), GTK_ACCESSIBLE_STATE_SELECTED,
                                tab->id == state_.activeTabId(), -1);
    gtk_widget_set_visible(chip.bell, tab->notificationBadge > 0);
    if (tab->notificationBadge > 0) {
      // Keeps the badge narrow: 99 shows as "99" and 100 as "99+". The spoken label below is still
      // built from the full number.
      const std::string count = tab->notificationBadge > 99 ? "99+" : std::to_string(tab->notificationBadge);
      gtk_label_set_text(GTK_LABEL(chip.bellCount), count.c_str());
      nameForScreenReaders(chip.bell, PageNotifications::badgeLabel(tab->notificationBadge));
    }
    // A single remaining tab has no close button, so the strip offers no way to close the last
    // one.
    gtk_widget_set_visible(chip.close, tabs.size() > 1);
    if (tab->id == state_.activeTabId())
      gtk_widget_add_css_class(chip.box, "active");
    else
      gtk_widget_remove_css_class(chip.box, "active");
  }

  const std::string& version = state_.appVersion();
  // The label and the gap are shown in turn. With an empty version the text set below is just "v",
  // which does not appear because the label is hidden.
  gtk_widget_set_visible(version_, !version.empty());
  gtk_widget_set_visible(versionGap_, version.empty());
  gtk_label_set_text(GTK_LABEL(version_), ("v" + version).c_str());
  nameForScreenReaders(version_, "Versión " + version);
}

}  // namespace orvia::gtk
