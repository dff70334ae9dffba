// Fakes of the platform services for logic tests.
#pragma once

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/platform/file_io.h"
#include "app/platform/services.h"
#include "app/platform/testing/fake_browser_view.h"

namespace orvia::testing {

// Keeps the settings in a plain map that a test fills or inspects directly. Reads and writes fail
// by separate switches, so a store that still reads but no longer saves can be played too.
class FakePreferences final : public PreferencesStore {
 public:
  std::map<std::string, std::string> values;
  bool failReads = false;
  bool failWrites = false;
  // Counts the writes that succeeded: a refused one is left out, while storing the same value
  // again counts.
  int writes = 0;

  Task<Result<std::optional<std::string>>> getString(std::string key) override {
    if (failReads) co_return Error{"store unavailable"};
    auto it = values.find(key);
    // A missing key is a success without a value, not an error; a stored empty string comes back
    // as a value that is present.
    co_return it == values.end() ? std::optional<std::string>{} : std::optional<std::string>(it->second);
  }
  Task<Status> setString(std::string key, std::string value) override {
    if (failWrites) co_return Error{"store unavailable"};
    ++writes;
    values[key] = value;
    co_return okStatus();
  }
};

class FakePackageInfo final : public PackageInfoSource {
 public:
  // Reset to none to make load() fail.
  std::optional<PackageInfo> info = PackageInfo{"ORVIA Aula Virtual", "ORVIA", "5.1.19", "51"};
  Task<Result<PackageInfo>> load() override {
    if (!info) co_return Error{"no version resource"};
    co_return *info;
  }
};

}  // namespace orvia::testing

namespace orvia::testing {

// Answers by URL from scripted responses; records every request.
class FakeHttpClient final : public HttpClient {
 public:
  struct Scripted {
    int status = 200;
    Headers headers;
    std::vector<std::string> chunks;
    // Wins over the status and the chunks: once set, nothing reaches the sink.
    std::optional<std::string> failure;  // a transport error instead of an answer
  };
  // How an answer arrives when not at once and whole (by URL, optional).
  struct Delivery {
    // Looked at only after the last chunk was handed over, so a sink that stops early never gets
    // to see this failure.
    std::optional<std::string> failureAfterChunks;  // the connection drops after the chunks
    std::optional<Millis> headDelay;                // the head arrives this late (virtual time)
    std::optional<Millis> chunkInterval;            // a pause before each chunk after the first
  };
  std::map<std::string, Scripted> answers;
  std::map<std::string, Delivery> deliveries;
  std::vector<HttpRequest> requests;
  // A running total over all requests; a chunk counts even when there is no sink or the sink
  // refuses it.
  std::size_t chunksDelivered = 0;

