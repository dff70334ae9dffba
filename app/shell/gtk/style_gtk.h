// The app's look: light theme, one blue accent, a dark blue-black strip.
#pragma once

namespace orvia::gtk {

// One GTK stylesheet as a string, which takes effect only once a CSS provider loads it. Rules find
// widgets by class names given in the widget code, such as "tab-chip" or "find-count", so a rename
// must be made on both sides. States are extra classes switched at run time: "active", "disabled"
// and "none". They win by specificity, not by order: `.strip-button.disabled:hover` counts three
// parts against two in `.strip-button:hover`, so a disabled button shows no hover background.
// Comments inside the string must stay in CSS form, because they are part of the text GTK parses.
inline constexpr const char* kAppStyle = R"CSS(
.orvia-screen { background: #ffffff; }
.splash-logo { border-radius: 20px; }
.tab-strip { background: #0D1B2A; padding: 0 6px; }
.strip-button, .strip-plus {
  color: #ffffff; background: none; border: none; box-shadow: none;
  min-width: 30px; min-height: 30px; padding: 0 4px; border-radius: 8px;
}
.strip-button:hover, .strip-plus:hover { background: rgba(255, 255, 255, 0.10); }
.strip-button:active, .strip-plus:active { background: rgba(255, 255, 255, 0.22); }
/* The icon dims, not the button: its focus ring stays at full strength. */
.strip-button.disabled > image { opacity: 0.3; }
.strip-button.disabled:hover, .strip-button.disabled:active { background: none; }
.strip-divider { background: rgba(255, 255, 255, 0.24); min-width: 1px; margin: 0 4px; }
.tab-chip {
  background: #1E2A3A; color: #E8EEF5; border: 1px solid rgba(255, 255, 255, 0.16);
  border-radius: 8px; padding: 2px 6px 2px 10px; font-size: 12px; min-height: 24px;
}
.tab-chip.active { background: #ffffff; color: #0D1B2A; border-color: rgba(0, 0, 0, 0.18); }
.tab-bell {
  background: #F9A825; color: #1B1B1B; border-radius: 8px; padding: 0 5px; font-size: 11px;
  font-weight: bold; -gtk-icon-size: 11px;
}
.tab-close {
  min-width: 16px; min-height: 16px; padding: 0; background: none; border: none;
  box-shadow: none; color: inherit; -gtk-icon-size: 12px;
}
/* Where the keyboard is always shows: light on the dark strip, dark on the
   white active chip. A chip is ringed only when it has the focus itself,
   not when its close button has (GTK marks the whole focus chain visible). */
.strip-button:focus:focus-visible, .strip-plus:focus:focus-visible, .tab-chip:focus:focus-visible,
.tab-close:focus:focus-visible {
  outline: 2px solid #90CAF9; outline-offset: -2px;
}
.tab-chip.active:focus:focus-visible, .tab-chip.active .tab-close:focus:focus-visible { outline-color: #1565C0; }
.strip-version { color: rgba(255, 255, 255, 0.62); font-size: 11px; }
.offline-blur { filter: blur(4px); }
.offline-layer { background: rgba(0, 0, 0, 0.10); }
.width-clamp, .width-clamp > viewport { background: none; }
.offline-card {
  background: #ffffff; border-radius: 16px; padding: 24px 20px;
  box-shadow: 0 6px 18px rgba(0, 0, 0, 0.18);
}
.offline-icon { background: #E3F2FD; color: #1E88E5; border-radius: 999px; padding: 14px; }
.offline-title { font-weight: bold; font-size: 16px; color: #1b2430; }
.offline-text { color: #757575; font-size: 13px; }
.offline-small { color: #757575; font-size: 12px; }
.offline-retry { color: #1E88E5; background: none; border: none; box-shadow: none; font-weight: bold; }
.find-bar {
  background: #ffffff; color: #1b2430; border-radius: 10px; padding: 4px 6px;
  box-shadow: 0 4px 14px rgba(0, 0, 0, 0.22); border: 1px solid rgba(0, 0, 0, 0.10);
}
.find-count { color: #5f6b7a; font-size: 12px; }
.find-count.none { color: #C62828; }
.find-button { min-width: 28px; min-height: 28px; padding: 0; background: none; border: none; box-shadow: none; }
.find-button:hover { background: rgba(0, 0, 0, 0.07); }
.zoom-badge {
  background: rgba(13, 27, 42, 0.86); color: #ffffff; border-radius: 16px;
  padding: 6px 16px; font-size: 15px; font-weight: bold;
}
)CSS";

}  // namespace orvia::gtk
