// The GTK implementation of the engine: it loads the app module, gives it a
// view to build into, keeps the plug-in registrars and services, reports
// frames and turns window and session events into app-lifecycle states.
#include <dlfcn.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orvia_engine/app_module.h"
#include "orvia_engine/engine.h"

namespace {

// A plug-in's object together with the function that frees it. With destroy left null the engine
// drops the pointer and frees nothing, so the object stays the publisher's to release.
struct Service {
  void* object = nullptr;
  OrviaVoidCallback destroy = nullptr;
};

// Reads the link the kernel keeps to the running executable: a program at /opt/demo/host gives
// /opt/demo. When the link cannot be read, the current directory stands in, so relative paths then
// depend on where the program was started.
std::filesystem::path programFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

// Null or empty input stays an empty string and is not turned into the program folder. With the
// program in /opt/demo, "data/../data/app.so" becomes /opt/demo/data/app.so. The normalising works
// on the text alone, so the file need not exist and symbolic links are not followed.
std::string resolve(const char* path) {
  if (path == nullptr || *path == '\0') return {};
  std::filesystem::path p(path);
  if (p.is_relative()) p = programFolder() / p;
  return p.lexically_normal().string();
}

}  // namespace

struct OrviaPluginRegistrarState {
  OrviaEngineState* engine;
  std::string name;
};

// The ticket a plug-in holds while it prepares its answer. It carries the sender's reply function
// and data over from the message, and it is valid as long as it is listed in openResponses().
struct OrviaMessageResponseState {
  OrviaEngineState* engine = nullptr;
  OrviaMessageReply reply = nullptr;
  void* replyData = nullptr;
};

namespace {

struct MessageHandler {
  OrviaMessageHandler handler = nullptr;
  void* userData = nullptr;
};

// Every response handle not yet answered, of every engine: a late or
// second answer finds its handle gone and does nothing.
std::set<OrviaMessageResponseState*>& openResponses() {
  static std::set<OrviaMessageResponseState*> open;
  return open;
}

// A message or a reply waiting for its turn of the loop.
struct Delivery {
  OrviaEngineState* engine = nullptr;
  // Id of the idle source that will run this delivery; shutdown needs it to cancel the source
  // before the object it points to is freed.
  guint source = 0;
  std::string channel;  // empty for a reply
  std::string bytes;
  bool answered = false;  // a reply with an answer (else: nobody listens)
  OrviaMessageReply reply = nullptr;
  void* replyData = nullptr;
};

}  // namespace

// The app module's side of the engine. It is embedded in OrviaEngineState, so the pointer given to
// the entry is valid until the engine is deleted and must not be freed on its own.
struct OrviaAppContextState {
  OrviaEngineState* engine = nullptr;
  OrviaLifecycleCallback lifecycle = nullptr;
  void* lifecycleData = nullptr;
  OrviaVoidCallback shutdown = nullptr;
  void* shutdownData = nullptr;
  OrviaCommandLineCallback commandLine = nullptr;
  void* commandLineData = nullptr;
};

struct OrviaViewState {
  GtkWidget* widget = nullptr;  // the view container, owned by its parent
};

struct OrviaEngineState {
  std::string assetsPath;
  std::string icuDataPath;
  std::string appModulePath;
  std::string entrypoint;
  std::vector<std::string> arguments;
  // Held through unique_ptr, so a registrar keeps its address when more names are added and
  // callers may hold on to the pointer.
  std::map<std::string, std::unique_ptr<OrviaPluginRegistrarState>> registrars;
  std::map<std::string, Service> services;
  OrviaAppContextState context;
  void* module = nullptr;
  OrviaAppEntry entry = nullptr;
  OrviaViewState view;
  GtkWidget* rootWidget = nullptr;
  OrviaVoidCallback frameCallback = nullptr;
  void* frameData = nullptr;
  guint frameSource = 0;
  gulong afterPaintHandler = 0;
  // The clock that afterPaintHandler is connected to, kept because the handler can be disconnected
  // only from the object it was connected to.
  GdkFrameClock* frameClock = nullptr;
  guint entrySource = 0;
  // Arguments of later starts, not yet handed to the app module.
  std::vector<std::vector<std::string>> commandLines;
  guint commandLineSource = 0;
  GtkWindow* window = nullptr;
  std::vector<gulong> windowHandlers;
  gulong surfaceStateHandler = 0;
  GdkSurface* surface = nullptr;
  GDBusConnection* systemBus = nullptr;
  std::vector<guint> busSubscriptions;
  std::vector<guint> signalSources;
  // The last state passed on, used to drop repeats. Starting as detached means an engine that has
  // not been in a window yet does not report being detached.
  OrviaLifecycleState lastState = ORVIA_LIFECYCLE_DETACHED;
  bool shutDown = false;
  std::map<std::string, MessageHandler> messageHandlers;
  // Owns the queued messages and replies, while their idle sources hold plain pointers to them. An
  // entry must therefore leave this list either in deliver() or after its source has been removed.
  std::list<std::unique_ptr<Delivery>> deliveries;
};

