/*
 * Opens the options window from the main window's command and checks what its controls show and
 * what OK and Cancel leave behind. The command blocks while the window is open, so a test first
 * queues its steps with OnNextModal, then triggers the action, and looks at the results once the
 * trigger has returned. Results are read from the global options, the options file and the
 * prompt's record. Options and translation catalogue are global state, which the tests set before
 * the window opens.
 */
#include "main_window_fixture.h"
#include "ui/options_window.h"
#include "ui/wizard/wizard_parts.h"

#include "fixtures/temp_home.h"
#include "i18n/catalogue_loader.h"
#include "i18n/translation.h"
#include "options/options.h"
#include "options/options_file.h"
#include "scripted_prompt.h"
#include "silent_windows.h"
#include "ui_test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

class OptionsWindowTest : public test::MainWindowFixture {
protected:
    // The base fixture comes first, since HomePath and the options rely on its set-up. The main
    // window is created last, when the folders exist and the temp path already points to one of
    // them.
    void SetUp() override {
        MainWindowFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(HomePath(u"temp"_s)));
        ASSERT_TRUE(QDir().mkpath(HomePath(u"logs"_s)));
        GlobalOptions().General.PathForTempFiles = HomePath(u"temp"_s);
        Window();
    }
};

// The Options command opens the four tabs with their captions; OK goes through the checks and the
// command takes the edited values over and saves them.
TEST_F(OptionsWindowTest, OptionsCommandShowsFourTabsAndOkTakesTheValues) {
    ASSERT_TRUE(Action(u"optionsAction"_s)->isEnabled());
    // Set inside the queued steps, so a command that opens no window fails the test instead of
    // skipping the checks silently.
    bool shown = false;
    test::OnNextModal<TOptionsWindow>([&](TOptionsWindow* w) {
        shown = true;
        EXPECT_EQ(w->windowTitle(), u"Options"_s);
        QTabWidget* tabWidget = test::Child<QTabWidget>(w, u"tabs"_s);
        ASSERT_EQ(tabWidget->count(), 4);
        const QStringList tabs = {tabWidget->tabText(0), tabWidget->tabText(1), tabWidget->tabText(2),
                                  tabWidget->tabText(3)};
        EXPECT_EQ(tabs, (QStringList{u"General"_s, u"Logging"_s, u"Backup "_s, u"Exclusions"_s}));
        EXPECT_EQ(tabWidget->currentIndex(), 0);
        EXPECT_EQ(test::Child<QPushButton>(w, u"setPasswordButton"_s)->text(), u"Set Password..."_s);
        EXPECT_TRUE(
            test::Child<QCheckBox>(w, u"dontLogInternalFilesBox"_s)->text().endsWith(u"(*.bmj, *.qkl)"_s));
        EXPECT_EQ(test::Child<QLabel>(w, u"foldersLabel"_s)->text(), u"Exclude Folder:"_s);
        EXPECT_FALSE(test::Child<QComboBox>(w, u"priorityCombo"_s)->isVisibleTo(w));
        EXPECT_FALSE(test::Child<QLabel>(w, u"priorityLabel"_s)->isVisibleTo(w));
        EXPECT_EQ(test::Child<QComboBox>(w, u"afterRetriesBox"_s)->count(), 2);
        EXPECT_EQ(test::Child<QLineEdit>(w, u"tempPathEdit"_s)->text(), HomePath(u"temp"_s));

        // The password controls follow the protection box; OK without a password is refused.
        EXPECT_FALSE(test::Child<QPushButton>(w, u"setPasswordButton"_s)->isEnabled());
        test::Child<QCheckBox>(w, u"passwordProtectionBox"_s)->setChecked(true);
        EXPECT_TRUE(test::Child<QPushButton>(w, u"setPasswordButton"_s)->isEnabled());
        EXPECT_EQ(test::Child<QLabel>(w, u"passwordStatusLabel"_s)->text(), u"Password is not set"_s);
        // The protection box is on but no password has been given, so this click must end in the
        // one error that the prompt's record is compared with below.
        test::Child<QPushButton>(w, u"doneButton"_s)->click();
        EXPECT_TRUE(w->isVisible());
        // Queued before the button is clicked: the click runs the password window's own event loop
        // and returns only when that window has closed, so the status label can be read right
        // after it.
        test::OnNextModal<TPasswordDialog>([](TPasswordDialog* p) {
            QTest::keyClicks(test::Child<QLineEdit>(p, u"passwordEdit"_s), u"secret"_s);
            QTest::keyClicks(test::Child<QLineEdit>(p, u"confirmationEdit"_s), u"secret"_s);
            test::Child<QPushButton>(p, u"okButton"_s)->click();
        });
        test::Child<QPushButton>(w, u"setPasswordButton"_s)->click();
        EXPECT_EQ(test::Child<QLabel>(w, u"passwordStatusLabel"_s)->text(), u"Password is set"_s);

        tabWidget->setCurrentIndex(1);
        test::Child<QSpinBox>(w, u"logsPerJobSpin"_s)->setValue(-4); // no bounds
        // The blank line in the middle is kept as an entry of its own: the three lines become
        // "/a", an empty string and "%anypath%/cache".
        test::Child<QPlainTextEdit>(w, u"foldersView"_s)->setPlainText(u"/a\n\n%anypath%/cache"_s);
        test::Child<QPushButton>(w, u"doneButton"_s)->click(); // closes once the folders have been looked at
    });
    Action(u"optionsAction"_s)->trigger();
    ASSERT_TRUE(shown);
    // Exactly one message: the first OK was refused, and the second one, with a password set,
    // asked nothing.
    EXPECT_EQ(prompt.asked, QStringList{u"Error: Please specify a password for configuration protection."_s});
    EXPECT_EQ(test::Child<QTabWidget>(Window(), u"tabs"_s)->currentIndex(), 0);
    const TOptions& options = GlobalOptions();
    EXPECT_TRUE(options.General.ProtectConfigurationbyPassword);
    EXPECT_EQ(options.General.strProtectConfiguration_Password, u"secret"_s);
    EXPECT_EQ(options.Logging.MaxNumberOfLogsForEachJob, -4);
    EXPECT_EQ(options.ExcludedDirs, (QStringList{u"/a"_s, QString(), u"%anypath%/cache"_s}));
    // Reading the file back into fresh defaults shows that the command saved the values and did
    // not just change them in memory.
    TOptions loaded = DefaultOptions();
    ASSERT_TRUE(LoadOptions(loaded, OptionsFilePath(AppDir())));
    EXPECT_EQ(loaded.General.strProtectConfiguration_Password, u"secret"_s);
}

