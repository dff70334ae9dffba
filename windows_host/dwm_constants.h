// Desktop window manager attributes that mingw-w64's dwmapi.h does not name
// yet. Older Windows rejects them, which costs nothing but the effect.
#ifndef ORVIA_HOST_DWM_CONSTANTS_H_
#define ORVIA_HOST_DWM_CONSTANTS_H_

#include <windows.h>

namespace dwm {

inline constexpr DWORD kUseImmersiveDarkMode = 20;    // DWMWA_USE_IMMERSIVE_DARK_MODE
inline constexpr DWORD kWindowCornerPreference = 33;  // DWMWA_WINDOW_CORNER_PREFERENCE
inline constexpr DWORD kCornerRound = 2;              // DWMWCP_ROUND

}  // namespace dwm

#endif  // ORVIA_HOST_DWM_CONSTANTS_H_
