// The start-up version gate: asks the platform whether an update is
// mandatory and, when it is, downloads, verifies and starts the installer in
// a dialog that cannot be dismissed, then ends the app.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/platform/executor.h"
#include "app/platform/services.h"
#include "app/platform/task.h"
#include "app/update/platform_key.h"
#include "app/update/update_dialog.h"
#include "app/update/version_check.h"
#include "app/update/version_document.h"

namespace orvia {

inline constexpr const char* kVersionPath = "/orvia/api/version.php";
inline constexpr Millis kVersionTimeout{10000};
inline constexpr Millis kExitAfterLaunch{3000};
// The installer and its signature may take as long as they need, but not
// stall: no bytes for this long ends the download.
inline constexpr Millis kDownloadIdleTimeout{60000};
inline constexpr std::int64_t kDefaultMaxInstallerBytes = std::int64_t{2} << 30;

class VersionChecker final : public VersionGate {
 public:
  struct Dependencies {
    Executor& executor;
    std::string baseUrl;        // the platform's application host
    PlatformServices services;  // packageInfo, http, folders, processes, urlLauncher, installerVerifier
    UpdateDialogFactory* dialogs = nullptr;
    std::function<void(int)> exitProcess;
    std::string platform = std::string(kPlatformKey);
    // A deployment setting: a larger installer is refused before it fills
    // the disk.
    std::int64_t maxInstallerBytes = kDefaultMaxInstallerBytes;
  };

  explicit VersionChecker(Dependencies deps);

  Task<VersionCheckResult> check() override;
  Task<void> showUpdateDialog(std::string latestVersion, std::optional<std::string> message,
                              std::optional<std::string> downloadUrl) override;

  // Of the result it uses `downloadUrl`, and `latestVersion` to name the
  // release (with the build the check read) whose signed installer it may
  // start.
  Task<void> _showDesktopDownloadDialog(VersionCheckResult result);

  using ProgressReport = std::function<void(double, std::string)>;
  using ErrorReport = std::function<void(std::string)>;
  using CompletionReport = std::function<void()>;
  // Never fails to its caller: it reports through the three callbacks.
  Task<void> _descargarYEjecutar(CompletionReport onComplete, ErrorReport onError, ProgressReport onProgress,
                                 std::string url);

  static bool _isLowerVersion(std::string_view a, std::string_view b) { return isLowerVersion(a, b); }
  std::optional<std::string> _getPlatformUrl(const InstallerUrls& urls) const {
    return platformUrl(urls, deps_.platform);
  }
  static std::string _formatBytes(std::int64_t n);

 private:
  // Verifies the open installer against `signature` and the release it must
  // name, then starts that same open file.
  Status verifyAndStart(int file, const std::filesystem::path& path, const std::string& signature,
                        std::string_view url);
  Task<std::string> fetchSignature(std::string url);

  Dependencies deps_;
  // The latest release as the last check read it.
  std::optional<Release> checked_;
  // The release the dialog installs; none when no check has named its build.
  std::optional<Release> installing_;
  // Last: the download goes before what it uses.
  TaskScope tasks_;
};

}  // namespace orvia