// The boxes that do nothing on Linux are not offered, and OK keeps their stored values as they are.
TEST_F(OptionsWindowTest, BoxesWithoutEffectHereAreHiddenAndKeepTheirValues) {
    // Both values are tried because a hidden box that wrote back a fixed state would still pass
    // with one of them.
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored);
        GlobalOptions().Processing.SkipLockedFiles = stored;
        GlobalOptions().Processing.PreventOtherAppsFromWritingDuringZipping = stored;
        bool shown = false;
        test::OnNextModal<TOptionsWindow>([&](TOptionsWindow* w) {
            shown = true;
            const auto offeredOnItsTab = [w](const QString& name) {
                const QCheckBox* box = test::Child<QCheckBox>(w, name);
                // Asked against the direct parent: a tab page that is not the current one is
                // hidden itself, so asking against the window would report its boxes as not
                // visible whatever their own state.
                return box->isVisibleTo(box->parentWidget());
            };
            EXPECT_FALSE(offeredOnItsTab(u"skipLockedFilesBox"_s));
            EXPECT_FALSE(offeredOnItsTab(u"preventWritingBox"_s));
            EXPECT_TRUE(offeredOnItsTab(u"skipHiddenFilesBox"_s));
            EXPECT_EQ(test::Child<QCheckBox>(w, u"skipHiddenFilesBox"_s)->text(),
                      u"Skip hidden files (names starting with a dot)"_s);
            test::Child<QPushButton>(w, u"doneButton"_s)->click();
        });
        Action(u"optionsAction"_s)->trigger();
        ASSERT_TRUE(shown);
        EXPECT_EQ(GlobalOptions().Processing.SkipLockedFiles, stored);
        EXPECT_EQ(GlobalOptions().Processing.PreventOtherAppsFromWritingDuringZipping, stored);
    }
}

