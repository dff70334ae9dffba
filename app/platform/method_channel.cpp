/*
 * Sends one encoded method call through the messenger, suspends until the reply arrives, and turns
 * the envelope, or the lack of one, into a Result.
 */
#include "app/platform/method_channel.h"

#include "app/platform/method_codec.h"

namespace orvia {

std::string missingPluginError(const std::string& method, const std::string& channel) {
  return "MissingPluginException(No implementation found for method " + method + " on channel " + channel + ")";
}

Task<Result<std::string>> StandardMethodChannel::invoke(std::string method, std::string argumentsJson) {
  auto message = encodeMethodCall(method, argumentsJson);
  if (!message) co_return Error{message.error()};
  Async<std::optional<std::string>> reply;
  messenger_.send(name_, std::move(message.value()),
                  [resolver = reply.resolver()](std::optional<std::string> envelope) mutable {
                    resolver.resolve(std::move(envelope));
                  });
  const std::optional<std::string> envelope = co_await std::move(reply);
  // An empty envelope counts as no answer, as nullopt does, so decodeEnvelope is not asked for a
  // kind byte that is absent.
  if (!envelope || envelope->empty()) co_return Error{missingPluginError(method, name_)};
  co_return decodeEnvelope(*envelope);
}

}  // namespace orvia
