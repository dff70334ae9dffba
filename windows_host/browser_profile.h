#ifndef ORVIA_HOST_BROWSER_PROFILE_H_
#define ORVIA_HOST_BROWSER_PROFILE_H_

// Creates the embedded browser's profile folder under the user's local
// application data and points WEBVIEW2_USER_DATA_FOLDER at it. Must run before
// the engine and its plug-ins start any browser view.
void PrepareBrowserProfileFolder();

#endif  // ORVIA_HOST_BROWSER_PROFILE_H_
