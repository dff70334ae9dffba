// Scripts the adapter puts into every frame at document start.
#pragma once

namespace orvia::webkit {

// The private script world the adapter's own scripts run in. Pages cannot
// reach its objects or its message handlers.
inline constexpr const char* kPrivateWorld = "orvia-adapter";
inline constexpr const char* kHintHandler = "orviaFrameHint";
inline constexpr const char* kBridgeHandler = "orviaBridge";

// Private world: reports real link clicks and form submissions with the
// frame they navigate ("main" or "sub"), and withdraws a report when the
// page cancels the default action.
extern const char* const kFrameHintScript;

// Page world: window.orvia.callHandler(name, ...args) -> Promise of the
// handler's answer. The call crosses to the private world as a DOM event,
// where the calling frame's origin is read from the frame itself.
extern const char* const kPageBridgeScript;
// Private world: the other end of the bridge.
extern const char* const kPrivateBridgeScript;

}  // namespace orvia::webkit
