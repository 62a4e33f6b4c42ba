#pragma once

class QWidget;

namespace morvane {

// Shrinks a window that would not fit the free area of its screen (a small screen, a large scale
// factor) to that area, and moves it inside it, so no button ends up out of reach.
void FitToScreen(QWidget& window);

} // namespace morvane
