// File downloads: the probe and duplicate record the navigation policy asks
// about, and the download itself, from the GET to the user's chosen copy.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/platform/download_gate.h"
#include "app/platform/executor.h"
#include "app/platform/services.h"
#include "app/platform/task.h"

namespace orvia {

namespace detail {
struct DownloadsShared;
}

inline constexpr const char* kDescargando = "Descargando...";
inline constexpr const char* kGuardarComo = "Guardar como";

class Downloads final : public DownloadGate {
 public:
  // What the downloads need of the screen, without depending on it.
  struct ScreenHooks {
    // The screen is still part of the UI (messages and dialogs only then).
    std::function<bool()> attached;
    // Reloads the active tab after the save-file dialog.
    std::function<void()> reloadActiveTab;
    // Whether the active tab has a browser-view controller (only then are
    // cookies asked for); an error, with its text, when there is no active
    // tab.
    std::function<Result<bool>()> activeTabHasController;
  };

  Downloads(Executor& executor, const PlatformServices& services, ScreenHooks hooks);
  // Drops downloads in progress: their partial files are removed, their
  // dialogs closed.
  ~Downloads() override;
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // DownloadGate
  bool _pareceGeneradorArchivos(const std::string& url) override;
  Task<std::optional<std::string>> _obtenerContentType(std::string url) override;
  bool _descargaDuplicada(const std::string& url) override;
  void _descargarArchivo(std::string url, std::optional<std::string> kind) override;

  bool _esUrlDescargable(const std::string& url) const;
  void _showSnack(std::string text, SnackColor color);

  // The download as one awaitable operation (what _descargarArchivo starts);
  // it never fails to its caller.
  Task<void> descargar(std::string url, std::optional<std::string> kind);

  // For a file that something else (the engine, for blob: and data: URLs)
  // fetches: where to write it, named by the same rules from the proposed
  // name and the content type, in a folder of its own inside the private
  // temporary folder until its offer ends; the file is then left in the
  // temporary folder under that name.
  Result<std::filesystem::path> temporaryPathFor(std::string proposedName, std::string contentType);
  // Offers such a file in the "Guardar como" dialog, with the messages and
  // the reload of a fetched one.
  void ofrecerArchivo(std::filesystem::path temporaryCopy);
  // Removes such a file that was never finished, with its folder.
  void discardTemporaryPath(const std::filesystem::path& path);
  // Reports a download that failed before it could be offered.
  void reportDownloadError(const std::string& error);

  std::size_t downloadsInProgress() const { return tasks_.pending(); }

 private:
  std::shared_ptr<detail::DownloadsShared> shared_;
  // Last: suspended downloads go before the state they use.
  TaskScope tasks_;
};

}  // namespace orvia
