// The forced-update dialog as the update logic sees it. The logic keeps the
// dialog's state and decides every text; a view only draws the face it is
// given, so the behaviour is tested without a display.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace orvia {

inline constexpr const char* kActualizandoOrvia = "Actualizando ORVIA";
inline constexpr const char* kNoSePudoDescargar = "No se pudo descargar la actualización.";
inline constexpr const char* kDescargarManualmente = "DESCARGAR MANUALMENTE";

// What the dialog shows.
struct UpdateDialogFace {
  double progress = 0.0;       // the bar, 0.0 to 1.0
  std::string percent = "0%";  // under the bar
  std::string status = "Conectando...";
  bool failed = false;  // error face: red icon, red line, manual button; no bar
};

class UpdateDialogView {
 public:
  virtual ~UpdateDialogView() = default;
  // False once the dialog is gone (closed, or destroyed with its window).
  virtual bool attached() const = 0;
  virtual void render(const UpdateDialogFace& face) = 0;
  virtual void close() = 0;
};

class UpdateDialogFactory {
 public:
  virtual ~UpdateDialogFactory() = default;
  // Opens the modal dialog that nothing but close() can close.
  // `onManualDownload` runs when the manual-download button is pressed,
  // `onClosed` once the dialog has gone for whatever reason.
  virtual std::shared_ptr<UpdateDialogView> open(const UpdateDialogFace& face, std::function<void()> onManualDownload,
                                                 std::function<void()> onClosed) = 0;
};

}  // namespace orvia