  Task<Result<HttpResponse>> send(HttpRequest request, ChunkSink onChunk) override {
    // Recorded before the lookup, so requests to URLs without an answer show up here as well.
    requests.push_back(request);
    auto it = answers.find(request.url);
    if (it == answers.end()) co_return Error{"connection refused"};
    // Copies rather than references: the coroutine sleeps further down, and a test may change or
    // erase the map entries meanwhile.
    const Scripted s = it->second;
    const auto delivery = deliveries.find(request.url);
    const Delivery d = delivery == deliveries.end() ? Delivery{} : delivery->second;
    if (d.headDelay) {
      // The client's own head limit ends the wait first when it is shorter.
      if (request.headTimeout && *request.headTimeout < *d.headDelay) {
        // With a head limit of 5 s and a delay of 8 s the request fails at 5 s. When both are
        // equal the comparison is false and the answer still arrives.
        co_await SleepFor{*request.headTimeout};
        co_return Error{"tiempo de espera agotado (cabecera)"};
      }
      co_await SleepFor{*d.headDelay};
    }
    // Comes after the head delay, so a transport error can be made to arrive late too.
    if (s.failure) co_return Error{*s.failure};
    HttpResponse head{s.status, s.headers};
    // Time spent in pauses since the head arrived. The body limit applies to this sum, not to each
    // single pause.
    Millis body{0};
    for (std::size_t i = 0; i < s.chunks.size(); ++i) {
      if (i > 0 && d.chunkInterval) {
        // With a limit of 10 s and pauses of 4 s, chunks arrive at 0, 4 and 8 s. The next would
        // need 12 s, so the code sleeps the remaining 2 s and fails at exactly 10 s.
        if (request.bodyTimeout && body + *d.chunkInterval > *request.bodyTimeout) {
          co_await SleepFor{*request.bodyTimeout - body};
          co_return Error{"tiempo de espera agotado (cuerpo)"};
        }
        co_await SleepFor{*d.chunkInterval};
        body += *d.chunkInterval;
      }
      ++chunksDelivered;
      // A sink that returns false ends the body early, yet the request still succeeds with the
      // head.
      if (onChunk && !onChunk(head, s.chunks[i])) co_return head;
    }
    if (d.failureAfterChunks) co_return Error{*d.failureAfterChunks};
    co_return head;
  }
};

class FakeFolders final : public FolderLocator {
 public:
  // An empty path, the initial state of both folders, makes the matching lookup fail.
  std::filesystem::path temp;
  std::filesystem::path documents;
  Result<std::filesystem::path> temporaryFolder() override {
    if (temp.empty()) return Error{"no temporary folder"};
    return temp;
  }
  Result<std::filesystem::path> documentsFolder() override {
    if (documents.empty()) return Error{"no documents folder"};
    return documents;
  }
};

class FakeProcessLauncher final : public ProcessLauncher {
 public:
  std::vector<std::string> started;       // "exec <path>" or "open <path>"
  std::vector<std::string> startedBytes;  // what was behind each descriptor
  std::optional<std::string> failure;
  Status startExecutable(int program, const std::filesystem::path& file) override {
    return record(program, "exec " + file.string());
  }
  Status openWithDefaultHandler(int document, const std::filesystem::path& file) override {
    return record(document, "open " + file.string());
  }

 private:
  // Both ways of starting end here. The content is read through the descriptor, not the path, so a
  // test sees what the caller really handed over. Each success adds one entry to both lists, which
  // keeps their indexes in step; a failure adds to neither.
  Status record(int fd, std::string what) {
    if (failure) return Error{*failure};
    started.push_back(std::move(what));
    std::string bytes;
    char block[4096];
    // The offset is carried along by hand: with full blocks, 5000 bytes are read as 4096 at 0 and
    // 904 at 4096. A count of zero or less ends the loop and keeps what was read so far.
    for (std::uint64_t at = 0;;) {
      const std::int64_t n = readAt(fd, block, sizeof block, at);
      if (n <= 0) break;
      bytes.append(block, static_cast<std::size_t>(n));
      at += static_cast<std::uint64_t>(n);
    }
    startedBytes.push_back(std::move(bytes));
    return okStatus();
  }
};

class FakeUrlLauncher final : public UrlLauncher {
 public:
  std::vector<std::string> launched;
  std::vector<std::string> asked;          // canLaunch queries
  // Affects canLaunch only; launch() doesn't consult it, so a test can have the two disagree.
  std::vector<std::string> cannotOpen;     // URL prefixes the desktop has no handler for
  std::vector<std::string> failLaunching;  // URL prefixes whose launch fails
  bool answerLater = false;                // the desktop takes its time; see `pending`
  std::vector<Resolver<Status>> pending;
  Task<bool> canLaunch(std::string url) override {
    asked.push_back(url);
    co_return !matches(cannotOpen, url);
  }
  Task<Status> launch(std::string url) override {
    // A failed launch leaves no entry in `launched`.
    if (matches(failLaunching, url)) co_return Error{"no application answered"};
    launched.push_back(std::move(url));
    if (answerLater) {
      Async<Status> answer;
      // The resolver has to be stored before the wait below, since it is the test's only means to
      // finish the launch. The URL is already in `launched` by then.
      pending.push_back(answer.resolver());
      co_return co_await std::move(answer);
    }
    co_return okStatus();
  }

 private:
  static bool matches(const std::vector<std::string>& prefixes, const std::string& url) {
    for (const auto& p : prefixes) {
      if (url.starts_with(p)) return true;
    }
    return false;
  }
};

}  // namespace orvia::testing

