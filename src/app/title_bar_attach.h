// Dark title bars for Qt windows: hands the window's native handle to the title-bar helper now,
// when it is shown (the native window exists then, before it is on screen), once more after it
// has opened and every time it becomes active.
#pragma once

#include <cstdint>

class QWidget;

namespace corvane {

// The window's native handle, or 0 while it has no native window (not shown yet, or closed).
std::uintptr_t NativeWindowHandle(const QWidget* window);

// Once per window, right after it is built (before it is shown).
void AttachTitleBar(QWidget* window);

}  // namespace corvane
