// The forms name the Windows UI font; Linux lacks it, and the fallback's
// wider glyphs clip the fixed-width menu and pop-up texts.
#pragma once

// Maps "微软雅黑"/"Microsoft YaHei" to an installed CJK sans font when the
// family itself is missing, and makes that font the application's default.
// Call before the first widget is created.
void installUiFontSubstitutes();
