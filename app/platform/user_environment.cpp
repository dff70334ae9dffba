/*
 * Reads and filters lists of "NAME=value" entries, and turns the difference between two of them
 * into an `env` command line. commandInEnvironment first unsets what only the current list has,
 * then assigns what is new or different. Each piece is quoted for the shell before its percent
 * signs are doubled.
 */
#include "app/platform/user_environment.h"

#include <algorithm>
#include <set>

namespace orvia {
namespace {

std::string_view nameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

std::string shellQuoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and opens them again, since single quotes cannot
      // hold one.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string percentsDoubled(std::string_view text, int depth) {
  std::string out(text);
  for (int i = 0; i < depth; ++i) {
    std::string doubled;
    for (const char c : out) {
      doubled += c;
      if (c == '%') doubled += '%';
    }
    out = std::move(doubled);
  }
  return out;
}

}  // namespace

Environment userEnvironmentFrom(Environment start) {
  std::erase_if(start, [](const std::string& entry) {
    const auto name = nameOf(entry);
    return name == "XDG_ACTIVATION_TOKEN" || name == "DESKTOP_STARTUP_ID";
  });
  return start;
}

Environment environmentFromBlock(std::string_view block) {
  Environment out;
  while (!block.empty()) {
    // A last entry without its NUL runs to the end of the block.
    const auto end = std::min(block.find('\0'), block.size());
    const auto entry = block.substr(0, end);
    // An entry without "=" is not a variable; execve passes such text on,
    // but no program can read it by name.
    if (entry.find('=') != std::string_view::npos && entry.front() != '=') out.emplace_back(entry);
    block.remove_prefix(std::min(end + 1, block.size()));
  }
  return out;
}

std::optional<std::string> environmentValue(const Environment& environment, std::string_view name) {
  for (const auto& entry : environment) {
    // Skips the name and its "="; later "=" signs belong to the value, so "B=x=y" gives "x=y".
    if (nameOf(entry) == name) return entry.substr(name.size() + 1);
  }
  return std::nullopt;
}

std::string commandInEnvironment(std::string_view command, const Environment& wanted, const Environment& current,
                                 int percentDepth) {
  std::string prefix;
  std::set<std::string_view> wantedNames;
  for (const auto& entry : wanted) wantedNames.insert(nameOf(entry));
  for (const auto& entry : current) {
    const auto name = nameOf(entry);
    if (!wantedNames.contains(name)) prefix += " -u " + percentsDoubled(shellQuoted(name), percentDepth);
  }
  for (const auto& entry : wanted) {
    // An unset variable differs even from an empty value, so "C=" is still assigned when the
    // current list lacks C.
    if (environmentValue(current, nameOf(entry)) != entry.substr(nameOf(entry).size() + 1))
      prefix += " " + percentsDoubled(shellQuoted(entry), percentDepth);
  }
  if (prefix.empty()) return std::string(command);
  return "env" + prefix + " " + std::string(command);
}

}  // namespace orvia
