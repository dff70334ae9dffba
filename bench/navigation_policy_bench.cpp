// What the navigation policy costs.
//   orvia_bench_navigation_policy classifiers   per-URL cost of each URL test and
//                                               of a whole decision that allows
//   orvia_bench_navigation_policy views [N]      (needs a display) N link clicks in
//                                               a real view with the app's policy
//                                               and in a bare one, click to the
//                                               server's arrival, side by side
// Figures are medians over rounds; the ratio is against the baseline measured
// in the same run.
#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/browser/external_links.h"
#include "app/browser/navigation_policy.h"
#include "app/downloads/download_detection.h"
#include "app/platform/deployment.h"
#include "app/platform/glib/glib_executor.h"
#include "app/platform/log.h"
#include "app/platform/testing/fakes.h"
#include "app/platform/testing/manual_executor.h"
#include "plugins/in_app_browser/webkit_browser_view.h"

using namespace orvia;
using Steady = std::chrono::steady_clock;

namespace {

// Each test runs over the whole list, so a per-URL figure averages quick and slow cases across all
// entries. Entry 1 is also the page used for the whole-decision figure, so reordering the list
// changes what that row measures.
const std::vector<std::string> kUrls = {
    "https://app.orviaaula.com/sistema/md_dashboard/dashboard.php",
    "https://sanjose.orviaaula.com/sistema/md_cursos/curso.php?id=5512&tab=tareas",
    "https://pay.payphonetodoesposible.com/Anonymous?clientTransactionId=8812",
    "https://www.paypal.com.evil.example/signin?return=orviaaula.com",
    "https://us02web.zoom.us/j/85512345678?pwd=Zm9vYmFy",
    "https://meet.jit.si/clase-matematicas",
    "https://accounts.google.com/o/oauth2/v2/auth?client_id=abc&redirect_uri=x",
    "mailto:secretaria@colegio.ec",
    "https://es.wikipedia.org/wiki/Quito",
    "https://app.orviaaula.com/sistema/md_notas/exportar_notas.php?curso=5",
};

// Takes its own copy to sort, so the caller's order survives. With an even count it picks the
// upper of the two middle values: 40 clicks give index 20, the 21st smallest. The input must not
// be empty, which views() checks before calling.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Nanoseconds per URL of `test`, median of rounds.
template <typename Test>
double perUrl(Test test) {
  std::vector<double> rounds;
  // Being volatile, the sink forces each result to be stored, so the compiler can't drop the calls
  // being timed. The test stands left of ||, because on the right it would be skipped once sink
  // had turned true.
  volatile bool sink = false;
  for (int r = 0; r < 15; ++r) {
    const auto start = Steady::now();
    constexpr int kLoops = 2000;
    for (int i = 0; i < kLoops; ++i) {
      for (const auto& url : kUrls) sink = test(url) || sink;
    }
    const double ns = std::chrono::duration<double, std::nano>(Steady::now() - start).count();
    // One round makes 2000 x 10 = 20000 calls, so a round of 10 ms comes out as 500 ns per URL.
    rounds.push_back(ns / (kLoops * static_cast<double>(kUrls.size())));
  }
  (void)sink;
  return median(rounds);
}

// Keeps the real URL test, so its cost stays in a decision, and stubs the rest: no content type is
// fetched, nothing counts as a duplicate and downloads are dropped. No network time can enter the
// figures through this gate.
class NoFiles final : public DownloadGate {
 public:
  bool _pareceGeneradorArchivos(const std::string& url) override { return pareceGeneradorArchivos(url); }
  Task<std::optional<std::string>> _obtenerContentType(std::string) override { co_return std::nullopt; }
  bool _descargaDuplicada(const std::string&) override { return false; }
  void _descargarArchivo(std::string, std::optional<std::string>) override {}
};

int classifiers() {
  // Log lines go to an empty sink, so writing them out isn't part of the timings.
  setLogSink([](std::string_view) {});
  const Deployment d = productionDeployment();
  testing::FakeUrlLauncher launcher;
  ExternalLinks links(
      {{d.allowedHosts, d.meetingHost, d.zoomWebDomains, d.jitsiDomain, d.eightByEightDomain}, &launcher, nullptr, [] {
         return true;
       }});
  NoFiles files;
  // Spawned decisions are driven by runUntilIdle() inside the timed call, with no GLib main loop
  // involved.
  testing::ManualExecutor loop;
  TaskScope scope(loop);
  // The spawn callback captures scope by reference, so scope has to be declared first and outlive
  // the policy.
  NavigationPolicy policy({d.baseUrl, d.allowedHosts, d.socialLoginHosts, files, links, [](std::string) {},
                           [&](Task<void> t, std::string n) { scope.spawn(std::move(t), std::move(n)); }});

  std::printf("%-34s %12s\n", "per URL", "median ns");
  std::printf("%-34s %12.0f\n", "_esUrlPago", perUrl([&](const std::string& u) { return policy._esUrlPago(u); }));
  std::printf("%-34s %12.0f\n", "_esUrlLoginSocial",
              perUrl([&](const std::string& u) { return policy._esUrlLoginSocial(u); }));
  std::printf("%-34s %12.0f\n", "_esUrlVideoconferencia",
              perUrl([&](const std::string& u) { return links._esUrlVideoconferencia(u); }));
  std::printf("%-34s %12.0f\n", "_zoomDeepLink",
              perUrl([&](const std::string& u) { return links._zoomDeepLink(u).has_value(); }));
  std::printf("%-34s %12.0f\n", "_pareceGeneradorArchivos",
              perUrl([&](const std::string& u) { return pareceGeneradorArchivos(u); }));
  // A whole decision that ends in allow (a platform page), coroutines included.
  const double decision = perUrl([&](const std::string&) {
    NavigationRequest r;
    r.url = kUrls[1];
    r.frame = FrameKind::Main;
    bool allowed = false;
    // The coroutine lambda captures nothing and takes what it needs as parameters, which live in
    // its frame. Captures would belong to the temporary lambda, gone at the end of this statement.
    scope.spawn(
        [](NavigationPolicy& p, NavigationRequest req, bool& out) -> Task<void> {
          out = co_await p._shouldOverrideUrlLoading(std::move(req)) == NavigationDecision::Allow;
        }(policy, std::move(r), allowed),
        "decide");
    // The task writes to `allowed` on this stack frame, so it has to run before the return.
    loop.runUntilIdle();
    return allowed;
  });
  std::printf("%-34s %12.0f\n", "whole decision (allow)", decision);
  return 0;
}

// Turns the default GLib context until `done` holds, and returns at once if it already does. The
// clock counts microseconds, so 10000 ms becomes 10,000,000; the LL keeps that product from
// overflowing an int.
bool runUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  const gint64 end = g_get_monotonic_time() + timeoutMs * 1000LL;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

// Milliseconds from a script click to the request's arrival, per click.
std::vector<double> clicks(bool withPolicy, int n) {
  // The server shares this thread's main context with the view, so requests are answered while
  // runUntil() iterates. Arrivals need no lock, and their times come from the same clock as the
  // click's start.
  SoupServer* server = soup_server_new(nullptr, nullptr);
  struct Arrivals {
    std::vector<gint64> at;
  } arrivals;
  soup_server_add_handler(
      server, nullptr,
      [](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
        // Only paths starting with /p count as arrivals, which leaves out the first load of the
        // base page.
        if (std::string(path).starts_with("/p")) static_cast<Arrivals*>(data)->at.push_back(g_get_monotonic_time());
        // Each response carries the same link, so the page a click lands on can be clicked again.
        // The array is static because SOUP_MEMORY_STATIC hands libsoup the bytes without a copy.
        static const char kPage[] = "<!doctype html><title>p</title><a id=a href='/p'>a</a>";
        soup_server_message_set_status(msg, 200, nullptr);
        soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, kPage, sizeof kPage - 1);
      },
      &arrivals, nullptr);
  soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
  GSList* uris = soup_server_get_uris(server);
  const std::string base = "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));