struct OrviaViewControllerState {
  OrviaEngineState* engine = nullptr;
};

namespace {

// Passes on changes only. The new state is stored before the callback runs, so a nested report of
// the same state ends at the first check. It is stored without a callback too, which means that a
// callback set later hears the next change and not the current state.
void reportLifecycle(OrviaEngineState* engine, OrviaLifecycleState state) {
  if (engine->shutDown || engine->lastState == state) return;
  engine->lastState = state;
  if (engine->context.lifecycle != nullptr) engine->context.lifecycle(state, engine->context.lifecycleData);
}

// Works the state out afresh from the window, so the handlers need not know what changed. Being
// invisible or minimised is tested before focus: a minimised window counts as hidden even if it is
// still marked active. Without a window nothing is reported, as detaching is handled where the
// window is lost.
void evaluateWindowState(OrviaEngineState* engine) {
  GtkWindow* window = engine->window;
  if (window == nullptr) return;
  bool minimised = false;
  if (engine->surface != nullptr && GDK_IS_TOPLEVEL(engine->surface)) {
    minimised = (gdk_toplevel_get_state(GDK_TOPLEVEL(engine->surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
  }
  if (!gtk_widget_get_visible(GTK_WIDGET(window)) || minimised) {
    reportLifecycle(engine, ORVIA_LIFECYCLE_HIDDEN);
  } else if (gtk_window_is_active(window)) {
    reportLifecycle(engine, ORVIA_LIFECYCLE_RESUMED);
  } else {
    reportLifecycle(engine, ORVIA_LIFECYCLE_INACTIVE);
  }
}

void onWindowChanged(GObject*, GParamSpec*, gpointer data) noexcept {
  evaluateWindowState(static_cast<OrviaEngineState*>(data));
}

void onSurfaceState(GObject*, GParamSpec*, gpointer data) noexcept {
  evaluateWindowState(static_cast<OrviaEngineState*>(data));
}

void detachSurface(OrviaEngineState* engine) {
  if (engine->surface != nullptr && engine->surfaceStateHandler != 0)
    g_signal_handler_disconnect(engine->surface, engine->surfaceStateHandler);
  engine->surface = nullptr;
  engine->surfaceStateHandler = 0;
}

// The minimised flag lives on the surface, which exists only while the window is realized. A
// window that is realized again gets a new surface, so the old handler is dropped before the new
// surface is watched.
void onWindowRealize(GtkWidget* widget, gpointer data) noexcept {
  auto* engine = static_cast<OrviaEngineState*>(data);
  detachSurface(engine);
  engine->surface = gtk_native_get_surface(GTK_NATIVE(widget));
  if (engine->surface != nullptr)
    engine->surfaceStateHandler =
        g_signal_connect(engine->surface, "notify::state", G_CALLBACK(onSurfaceState), engine);
}

void onWindowUnrealize(GtkWidget*, gpointer data) noexcept { detachSurface(static_cast<OrviaEngineState*>(data)); }

void onWindowDestroy(GtkWidget*, gpointer data) noexcept {
  auto* engine = static_cast<OrviaEngineState*>(data);
  detachSurface(engine);
  engine->window = nullptr;
  // The ids are dropped without disconnecting because the handlers go away with the window.
  // Clearing both fields keeps a later unwatchWindow from touching the dead window.
  engine->windowHandlers.clear();
  reportLifecycle(engine, ORVIA_LIFECYCLE_DETACHED);
}

void unwatchWindow(OrviaEngineState* engine) {
  detachSurface(engine);
  if (engine->window != nullptr) {
    for (gulong id : engine->windowHandlers) g_signal_handler_disconnect(engine->window, id);
  }
  engine->windowHandlers.clear();
  engine->window = nullptr;
}

// Runs whenever the view enters or leaves a widget tree, which is how the engine learns of its
// window without being told by the host. The same window again is ignored, so its handlers are not
// connected twice.
void onViewRootChanged(GObject* view, GParamSpec*, gpointer data) noexcept {
  auto* engine = static_cast<OrviaEngineState*>(data);
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
  GtkWindow* window = root != nullptr && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
  if (window == engine->window) return;
  const bool hadWindow = engine->window != nullptr;
  // Must come before the new window is stored, because unwatchWindow disconnects the handler ids
  // from whatever engine->window points to.
  unwatchWindow(engine);
  engine->window = window;
  if (window == nullptr) {
    // Taken out of its window (the window is being destroyed): no longer shown anywhere.
    if (hadWindow) reportLifecycle(engine, ORVIA_LIFECYCLE_DETACHED);
    return;
  }
  engine->windowHandlers = {
      g_signal_connect(window, "notify::is-active", G_CALLBACK(onWindowChanged), engine),
      g_signal_connect(window, "notify::visible", G_CALLBACK(onWindowChanged), engine),
      g_signal_connect(window, "realize", G_CALLBACK(onWindowRealize), engine),
      g_signal_connect(window, "unrealize", G_CALLBACK(onWindowUnrealize), engine),
      g_signal_connect(window, "destroy", G_CALLBACK(onWindowDestroy), engine),
  };
  // A window that is already realized will not emit "realize" for this handler, so its surface is
  // picked up by hand. This comes before the evaluation, which needs the surface to see whether
  // the window is minimised.
  if (gtk_widget_get_realized(GTK_WIDGET(window))) onWindowRealize(GTK_WIDGET(window), engine);
  evaluateWindowState(engine);
}

// The system is about to sleep or shut down: the app stores what it must.
void onLogindSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                    gpointer data) noexcept {
  auto* engine = static_cast<OrviaEngineState*>(data);
  gboolean starting = FALSE;
  // The signal carries one boolean: true before the sleep or shutdown, false once it is over or
  // called off. The type is checked first because reading a variant with a format that does not
  // match is an error in GLib.
  if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) g_variant_get(parameters, "(b)", &starting);
  if (starting) {
    reportLifecycle(engine, ORVIA_LIFECYCLE_PAUSED);
  } else {
    // Window events may have changed lastState during the pause. Setting it back to paused makes
    // the evaluation report the present state even when it was reported before: with lastState at
    // resumed and the window active, the app still hears resumed again.
    engine->lastState = ORVIA_LIFECYCLE_PAUSED;
    evaluateWindowState(engine);
  }
}

// The session is ending (or someone asked the program to stop): the app
// hears "paused" and stores what it must, then the window closes as if the
// user had closed it.
gboolean onTerminate(gpointer data) noexcept {
  auto* engine = static_cast<OrviaEngineState*>(data);
  reportLifecycle(engine, ORVIA_LIFECYCLE_PAUSED);
  if (engine->window != nullptr) gtk_window_close(engine->window);
  // Keeps the source installed, so a further signal asks again if the window did not close the
  // first time. shutdownEngine removes it.
  return G_SOURCE_CONTINUE;
}

// GLib runs onTerminate from the main loop and not inside the signal handler, which is what allows
// it to call GTK and the app.
void watchSession(OrviaEngineState* engine) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT})
    engine->signalSources.push_back(g_unix_signal_add(signal, onTerminate, engine));
  // No system bus (containers, CI): sleep and shutdown simply go unreported.
  engine->systemBus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (engine->systemBus == nullptr) return;
  for (const char* member : {"PrepareForSleep", "PrepareForShutdown"}) {
    engine->busSubscriptions.push_back(g_dbus_connection_signal_subscribe(
        engine->systemBus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", member,
        "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onLogindSignal, engine, nullptr));
  }
}

// The slot is emptied before the call, so the callback runs once and may itself set the callback
// for the following frame without having it wiped afterwards.
void fireFrameCallback(OrviaEngineState* engine) {
  OrviaVoidCallback callback = engine->frameCallback;
  void* data = engine->frameData;
  engine->frameCallback = nullptr;
  engine->frameData = nullptr;
  if (callback != nullptr) callback(data);
}

void onAfterPaint(GdkFrameClock* clock, gpointer data) noexcept {
  auto* engine = static_cast<OrviaEngineState*>(data);
  // Disconnected and reset before the callback runs: if the callback schedules another frame,
  // scheduleFrame must find the handler id at 0 to connect again.
  g_signal_handler_disconnect(clock, engine->afterPaintHandler);
  engine->afterPaintHandler = 0;
  engine->frameClock = nullptr;
  fireFrameCallback(engine);
}

gboolean onUnmappedFrame(gpointer data) noexcept {
  auto* engine = static_cast<OrviaEngineState*>(data);
  engine->frameSource = 0;
  // The root widget may have been taken away since this was queued. The callback then stays stored
  // and waits for the next scheduleFrame.
  if (engine->rootWidget != nullptr) fireFrameCallback(engine);
  return G_SOURCE_REMOVE;
}

// A frame on screen is a painted frame. While the view is not on screen (the
// host shows its window only once there is something to show) a frame is the
// app's first complete widget tree, laid out at idle priority.
void scheduleFrame(OrviaEngineState* engine) {
  if (engine->frameCallback == nullptr || engine->view.widget == nullptr) return;
  GtkWidget* view = engine->view.widget;
  if (gtk_widget_get_mapped(view)) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(view);
    // One handler serves any number of requests before the next paint. A second connection would
    // overwrite the stored id, and the first handler could no longer be disconnected.
    if (clock != nullptr && engine->afterPaintHandler == 0) {
      engine->frameClock = clock;
      engine->afterPaintHandler = g_signal_connect(clock, "after-paint", G_CALLBACK(onAfterPaint), engine);
      // Asks the clock for a paint phase; an idle clock would otherwise emit no "after-paint" and
      // the callback would wait for some unrelated redraw.
      gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
    }
    gtk_widget_queue_draw(view);
    return;
  }
  // Without a root widget there is no frame to report yet; OrviaAppContextSetRootWidget calls this
  // function again once there is one. The low priority lets GTK's own layout work and the default
  // idle sources go first.
  if (engine->rootWidget != nullptr && engine->frameSource == 0)
    engine->frameSource = g_idle_add_full(G_PRIORITY_LOW, onUnmappedFrame, engine, nullptr);
}

