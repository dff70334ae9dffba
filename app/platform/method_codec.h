// The engine's standard method-call encoding, to and from JSON values: what
// crosses a named method channel between the app module and a native
// plug-in. Numbers, texts, booleans, null, lists and maps travel; typed
// number lists arrive as JSON arrays.
#pragma once

#include <string>
#include <string_view>

#include "app/platform/result.h"

namespace orvia {

struct MethodCall {
  std::string method;
  std::string argumentsJson;
};

// A call of `method` with the arguments given as JSON ("null" for none).
Result<std::string> encodeMethodCall(std::string_view method, std::string_view argumentsJson);
Result<MethodCall> decodeMethodCall(std::string_view message);

// The answer envelopes.
Result<std::string> encodeSuccessEnvelope(std::string_view resultJson);
std::string encodeErrorEnvelope(std::string_view code, std::string_view message);
// The result of a success envelope as JSON; an error envelope gives the
// native side's error as text.
Result<std::string> decodeEnvelope(std::string_view envelope);

}  // namespace orvia