namespace orvia::testing {

class FakeCookieStore final : public CookieStore {
 public:
  // A cookie kept for one host, as a browser's store keeps it.
  struct Stored {
    std::string host;
    Cookie cookie;
    bool secure = false;  // sent over https only
  };
  std::vector<Cookie> cookies;  // the answer for every URL while `jar` is empty
  std::vector<Stored> jar;      // otherwise: the cookies of the URL's host, by its scheme
  bool fail = false;
  std::vector<std::string> asked;
  Task<Result<std::vector<Cookie>>> cookiesFor(std::string url) override {
    asked.push_back(url);
    if (fail) co_return Error{"cookie store unavailable"};
    // A single entry in `jar` is enough to make `cookies` ignored for every URL, even for hosts
    // the jar doesn't know.
    if (jar.empty()) co_return cookies;
    const auto [scheme, host] = schemeAndHost(url);
    std::vector<Cookie> found;
    for (const Stored& s : jar) {
      // Hosts must match exactly, with no parent domain rule. The URL's host arrives in lower case
      // and without a port, so `Stored::host` has to be written that way.
      if (s.host == host && (!s.secure || scheme == "https")) found.push_back(s.cookie);
    }
    co_return found;
  }

 private:
  static std::pair<std::string, std::string> schemeAndHost(const std::string& url) {
    const auto lower = [](std::string t) {
      for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return t;
    };
    const auto colon = url.find("://");
    if (colon == std::string::npos) return {};
    // Without a path, query or fragment the search gives npos; the length is then larger than the
    // rest of the text, and substr stops at its end.
    std::string authority = url.substr(colon + 3, url.find_first_of("/?#", colon + 3) - (colon + 3));
    // User data has to go before the port is cut: in "u:p@host" the last colon belongs to the
    // password, and cutting there first would leave "u".
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    if (const auto port = authority.rfind(':'); port != std::string::npos) authority.erase(port);
    return {lower(url.substr(0, colon)), lower(authority)};
  }
};

// Answers the save-file dialog as told: a path, a cancel (none) or a failure.
class FakeFileDialogs final : public FileDialogs {
 public:
  struct Call {
    std::string title;
    std::string suggestedName;
  };
  std::vector<Call> calls;
  // Starts as a cancel: the outer result is a success and the path inside is none. An Error stands
  // for a dialog that failed.
  Result<std::optional<std::filesystem::path>> answer = std::optional<std::filesystem::path>();
  std::function<void()> onCall;  // to look at the app while the dialog is open
  // The user takes their time: each dialog stays open until the test answers
  // it through `open`, in any order.
  bool holdOpen = false;
  std::vector<Resolver<Result<std::optional<std::filesystem::path>>>> open;
  Task<Result<std::optional<std::filesystem::path>>> saveFile(std::string title, std::string suggestedName) override {
    calls.push_back({std::move(title), std::move(suggestedName)});
    // Runs after the call is recorded but before `holdOpen` and `answer` are read, so the callback
    // can still decide how this very dialog ends.
    if (onCall) onCall();
    if (holdOpen) {
      Async<Result<std::optional<std::filesystem::path>>> answered;
      open.push_back(answered.resolver());
      // A held dialog takes its result from the resolver, and `answer` plays no part.
      co_return co_await std::move(answered);
    }
    co_return answer;
  }
};

class FakeSnackBar final : public SnackBar {
 public:
  struct Shown {
    std::string text;
    SnackColor color;
  };
  std::vector<Shown> shown;
  // The display time is accepted but not recorded.
  void showSnack(std::string text, SnackColor color, std::optional<Millis> = std::nullopt) override {
    shown.push_back({std::move(text), color});
  }
};

class FakeProgressDialogs final : public ProgressDialogs {
 public:
  struct Dialog {
    std::string text;
    bool open = true;
    std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> progress;
  };
  // Shared with the handles, so a dialog's text and progress can still be checked after the app
  // has dropped its handle.
  std::vector<std::shared_ptr<Dialog>> opened;
  std::unique_ptr<ProgressHandle> open(std::string text) override {
    auto dialog = std::make_shared<Dialog>();
    dialog->text = std::move(text);
    opened.push_back(dialog);
    return std::make_unique<Handle>(dialog);
  }
  std::size_t openCount() const {
    std::size_t n = 0;
    for (const auto& d : opened) n += d->open ? 1 : 0;
    return n;
  }