// Hands the stored arguments to the app as a C array with a closing null that is not counted: two
// arguments give argc 2 and argv[2] null. The strings belong to the engine and stay valid until it
// is deleted. A non-zero status is printed and the engine keeps running.
gboolean runEntry(gpointer data) noexcept {
  auto* engine = static_cast<OrviaEngineState*>(data);
  engine->entrySource = 0;
  std::vector<const char*> argv;
  for (const auto& a : engine->arguments) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const int status = engine->entry(&engine->context, static_cast<int>(engine->arguments.size()), argv.data());
  if (status != 0) std::fprintf(stderr, "The app module's entry failed (%d).\n", status);
  return G_SOURCE_REMOVE;
}

gboolean deliver(gpointer data) noexcept {
  auto* delivery = static_cast<Delivery*>(data);
  OrviaEngineState* engine = delivery->engine;
  // Taken off the list first: what runs below may queue more.
  std::unique_ptr<Delivery> own;
  for (auto it = engine->deliveries.begin(); it != engine->deliveries.end(); ++it) {
    if (it->get() == delivery) {
      own = std::move(*it);
      engine->deliveries.erase(it);
      break;
    }
  }
  if (!own) return G_SOURCE_REMOVE;
  const auto* bytes = reinterpret_cast<const uint8_t*>(own->bytes.data());
  // An empty channel marks a reply on its way back to the app; sending refuses empty channel
  // names, so the two kinds cannot be confused.
  if (own->channel.empty()) {
    if (own->answered)
      own->reply(bytes, own->bytes.size(), own->replyData);
    else
      own->reply(nullptr, 0, own->replyData);
    return G_SOURCE_REMOVE;
  }
  const auto handler = engine->messageHandlers.find(own->channel);
  // The handler is looked up at delivery and not at sending, so a plug-in that starts listening in
  // between still gets the message.
  if (handler == engine->messageHandlers.end()) {
    own->reply(nullptr, 0, own->replyData);
    return G_SOURCE_REMOVE;
  }
  auto* response = new OrviaMessageResponseState{engine, own->reply, own->replyData};
  // Registered before the handler is called, because a handler may answer at once and
  // OrviaMessageRespond accepts only handles it finds in the set.
  openResponses().insert(response);
  handler->second.handler(bytes, own->bytes.size(), response, handler->second.userData);
  return G_SOURCE_REMOVE;
}