  GlibExecutor executor;
  webkit::WebKitProfile profile(executor, "");
  Deployment d = productionDeployment();
  d.baseUrl = base;
  // The loopback host takes the place of the listed ones, so the policy handles the clicked link
  // as a platform address.
  d.allowedHosts[0] = d.allowedHosts[1] = d.allowedHosts[2] = "127.0.0.1";
  testing::FakeUrlLauncher launcher;
  ExternalLinks links(
      {{d.allowedHosts, d.meetingHost, d.zoomWebDomains, d.jitsiDomain, d.eightByEightDomain}, &launcher, nullptr, [] {
         return true;
       }});
  NoFiles files;
  TaskScope scope(executor);
  NavigationPolicy policy({d.baseUrl, d.allowedHosts, d.socialLoginHosts, files, links, [](std::string) {},
                           [&](Task<void> t, std::string name) { scope.spawn(std::move(t), std::move(name)); }});
  std::shared_ptr<BrowserViewController> controller;
  int finished = 0;
  BrowserViewEvents events;
  events.onCreated = [&](std::shared_ptr<BrowserViewController> c) { controller = std::move(c); };
  events.onLoadFinished = [&](BrowserViewController&, const std::optional<std::string>&) { ++finished; };
  // The only difference between the two kinds of run: the bare view gets no beforeNavigation hook.
  if (withPolicy) {
    events.beforeNavigation = [&](NavigationRequest r) -> Task<NavigationDecision> {
      co_return co_await policy._shouldOverrideUrlLoading(std::move(r));
    };
  }
  auto view = profile.create({"bench", ""}, base + "/", std::move(events));
  GtkWidget* window = gtk_window_new();
  gtk_window_set_child(GTK_WINDOW(window), static_cast<GtkWidget*>(view->nativeWidget()));
  gtk_window_present(GTK_WINDOW(window));
  // The link has to exist before the first script click, so the initial load is awaited.
  runUntil([&] { return finished >= 1; });

