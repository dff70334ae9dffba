// The host's description of the app module for the engine.
#ifndef ORVIA_HOST_ENGINE_PROJECT_H_
#define ORVIA_HOST_ENGINE_PROJECT_H_

#include <orvia_engine/engine.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct EngineProject {
  // Relative to the data folder, exactly as built: the engine decides what
  // they are relative to, so the host never resolves them.
  std::wstring assetsPath;
  std::wstring icuDataPath;
  std::wstring appModulePath;
  // Empty selects the app module's default entry.
  std::string entrypoint;
  std::vector<std::string> entrypointArguments;
  int32_t optionA = 0;
  int32_t optionB = 0;

  static EngineProject FromDataFolder(std::wstring_view dataFolder);
};

// OrviaEngineProperties only borrows pointers; this keeps the argument array
// alive for as long as the properties are in use.
class EngineProperties {
 public:
  explicit EngineProperties(const EngineProject& project);
  EngineProperties(const EngineProperties&) = delete;
  EngineProperties& operator=(const EngineProperties&) = delete;

  const OrviaEngineProperties* Get() const { return &properties_; }

 private:
  std::vector<const char*> argv_;
  OrviaEngineProperties properties_{};
};

#endif  // ORVIA_HOST_ENGINE_PROJECT_H_