// The idle source gets the plain pointer and the list takes the ownership. Because the delivery
// runs from the loop, neither a sender nor an answering plug-in is called back inside its own
// call.
void queueDelivery(OrviaEngineState* engine, std::unique_ptr<Delivery> delivery) {
  delivery->engine = engine;
  delivery->source = g_idle_add(deliver, delivery.get());
  engine->deliveries.push_back(std::move(delivery));
}

gboolean deliverCommandLines(gpointer data) noexcept {
  auto* engine = static_cast<OrviaEngineState*>(data);
  engine->commandLineSource = 0;
  // With no callback set, the waiting command lines are left in place for the next
  // scheduleCommandLines.
  if (engine->context.commandLine == nullptr) return G_SOURCE_REMOVE;
  // The function is noexcept, so an exception leaving it would end the program. One that is caught
  // here gives up the rest of this batch.
  try {
    // The list is swapped for an empty one first. A start that arrives during a callback goes into
    // the new list and, with commandLineSource already 0, gets its own idle source, so the list
    // being walked does not change.
    for (const auto& arguments : std::exchange(engine->commandLines, {})) {
      std::vector<const char*> argv;
      for (const auto& a : arguments) argv.push_back(a.c_str());
      argv.push_back(nullptr);
      engine->context.commandLine(static_cast<int>(arguments.size()), argv.data(), engine->context.commandLineData);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Delivering a second start failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Delivering a second start failed\n");
  }
  return G_SOURCE_REMOVE;
}

// From the loop, never inside the caller: the app opens views in answer.
void scheduleCommandLines(OrviaEngineState* engine) {
  if (engine->shutDown || engine->commandLines.empty() || engine->context.commandLine == nullptr) return;
  if (engine->commandLineSource == 0) engine->commandLineSource = g_idle_add(deliverCommandLines, engine);
}

// Runs once and tears down in order: pending sources first, then the window handlers, the app's
// shutdown callback, messages, view and services. The services go last, so the app can still look
// up and use them in its shutdown callback.
void shutdownEngine(OrviaEngineState* engine) {
  if (engine->shutDown) return;
  if (engine->entrySource != 0) g_source_remove(engine->entrySource);
  if (engine->commandLineSource != 0) g_source_remove(engine->commandLineSource);
  engine->commandLineSource = 0;
  if (engine->frameSource != 0) g_source_remove(engine->frameSource);
  if (engine->afterPaintHandler != 0 && engine->frameClock != nullptr)
    g_signal_handler_disconnect(engine->frameClock, engine->afterPaintHandler);
  unwatchWindow(engine);
  if (engine->context.shutdown != nullptr) engine->context.shutdown(engine->context.shutdownData);
  // Set after the callback, so what the app queues during it is cleared with the rest below. From
  // here on the flag turns away new messages, message handlers and command lines.
  engine->shutDown = true;
  // Nothing reaches the app module after its shutdown.
  for (const auto& delivery : engine->deliveries) g_source_remove(delivery->source);
  engine->deliveries.clear();
  // Frees the unanswered handles of this engine and leaves those of other engines in the shared
  // set. A plug-in that answers later finds its handle gone.
  std::erase_if(openResponses(), [engine](OrviaMessageResponseState* response) {
    if (response->engine != engine) return false;
    delete response;
    return true;
  });
  engine->messageHandlers.clear();
  for (guint id : engine->signalSources) g_source_remove(id);
  engine->signalSources.clear();
  if (engine->systemBus != nullptr) {
    for (guint id : engine->busSubscriptions) g_dbus_connection_signal_unsubscribe(engine->systemBus, id);
    g_object_unref(engine->systemBus);
  }
  if (engine->view.widget != nullptr) {
    // Removing the view below changes its root, and someone else may hold a reference to it; after
    // this line neither can call back into the engine.
    g_signal_handlers_disconnect_by_data(engine->view.widget, engine);
    if (GtkWidget* parent = gtk_widget_get_parent(engine->view.widget)) {
      // A window keeps its own pointer to its child, so it is asked to let go of it; a plain
      // unparent would leave that pointer behind.
      if (GTK_IS_WINDOW(parent))
        gtk_window_set_child(GTK_WINDOW(parent), nullptr);
      else
        gtk_widget_unparent(engine->view.widget);
    }
    g_object_unref(engine->view.widget);
    engine->view.widget = nullptr;
  }
  for (auto& [name, service] : engine->services) {
    if (service.destroy != nullptr) service.destroy(service.object);
  }
  engine->services.clear();
  // The module stays loaded: objects it made may still sit in GLib queues.
}

}  // namespace

