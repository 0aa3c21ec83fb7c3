// Key auto-repeat as distinct events. On X11 a held key otherwise repeats as release/press pairs
// that look exactly like the user letting go and pressing again, which would restart the note.
#pragma once

namespace zarvo {

// Asks the X server to send only the repeated presses (which the keyboard handler swallows).
// Does nothing on other platforms; returns whether the server agreed.
bool enable_detectable_auto_repeat();

}  // namespace zarvo
