// Snack messages on GTK: a bar that slides up at the bottom of the window,
// over whatever the overlay shows. One message at a time; the others wait
// their turn.
#pragma once

#include <gtk/gtk.h>

#include <deque>
#include <optional>
#include <string>

#include "app/platform/user_feedback.h"
#include "app/platform/gtk/accessible_gtk.h"

namespace orvia::gtk {

// The toolkit's standard display time of a message.
inline constexpr Millis kSnackTime{4'000};

class SnackBarGtk final : public SnackBar {
 public:
  // `announcer` (may be null) says each message to screen readers.
  explicit SnackBarGtk(GtkOverlay* overlay, Announcer* announcer = nullptr);
  ~SnackBarGtk() override;
  SnackBarGtk(const SnackBarGtk&) = delete;
  SnackBarGtk& operator=(const SnackBarGtk&) = delete;

  void showSnack(std::string text, SnackColor color, std::optional<Millis> duration = std::nullopt) override;

  // The message on display, if any (for tests).
  std::optional<std::string> showing() const;
  std::size_t waiting() const { return queue_.size(); }

 private:
  struct Message {
    std::string text;
    SnackColor color;
    Millis duration;
  };
  void showNext();
  static gboolean timeUp(gpointer self) noexcept;
  static void revealChanged(GObject* revealer, GParamSpec*, gpointer self) noexcept;

  Announcer* announcer_ = nullptr;
  GtkWidget* revealer_ = nullptr;
  GtkWidget* label_ = nullptr;
  std::deque<Message> queue_;
  std::optional<std::string> showing_;
  guint timer_ = 0;
};

}  // namespace orvia::gtk
