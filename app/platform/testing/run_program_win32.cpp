/*
 * Finds and starts programs for tests on Windows and under Wine, where they are Linux programs
 * known by Unix paths. The presence of Wine's path function in kernel32 picks the branch both in
 * the search and in the path conversion, so the two agree on the kind of path. The run step quotes
 * the arguments, waits for the program and reduces its result to a bool.
 */
#include "app/platform/testing/run_program.h"

#include <windows.h>

#include <process.h>

#include <cstdlib>
#include <memory>

namespace orvia::testing {
namespace {

// Wine's own entry, absent on Windows: the Unix path of a Windows one.
using UnixFileName = char*(CDECL*)(const wchar_t*);

UnixFileName wineUnixFileName() {
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  return kernel == nullptr ? nullptr
                           : reinterpret_cast<UnixFileName>(
                                 reinterpret_cast<void*>(::GetProcAddress(kernel, "wine_get_unix_file_name")));
}

// _spawnv joins its arguments into one command line as they are; the
// program's C runtime splits it again by CommandLineToArgvW's rules.
std::string quoted(const std::string& arg) {
  // An empty argument still needs its pair of quotes, or it would vanish from the joined line.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote: one backslash and a quote become 1 * 2 + 1 = 3
    // backslashes and the quote.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out.push_back(c);
  }
  // A trailing run is doubled so that the closing quote is not read as an escaped one.
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

}  // namespace

std::string findProgram(const std::string& name) {
  if (wineUnixFileName() != nullptr) {
    // A Linux program, started by Wine from its Unix path.
    for (const char* folder : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
      std::error_code ec;
      if (std::filesystem::exists(std::string(folder) + name, ec)) return std::string(folder) + name;
    }
    return {};
  }
  wchar_t found[MAX_PATH];
  const std::wstring wide(name.begin(), name.end());
  if (::SearchPathW(nullptr, wide.c_str(), L".exe", MAX_PATH, found, nullptr) == 0) return {};
  return std::filesystem::path(found).string();
}

bool runProgram(std::vector<std::string> args) {
  if (args.empty() || args[0].empty()) return false;
  std::vector<std::string> line;
  for (const auto& a : args) line.push_back(quoted(a));
  std::vector<const char*> argv;
  // The pointers refer into the strings of `line`, which must not grow or change from here on.
  for (const auto& a : line) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  // The file to start is the unquoted args[0]; only the argument list carries quoted text. A
  // program that cannot be started gives -1, which reads as failure just like a non-zero exit
  // code.
  const intptr_t status = ::_spawnv(_P_WAIT, args[0].c_str(), argv.data());
  return status == 0;
}

std::string programHeader() { return "MZ\n"; }

std::string pathForProgram(const std::filesystem::path& file) {
  if (const auto unixName = wineUnixFileName()) {
    const std::wstring absolute = std::filesystem::absolute(file).wstring();
    if (char* name = unixName(absolute.c_str())) {
      // Copied first, because the next call frees the buffer.
      std::string out = name;
      ::HeapFree(::GetProcessHeap(), 0, name);
      return out;
    }
  }
  return file.string();
}

}  // namespace orvia::testing