extern "C" {

// Copies every string it reads, so the caller may free the properties afterwards. The app module
// is not touched yet; loading it is left to OrviaViewControllerCreate.
OrviaEngineRef OrviaEngineCreate(const OrviaEngineProperties* properties) {
  if (properties == nullptr) return nullptr;
  auto* engine = new OrviaEngineState;
  engine->assetsPath = resolve(properties->assets_path);
  engine->icuDataPath = resolve(properties->icu_data_path);
  engine->appModulePath = resolve(properties->app_module_path);
  engine->entrypoint = properties->entrypoint != nullptr ? properties->entrypoint : "";
  // A null argument becomes an empty string instead of being skipped, so the others keep their
  // positions and the count still fits.
  for (int i = 0; i < properties->entrypoint_argc && properties->entrypoint_argv != nullptr; ++i)
    engine->arguments.emplace_back(properties->entrypoint_argv[i] != nullptr ? properties->entrypoint_argv[i] : "");
  engine->context.engine = engine;
  return engine;
}

bool OrviaEngineDestroy(OrviaEngineRef engine) {
  if (engine == nullptr) return false;
  shutdownEngine(engine);
  delete engine;
  return true;
}

OrviaViewControllerRef OrviaViewControllerCreate(int /*width*/, int /*height*/, OrviaEngineRef engine) {
  // GTK lays the view out to fill its parent; the size is the parent's.
  if (engine == nullptr) return nullptr;
  auto* controller = new OrviaViewControllerState{engine};
  // RTLD_NOW makes a module with unresolved functions fail here, where it can be reported, and not
  // at a first call later. RTLD_LOCAL keeps its symbols from satisfying those of libraries loaded
  // afterwards.
  engine->module = dlopen(engine->appModulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (engine->module == nullptr) {
    std::fprintf(stderr, "Cannot load the app module %s: %s\n", engine->appModulePath.c_str(), dlerror());
    OrviaEngineDestroy(engine);
    delete controller;
    return nullptr;
  }
  const char* entryName = engine->entrypoint.empty() ? ORVIA_APP_DEFAULT_ENTRY : engine->entrypoint.c_str();
  engine->entry = reinterpret_cast<OrviaAppEntry>(dlsym(engine->module, entryName));
  if (engine->entry == nullptr) {
    // Printed before the engine is destroyed, because entryName may point into the engine's own
    // string.
    std::fprintf(stderr, "The app module has no entry %s.\n", entryName);
    OrviaEngineDestroy(engine);
    delete controller;
    return nullptr;
  }
  GtkWidget* view = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_name(view, "orvia-engine-view");
  gtk_widget_set_hexpand(view, TRUE);
  gtk_widget_set_vexpand(view, TRUE);
  // The engine takes its own reference, so the view outlives its removal from the host's window
  // until shutdownEngine releases it.
  engine->view.widget = GTK_WIDGET(g_object_ref_sink(view));
  g_signal_connect(view, "notify::root", G_CALLBACK(onViewRootChanged), engine);
  watchSession(engine);
  // The entry runs from the loop, after the host has registered the plug-ins
  // whose services the app looks up at its start.
  engine->entrySource = g_idle_add(runEntry, engine);
  return controller;
}

void OrviaViewControllerDestroy(OrviaViewControllerRef controller) {
  if (controller == nullptr) return;
  OrviaEngineDestroy(controller->engine);
  delete controller;
}

OrviaEngineRef OrviaViewControllerGetEngine(OrviaViewControllerRef controller) {
  return controller != nullptr ? controller->engine : nullptr;
}

// The result points into the engine and is not a separate object: it ends with the controller and
// must not be freed.
OrviaViewRef OrviaViewControllerGetView(OrviaViewControllerRef controller) {
  if (controller == nullptr) return nullptr;
  return &controller->engine->view;
}

void OrviaViewControllerForceRedraw(OrviaViewControllerRef controller) {
  if (controller == nullptr) return;
  scheduleFrame(controller->engine);
}

OrviaNativeWindow OrviaViewGetNativeWindow(OrviaViewRef view) { return view != nullptr ? view->widget : nullptr; }

// Creates the registrar on the first request for a name and returns the same one afterwards.
OrviaPluginRegistrarRef OrviaEngineGetPluginRegistrar(OrviaEngineRef engine, const char* name) {
  if (engine == nullptr || name == nullptr) return nullptr;
  auto& slot = engine->registrars[name];
  if (!slot) slot = std::make_unique<OrviaPluginRegistrarState>(OrviaPluginRegistrarState{engine, name});
  return slot.get();
}

// Holds a single callback: a second call before the frame replaces the first, and null cancels it.
// Nothing is scheduled here, so a frame must still be asked for, through
// OrviaViewControllerForceRedraw or by setting a root widget.
void OrviaEngineSetNextFrameCallback(OrviaEngineRef engine, OrviaVoidCallback callback, void* user_data) {
  if (engine == nullptr) return;
  engine->frameCallback = callback;
  engine->frameData = user_data;
}

void OrviaEngineReloadSystemFonts(OrviaEngineRef engine) {
  if (engine == nullptr || engine->view.widget == nullptr) return;
  // Fontconfig picks up added and removed fonts on its next rescan; asking
  // for a resize makes every text layout be measured again with them.
  gtk_widget_queue_resize(engine->view.widget);
}

void OrviaEngineResyncOutputStreams(void) { std::ios::sync_with_stdio(true); }

void OrviaEngineHandleCommandLine(OrviaEngineRef engine, int argc, const char** argv) {
  if (engine == nullptr || engine->shutDown) return;
  std::vector<std::string> arguments;
  // The strings are copied because they are delivered later from the loop, when the caller's array
  // may be gone.
  for (int i = 0; i < argc && argv != nullptr; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  engine->commandLines.push_back(std::move(arguments));
  scheduleCommandLines(engine);
}

// GTK gives a whole-number scale factor, so the result is a multiple of 96: a factor of 2 gives
// 192. A missing widget counts as factor 1.
uint32_t OrviaDesktopGetDpiForView(OrviaNativeWindow native_window) {
  if (native_window == nullptr) return 96;
  const int scale = gtk_widget_get_scale_factor(static_cast<GtkWidget*>(native_window));
  return static_cast<uint32_t>(96 * std::max(scale, 1));
}

void OrviaPluginRegistrarPublishService(OrviaPluginRegistrarRef registrar, const char* service_name, void* service,
                                        OrviaVoidCallback destroy) {
  if (registrar == nullptr || service_name == nullptr) return;
  auto& slot = registrar->engine->services[service_name];
  // Publishing under a name already in use frees the earlier object if it came with a destroy
  // function, so a pointer the app looked up before must not be used after that.
  if (slot.destroy != nullptr) slot.destroy(slot.object);
  slot = Service{service, destroy};
}

const char* OrviaPluginRegistrarGetName(OrviaPluginRegistrarRef registrar) {
  return registrar != nullptr ? registrar->name.c_str() : nullptr;
}

// Handlers belong to the engine and not to the registrar, so a second plug-in that picks the same
// channel replaces the first. Removing a handler leaves handles already given out open, and they
// can still be answered.
void OrviaPluginRegistrarSetMessageHandler(OrviaPluginRegistrarRef registrar, const char* channel,
                                           OrviaMessageHandler handler, void* user_data) {
  if (registrar == nullptr || channel == nullptr || registrar->engine->shutDown) return;
  if (handler == nullptr)
    registrar->engine->messageHandlers.erase(channel);
  else
    registrar->engine->messageHandlers[channel] = MessageHandler{handler, user_data};
}

void OrviaMessageRespond(OrviaMessageResponseHandle response, const uint8_t* data, size_t size) {
  // The pointer is only compared here and not followed, which lets a handle that was freed earlier
  // be turned away. Erasing it also makes this the one answer that counts.
  if (openResponses().erase(response) == 0) return;
  OrviaEngineState* engine = response->engine;
  auto delivery = std::make_unique<Delivery>();
  // An answer without bytes stays marked as unanswered, so the app gets null and 0 for it, just as
  // when no plug-in listens.
  if (data != nullptr && size > 0) {
    delivery->bytes.assign(reinterpret_cast<const char*>(data), size);
    delivery->answered = true;
  }
  delivery->reply = response->reply;
  delivery->replyData = response->replyData;
  delete response;
  queueDelivery(engine, std::move(delivery));
}

void OrviaAppContextSendMessage(OrviaAppContextRef context, const char* channel, const uint8_t* message, size_t size,
                                OrviaMessageReply reply, void* user_data) {
  // A message refused here is dropped without running its reply. The empty channel is among these
  // because deliver() would take it for a reply.
  if (context == nullptr || channel == nullptr || *channel == '\0' || reply == nullptr || context->engine->shutDown)
    return;
  auto delivery = std::make_unique<Delivery>();
  delivery->channel = channel;
  if (message != nullptr) delivery->bytes.assign(reinterpret_cast<const char*>(message), size);
  delivery->reply = reply;
  delivery->replyData = user_data;
  queueDelivery(context->engine, std::move(delivery));
}

void OrviaAppContextSetRootWidget(OrviaAppContextRef context, void* widget) {
  if (context == nullptr) return;
  OrviaEngineState* engine = context->engine;
  if (engine->view.widget == nullptr) return;
  // The box gives up its reference to the old widget, which ends it unless someone else holds one.
  // Passing null as the new widget just leaves the view empty.
  if (engine->rootWidget != nullptr) gtk_box_remove(GTK_BOX(engine->view.widget), engine->rootWidget);
  engine->rootWidget = static_cast<GtkWidget*>(widget);
  if (engine->rootWidget != nullptr) {
    gtk_widget_set_hexpand(engine->rootWidget, TRUE);
    gtk_widget_set_vexpand(engine->rootWidget, TRUE);
    gtk_box_append(GTK_BOX(engine->view.widget), engine->rootWidget);
  }
  scheduleFrame(engine);
}

// The object still belongs to the engine, which destroys it at shutdown or when the name is
// published again. An unknown name gives null.
void* OrviaAppContextLookupService(OrviaAppContextRef context, const char* service_name) {
  if (context == nullptr || service_name == nullptr) return nullptr;
  auto it = context->engine->services.find(service_name);
  return it != context->engine->services.end() ? it->second.object : nullptr;
}

const char* OrviaAppContextGetAssetsPath(OrviaAppContextRef context) {
  return context != nullptr ? context->engine->assetsPath.c_str() : "";
}

void OrviaAppContextSetLifecycleCallback(OrviaAppContextRef context, OrviaLifecycleCallback callback, void* user_data) {
  if (context == nullptr) return;
  context->lifecycle = callback;
  context->lifecycleData = user_data;
}

void OrviaAppContextSetShutdownCallback(OrviaAppContextRef context, OrviaVoidCallback callback, void* user_data) {
  if (context == nullptr) return;
  context->shutdown = callback;
  context->shutdownData = user_data;
}

void OrviaAppContextSetCommandLineCallback(OrviaAppContextRef context, OrviaCommandLineCallback callback,
                                           void* user_data) {
  if (context == nullptr) return;
  context->commandLine = callback;
  context->commandLineData = user_data;
  scheduleCommandLines(context->engine);
}

void OrviaAppContextExitProcess(OrviaAppContextRef, int code) {
  // _exit skips exit handlers, static destructors and the flushing of C streams, so both are
  // flushed by hand. The engine's shutdown and the app's shutdown callback do not run on this
  // path.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

}  // extern "C"