  std::vector<double> out;
  for (int i = 0; i < n; ++i) {
    // Both counters are read before the click, so the waits below look for an increase and can't
    // be satisfied by an earlier page.
    const auto before = arrivals.at.size();
    const int finishedBefore = finished;
    const gint64 start = g_get_monotonic_time();
    scope.spawn(
        [](std::shared_ptr<BrowserViewController> c) -> Task<void> {
          (void)co_await c->runScript("document.getElementById('a').click()");
        }(controller),
        "click");
    // A click that never arrives ends the run with the samples gathered so far; if there are none,
    // views() reports it.
    if (!runUntil([&] { return arrivals.at.size() > before; })) break;
    // Microseconds to milliseconds: 2500 becomes 2.5. The span starts before the script is
    // spawned, so running it is included.
    out.push_back((arrivals.at.back() - start) / 1000.0);
    // Lets the new page finish, outside the measured span, so the next click finds its link.
    runUntil([&] { return finished > finishedBefore; });
  }
  view.reset();
  gtk_window_destroy(GTK_WINDOW(window));
  soup_server_disconnect(server);
  g_object_unref(server);
  return out;
}

int views(int n) {
  setLogSink([](std::string_view) {});
  gtk_init();
  std::vector<double> ratios;
  std::vector<double> app;
  std::vector<double> bare;
  for (int round = 0; round < 3; ++round) {
    // Both variants run back to back in each round, so slow drift of the machine touches both, and
    // the ratio is taken within the round: 6 ms against 5 ms gives 1.20.
    const auto a = clicks(true, n);
    const auto b = clicks(false, n);
    if (a.empty() || b.empty()) {
      std::fprintf(stderr, "no clicks arrived\n");
      return 1;
    }
    app.push_back(median(a));
    bare.push_back(median(b));
    ratios.push_back(app.back() / bare.back());
  }
  std::printf("click to arrival, median of %d clicks, 3 rounds\n", n);
  std::printf("%-24s %8s %8s %8s\n", "", "min", "median", "max");
  // Sorts a copy. The originals must stay in round order, because the added cost below subtracts
  // the bare figure of the same round.
  auto row = [](const char* name, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%-24s %8.2f %8.2f %8.2f\n", name, v.front(), v[v.size() / 2], v.back());
  };
  row("with the policy (ms)", app);
  row("bare view (ms)", bare);
  row("ratio", ratios);
  std::vector<double> added;
  for (std::size_t i = 0; i < app.size(); ++i) added.push_back(app[i] - bare[i]);
  row("added per decision (ms)", added);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "classifiers";
  if (mode == "classifiers") return classifiers();
  // Text that isn't a number makes atoi return 0, which yields no clicks and exit code 1. An
  // unknown mode exits with 2.
  if (mode == "views") return views(argc > 2 ? std::atoi(argv[2]) : 40);
  std::fprintf(stderr, "usage: %s classifiers|views [N]\n", argv[0]);
  return 2;
}
