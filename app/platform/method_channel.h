// A named method channel over the engine's binary messages, in the
// engine's standard method-call encoding.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/platform/services.h"

namespace orvia {

// Carries binary messages to the native side. The reply comes once, from
// the loop; none when no native side listens on the channel.
class BinaryMessenger {
 public:
  using Reply = std::function<void(std::optional<std::string> envelope)>;
  virtual ~BinaryMessenger() = default;
  virtual void send(const std::string& channel, std::string message, Reply reply) = 0;
};

class StandardMethodChannel final : public MethodChannel {
 public:
  StandardMethodChannel(BinaryMessenger& messenger, std::string name) : messenger_(messenger), name_(std::move(name)) {}
  Task<Result<std::string>> invoke(std::string method, std::string argumentsJson) override;
  const std::string& name() const { return name_; }

 private:
  BinaryMessenger& messenger_;
  std::string name_;
};

// What a call gives when nothing answers on the channel.
std::string missingPluginError(const std::string& method, const std::string& channel);

}  // namespace orvia
