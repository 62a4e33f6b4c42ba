/*
 * Fits a window to its screen in two steps: the size is cut to the room left beside the frame,
 * then the framed window is shifted inside the free area.
 */
#include "ui/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace morvane {

void FitToScreen(QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The frame the window manager adds around the window is not part of its size.
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    const QSize room = available.size() - frame.expandedTo(QSize(0, 0));
    // The minimum size hint is itself cut to the room, so the room wins: a hint of 700 in a room
    // of 600 gives 600.
    const QSize size = window.size().boundedTo(room).expandedTo(window.minimumSizeHint().boundedTo(room));
    if (size != window.size())
        window.resize(size);
    QRect placed = window.frameGeometry();
    // QRect::right() is left + width - 1, hence the + 1. The max keeps clamp's bounds in order
    // when the window is wider than the area, which then pins it to the left edge.
    placed.moveLeft(std::clamp(placed.left(), available.left(),
                               std::max(available.left(), available.right() - placed.width() + 1)));
    placed.moveTop(std::clamp(placed.top(), available.top(),
                              std::max(available.top(), available.bottom() - placed.height() + 1)));
    if (placed.topLeft() != window.frameGeometry().topLeft())
        window.move(placed.topLeft());
}

} // namespace morvane
