#include "engine_project.h"

EngineProject EngineProject::FromDataFolder(std::wstring_view dataFolder) {
  EngineProject project;
  const std::wstring folder(dataFolder);
  project.assetsPath = folder + L"\\vantix_assets";
  project.icuDataPath = folder + L"\\icudtl.dat";
  project.appModulePath = folder + L"\\app.so";
  return project;
}

EngineProperties::EngineProperties(const EngineProject& project) {
  argv_.reserve(project.entrypointArguments.size());
  for (const std::string& argument : project.entrypointArguments) {
    argv_.push_back(argument.c_str());
  }
  properties_.assets_path = project.assetsPath.c_str();
  properties_.icu_data_path = project.icuDataPath.c_str();
  properties_.app_module_path = project.appModulePath.c_str();
  properties_.entrypoint = project.entrypoint.c_str();
  properties_.entrypoint_argc = static_cast<int>(argv_.size());
  properties_.entrypoint_argv = argv_.empty() ? nullptr : argv_.data();
  properties_.option_a = project.optionA;
  properties_.option_b = project.optionB;
}
