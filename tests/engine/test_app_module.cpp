// A small app module for the engine tests: it writes what it sees to the
// file named by its first argument.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "orvia_engine/app_module.h"

namespace {

// orvia_app_main sets this from its first argument before anything is noted; it lives at namespace
// scope because the callbacks still need it after that function has returned.
std::string logPath;

void note(const std::string& line) {
  // Opening to append and closing again for each line keeps the earlier lines and puts each one in
  // the file before the next event. If the file can't be opened, the line is dropped.
  if (FILE* f = std::fopen(logPath.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// Each reply is noted with what it says; "(none)" when nobody listened.
void onReply(const uint8_t* data, size_t size, void* channel) noexcept {
  // The size bounds the text, so a reply needs no closing NUL. A non-null reply of size 0 is noted
  // as empty text, apart from "(none)".
  const std::string text = data != nullptr ? std::string(reinterpret_cast<const char*>(data), size) : "(none)";
  note(std::string("reply ") + static_cast<const char*>(channel) + " " + text);
}

void onLifecycle(OrviaLifecycleState state, void*) noexcept {
  // The state is the index, so the names must stay in the order of the enum's values, 0 to 4.
  static const char* const names[] = {"resumed", "inactive", "hidden", "paused", "detached"};
  note(std::string("lifecycle ") + names[state]);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int orvia_app_main(OrviaAppContextRef context, int argc,
                                                                     const char** argv) {
  // Here argv[0] is the log's path, not a program name; without it there is nowhere to note
  // anything.
  if (argc < 1) return 3;
  logPath = argv[0];
  for (int i = 1; i < argc; ++i) note(std::string("arg ") + argv[i]);
  auto* service = static_cast<const char*>(OrviaAppContextLookupService(context, "test.greeting"));
  note(std::string("service ") + (service != nullptr ? service : "(none)"));
  note(std::string("assets ") + OrviaAppContextGetAssetsPath(context));
  OrviaAppContextSetLifecycleCallback(context, onLifecycle, nullptr);
  OrviaAppContextSetShutdownCallback(
      context, [](void*) noexcept { note("shutdown"); }, nullptr);
  OrviaAppContextSetCommandLineCallback(
      context,
      [](int count, const char** arguments, void*) noexcept {
        std::string line = "command line";
        for (int i = 0; i < count; ++i) line += std::string(" [") + arguments[i] + "]";
        note(line);
      },
      nullptr);
  OrviaAppContextSetRootWidget(context, gtk_label_new("test app"));
  // The names are string literals, so the pointer handed over as user data is still valid when a
  // reply comes after the loop has ended.
  for (const char* channel : {"test.echo", "test.later", "test.nadie"}) {
    const std::string message = std::string("ping ") + channel;
    OrviaAppContextSendMessage(context, channel, reinterpret_cast<const uint8_t*>(message.data()), message.size(),
                               onReply, const_cast<char*>(channel));
  }
  note("started");
  return 0;
}
