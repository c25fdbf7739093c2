// The desktop task bar. The player hides it in full screen and shows it again
// on leaving or after a crash; Linux desktops keep their panels out of a
// full-screen window by themselves, so both calls do nothing here.
#pragma once

namespace kvplatform {

inline void showTaskBar() {}
inline void hideTaskBar() {}

}  // namespace kvplatform
