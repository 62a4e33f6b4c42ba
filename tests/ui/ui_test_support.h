#pragma once

#include <QApplication>
#include <QDialogButtonBox>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace morvane::test {

// The child of `parent` called `name` (its object name): tests reach a window's widgets and actions this
// way. A missing one stops the run with its name instead of a crash further on.
template <typename T> T* Child(const QObject& parent, const QString& name) {
    T* child = parent.findChild<T*>(name);
    if (child == nullptr)
        qFatal("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return child;
}
template <typename T> T* Child(const QObject* parent, const QString& name) {
    return Child<T>(*parent, name);
}

// The standard button `which` of a window's button box, which is named "buttons".
inline QPushButton* DialogButton(const QObject* window, QDialogButtonBox::StandardButton which) {
    return Child<QDialogButtonBox>(window, QStringLiteral("buttons"))->button(which);
}
inline QPushButton* DialogButton(const QObject& window, QDialogButtonBox::StandardButton which) {
    return DialogButton(&window, which);
}

// Runs `act` on the modal window that opens next (once it shows), so a test can look at it and close
// it; the window must close, or the test would hang in its event loop.
template <typename Window> void OnNextModal(std::function<void(Window*)> act) {
    QTimer::singleShot(0, [act] {
        Window* window = nullptr;
        const bool opened = QTest::qWaitFor([&] {
            window = qobject_cast<Window*>(QApplication::activeModalWidget());
            return window != nullptr;
        });
        if (!opened) {
            ADD_FAILURE() << "no modal window opened";
            return;
        }
        act(window);
    });
}

} // namespace morvane::test