// A refused OK keeps the window open; Cancel then leaves the options and the file alone.
TEST_F(OptionsWindowTest, CancelAfterARefusedOkChangesNothing) {
    bool shown = false;
    test::OnNextModal<TOptionsWindow>([&](TOptionsWindow* w) {
        shown = true;
        test::Child<QTabWidget>(w, u"tabs"_s)->setCurrentIndex(2);
        // The box is flipped from whatever it shows, so there is certainly an edit for Cancel to
        // throw away.
        test::Child<QCheckBox>(w, u"deleteCancelledBackupBox"_s)
            ->setChecked(!test::Child<QCheckBox>(w, u"deleteCancelledBackupBox"_s)->isChecked());
        // Giving the log folder the temp folder's path is what makes the coming OK fail.
        test::Child<QLineEdit>(w, u"logPathEdit"_s)
            ->setText(test::Child<QLineEdit>(w, u"tempPathEdit"_s)->text());
        test::Child<QPushButton>(w, u"doneButton"_s)->click();
        // The refusal is waited for, because the click may return before the paths have been
        // looked at.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !prompt.asked.isEmpty(); }));
        EXPECT_TRUE(w->isVisible());
        test::Child<QPushButton>(w, u"cancelButton"_s)->click();
    });
    Action(u"optionsAction"_s)->trigger();
    ASSERT_TRUE(shown);
    EXPECT_EQ(prompt.asked,
              QStringList{u"Error: Unable to set the same path for temporary files and log files."_s});
    // Still true although the box was flipped in the window: the edits stay in the controls until
    // an OK is accepted.
    EXPECT_TRUE(GlobalOptions().Processing.RemovePreviousBackupIfCancelled);
    EXPECT_EQ(GlobalOptions().Logging.PathForLogFiles, HomePath(u"logs"_s));
    // The home folder is new for the test, so a file found here could only come from a save that
    // should not have happened.
    EXPECT_FALSE(QFileInfo::exists(OptionsFilePath(AppDir())));
    EXPECT_EQ(test::Child<QTabWidget>(Window(), u"tabs"_s)->currentIndex(), 0);
}

// In each shipped language every caption of every tab gets the room it asks for.
TEST_F(OptionsWindowTest, NoCaptionIsCutOffInAnyLanguage) {
    QFile file(QStringLiteral(MORVANE_SOURCE_DIR "/data/transl.dt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    Catalogue().Table = ParseTranslationFile(file.readAll()).value();
    // Index and code are set together, and before the window is opened, so that it is built with
    // the captions of that language. The action is found by its object name, which does not depend
    // on the language.
    for (const auto& [index, code] : {std::pair{0, u"en"_s}, {1, u"de"_s}, {2, u"fr"_s}}) {
        Catalogue().CurrentLanguageIndex = index;
        Catalogue().CurrentLanguageCode = code;
        QStringList cut;
        test::OnNextModal<TOptionsWindow>([&](TOptionsWindow* w) {
            QTabWidget* tabs = test::Child<QTabWidget>(w, u"tabs"_s);
            for (int tab = 0; tab < tabs->count(); ++tab) {
                tabs->setCurrentIndex(tab);
                // A page gets its layout only once it is shown; without handling the pending
                // events the widths read below could be those from before the layout.
                QApplication::processEvents();
                for (QWidget* control : tabs->widget(tab)->findChildren<QWidget*>()) {
                    const bool captioned =
                        qobject_cast<QLabel*>(control) || qobject_cast<QAbstractButton*>(control);
                    // A control 80 pixels wide whose size hint asks for 95 is noted with its name
                    // and "80<95". Controls that are hidden on the current tab have no meaningful
                    // width and are passed over.
                    if (captioned && control->isVisible() && control->width() < control->sizeHint().width())
                        cut.append(control->objectName() + u' ' + QString::number(control->width()) + u'<' +
                                   QString::number(control->sizeHint().width()));
                }
            }
            test::Child<QPushButton>(w, u"cancelButton"_s)->click();
        });
        Action(u"optionsAction"_s)->trigger();
        // Checked after the window has closed, so one failure names the language and lists the cut
        // captions of the whole window together.
        EXPECT_TRUE(cut.isEmpty()) << code.toStdString() << ": " << cut.join(u", "_s).toStdString();
    }
    // The catalogue is shared by the whole process; an empty one gives the tests that follow their
    // untranslated texts again.
    Catalogue() = TTranslationCatalogue{};
}

} // namespace
} // namespace morvane
