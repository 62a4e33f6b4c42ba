#include "control/options_dialog.h"
#include "fixtures/temp_home.h"
#include "main_window_fixture.h"
#include "scripted_prompt.h"
#include "ui/log_viewer.h"
#include "ui/options_window.h"
#include "ui/wizard/job_wizards.h"
#include "ui_test_support.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QDialog>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

// The name a screen reader announces for a widget: its own, its label's (buddy) or its text.
QString AccessibleName(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name).trimmed() : QString();
}

// Every control of `window` that takes the keyboard focus, on every page of its stacked and tabbed
// parts, without a name for a screen reader: "objectName (class)".
QStringList UnnamedControls(QWidget* window) {
    QStringList unnamed;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->focusPolicy() == Qt::NoFocus || !widget->isEnabledTo(window) || widget->isWindow() ||
            widget->window() != window || widget->focusProxy())
            continue;
        // Parts of compound controls (a spin box's line edit, a view's viewport) are announced by
        // their owner.
        if (qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) ||
            qobject_cast<QAbstractScrollArea*>(widget->parentWidget()) ||
            qobject_cast<QComboBox*>(widget->parentWidget()))
            continue;
        if (AccessibleName(widget).isEmpty())
            unnamed << widget->objectName() + u" ("_s +
                           QString::fromLatin1(widget->metaObject()->className()) + u')';
    }
    return unnamed;
}

// Every page of the window's stacked and tabbed parts, each shown once.
QStringList UnnamedOnEveryPage(QWidget* window) {
    QStringList unnamed;
    auto collect = [&] {
        for (const QString& control : UnnamedControls(window))
            if (!unnamed.contains(control))
                unnamed << control;
    };
    collect();
    for (QStackedWidget* pages : window->findChildren<QStackedWidget*>())
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            collect();
        }
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            collect();
        }
    return unnamed;
}

// Looks at the modal window that opens next, then closes it.
template <typename Window> void ExpectNamedWhenShown(const char* what) {
    test::OnNextModal<Window>([what](Window* window) {
        SCOPED_TRACE(what);
        const QStringList unnamed = UnnamedOnEveryPage(window);
        EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u", "_s).toStdString();
        static_cast<QDialog*>(window)->reject();
    });
}

class AccessibleNamesTest : public test::MainWindowFixture {};

// Each window as a user opens it, with every page shown once.
TEST_F(AccessibleNamesTest, EveryFocusableControlHasAName) {
    TMainWindow& main = Window();
    EXPECT_TRUE(UnnamedOnEveryPage(&main).isEmpty()) << UnnamedOnEveryPage(&main).join(u", "_s).toStdString();

    TOptionsWindow options(prompt);
    TOptionsDialog optionsDialog(prompt);
    optionsDialog.OptionsToControls(GlobalOptions());
    ExpectNamedWhenShown<TOptionsWindow>("options");
    options.ShowOptions(optionsDialog);

    TFilesWizardWindow files(prompt);
    TFilesWizard filesWizard;
    ExpectNamedWhenShown<TFilesWizardWindow>("files wizard");
    files.Run(filesWizard, u"New Job - Docs"_s);

    TImageWizardWindow image(prompt);
    TImageWizard imageWizard;
    ExpectNamedWhenShown<TImageWizardWindow>("drive image wizard");
    image.Run(imageWizard, u"New Job - System"_s);

    TNewJobDialog newJob;
    ExpectNamedWhenShown<TNewJobDialog>("new job");
    newJob.Ask({});

    const QString logPath = HomePath(u"log.txt"_s);
    testing::WriteFileBytes(logPath, "10:00:00: Backup started.\r\n");
    TLogWindow log(prompt);
    QSignalSpy loaded(&log, &TLogWindow::Loaded);
    log.ShowReport(logPath, true);
    ASSERT_TRUE(loaded.wait(30000));
    EXPECT_TRUE(UnnamedOnEveryPage(&log).isEmpty()) << UnnamedOnEveryPage(&log).join(u", "_s).toStdString();
    log.close();
}

} // namespace
} // namespace morvane