 private:
  struct Handle final : ProgressHandle {
    explicit Handle(std::shared_ptr<Dialog> d) : dialog(std::move(d)) {}
    // Dropping the handle closes the dialog just as close() does; doing both is harmless, as the
    // flag is simply set to false again.
    ~Handle() override { dialog->open = false; }
    void close() override { dialog->open = false; }
    void progress(std::int64_t received, std::optional<std::int64_t> total) override {
      dialog->progress.emplace_back(received, total);
    }
    std::shared_ptr<Dialog> dialog;
  };
};

}  // namespace orvia::testing

namespace orvia::testing {

// Records what is shared and how; fails when told to.
class FakeShareSheet final : public ShareSheet {
 public:
  struct Shared {
    std::vector<std::filesystem::path> files;
    std::string subject;
    std::optional<ShareOrigin> origin;
    std::string bytes;  // of the first file, as it was while the sheet was open
  };
  std::vector<Shared> shared;
  std::optional<std::string> failure;
  Task<Status> shareFiles(std::vector<std::filesystem::path> files, std::string subject,
                          std::optional<ShareOrigin> origin) override {
    if (failure) co_return Error{*failure};
    std::string bytes;
    if (!files.empty()) {
      // Read before the call returns, as the caller may remove the file afterwards. A file that
      // cannot be opened leaves `bytes` empty, and the share is still recorded.
      if (FILE* f = std::fopen(files[0].string().c_str(), "rb")) {
        char block[4096];
        for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.append(block, n);
        std::fclose(f);
      }
    }
    shared.push_back({std::move(files), std::move(subject), origin, std::move(bytes)});
    co_return okStatus();
  }
};

class FakeFilePrinter final : public FilePrinter {
 public:
  struct Printed {
    std::filesystem::path file;
    std::string title;
    PrintableKind kind;
  };
  std::vector<Printed> printed;
  std::optional<std::string> failure;
  // Keeps the path without opening the file; a failed print isn't recorded.
  Task<Status> printFile(std::filesystem::path file, std::string title, PrintableKind kind) override {
    if (failure) co_return Error{*failure};
    printed.push_back({std::move(file), std::move(title), kind});
    co_return okStatus();
  }
};

// Answers by method name; any other method answers null.
class FakeMethodChannel final : public MethodChannel {
 public:
  struct Call {
    std::string method;
    std::string argumentsJson;
  };
  std::vector<Call> calls;
  // A value may also be an Error, which makes that method's call fail.
  std::map<std::string, Result<std::string>> answers;
  Task<Result<std::string>> invoke(std::string method, std::string argumentsJson) override {
    calls.push_back({method, argumentsJson});
    if (auto it = answers.find(method); it != answers.end()) co_return it->second;
    co_return std::string("null");
  }
};

class FakePushMessaging final : public PushMessaging {
 public:
  // Fails until a test assigns a token.
  Result<std::string> token = Error{"no push service"};
  int asked = 0;
  Task<Result<std::string>> getToken() override {
    ++asked;
    co_return token;
  }
};

// Records what is shown and withdrawn; click() is the user's click.
class FakeDesktopNotifier final : public DesktopNotifier {
 public:
  std::vector<DesktopNotification> shown;
  std::vector<std::string> withdrawn;
  // Appends each time: showing the same id twice gives two entries, and withdrawing removes none.
  void show(const DesktopNotification& n) override { shown.push_back(n); }
  void withdraw(const std::string& id) override { withdrawn.push_back(id); }
  void setActivationHandler(std::function<void(const std::string&)> handler) override { handler_ = std::move(handler); }
  bool hasHandler() const { return static_cast<bool>(handler_); }
  void click(const std::string& id) {
    // Passes on any id, even one that was never shown or is already withdrawn; without a handler
    // the click does nothing.
    if (handler_) handler_(id);
  }

 private:
  std::function<void(const std::string&)> handler_;
};

}  // namespace orvia::testing
