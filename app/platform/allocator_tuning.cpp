#include "app/platform/allocator_tuning.h"

#include <vector>

namespace orvia {
namespace {

constexpr std::string_view kThresholdName = "glibc.malloc.mmap_threshold";

std::string thresholdEntry() { return std::string(kThresholdName) + "=" + std::to_string(kLargeBlockThreshold); }

std::vector<std::string_view> entries(std::string_view value) {
  std::vector<std::string_view> out;
  while (!value.empty()) {
    const auto colon = value.find(':');
    out.push_back(value.substr(0, colon));
    if (colon == std::string_view::npos) break;
    value.remove_prefix(colon + 1);
  }
  return out;
}

bool namesThreshold(std::string_view entry) { return entry.substr(0, entry.find('=')) == kThresholdName; }

}  // namespace

std::string tunablesForEngineProcesses(std::optional<std::string_view> user) {
  if (!user || user->empty()) return thresholdEntry();
  for (const auto entry : entries(*user))
    if (namesThreshold(entry)) return std::string(*user);
  return std::string(*user) + ":" + thresholdEntry();
}

std::optional<std::string> tunablesForUserPrograms(std::optional<std::string_view> current) {
  if (!current) return std::nullopt;
  // Only the entry this client appends, which is always the last one. A
  // user who set this very entry last loses it in those programs, which then
  // start from the same value anyway.
  const std::string added = thresholdEntry();
  std::string_view value = *current;
  if (value == added) return std::nullopt;
  const std::string suffix = ":" + added;
  if (value.size() > suffix.size() && value.substr(value.size() - suffix.size()) == suffix)
    value.remove_suffix(suffix.size());
  return std::string(value);
}

}  // namespace orvia
