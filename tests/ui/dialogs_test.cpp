/*
 * Operates the password, shutdown, restore and drive image windows through their real widgets and
 * checks what they return or trigger. A modal window blocks the call that opens it, so the
 * function that will operate it is handed to OnNextModal beforehand, while other windows are
 * clicked directly. Power control and message prompts are replaced by objects that record
 * requests. The translation catalogue and the closing flag in Program() are shared by the whole
 * process, so a test that changes them affects code beyond its own windows.
 */
#include "ui/enter_password.h"
#include "ui/restore/drive_image_guidance.h"
#include "ui/restore/restore_list.h"
#include "ui/shutdown_dialog.h"
#include "ui/ui_thread.h"

#include "fixtures/temp_home.h"
#include "i18n/catalogue_loader.h"
#include "platform/program_state.h"
#include "scripted_prompt.h"
#include "ui_test_support.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

// Counts requests to switch off or restart and reports success, so the callers go on as if it had
// happened while the computer keeps running.
class RecordingPower final : public IPowerControl {
public:
    void KeepAwake() override {}
    void AllowSleep() override {}
    bool SwitchOff() override {
        ++switchOffs;
        return true;
    }
    bool RestartIntoRecovery() override {
        ++restarts;
        return true;
    }
    int switchOffs = 0;
    int restarts = 0;
};

class DialogsTest : public testing::TempHomeTest {
protected:
    // The shipped catalogue with German selected.
    static void UseGerman() {
        QFile file(QStringLiteral(MORVANE_SOURCE_DIR "/data/transl.dt"));
        // In a helper ASSERT_TRUE leaves only the helper, so the calling test carries on after a
        // failure here.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        Catalogue().Table = ParseTranslationFile(file.readAll()).value();
        // The index and the code are separate fields and have to be set together for the same
        // language.
        Catalogue().CurrentLanguageIndex = 1;
        Catalogue().CurrentLanguageCode = u"de"_s;
    }
};

// The same window object is shown twice, so the text and the visible password from the first round
// must be gone in the second.
TEST_F(DialogsTest, EnterPasswordReturnsTheTypedTextAndOpensEmptyAndMasked) {
    TEnterPasswordDialog window;
    test::OnNextModal<TEnterPasswordDialog>([](TEnterPasswordDialog* w) {
        QTest::keyClicks(test::Child<QLineEdit>(w, u"passwordEdit"_s), u" secret "_s);
        test::Child<QCheckBox>(w, u"showPasswordBox"_s)->setChecked(true);
        EXPECT_EQ(test::Child<QLineEdit>(w, u"passwordEdit"_s)->echoMode(), QLineEdit::Normal);
        QTest::keyClick(test::Child<QLineEdit>(w, u"passwordEdit"_s), Qt::Key_Return); // Enter acts as OK
    });
    EXPECT_EQ(window.EnterPassword(), u" secret "_s) << "the caller trims";

    test::OnNextModal<TEnterPasswordDialog>([](TEnterPasswordDialog* w) {
        EXPECT_TRUE(test::Child<QLineEdit>(w, u"passwordEdit"_s)->text().isEmpty());
        EXPECT_FALSE(test::Child<QCheckBox>(w, u"showPasswordBox"_s)->isChecked());
        EXPECT_EQ(test::Child<QLineEdit>(w, u"passwordEdit"_s)->echoMode(), QLineEdit::Password);
        QTest::keyClicks(test::Child<QLineEdit>(w, u"passwordEdit"_s), u"typed"_s);
        // Text has been typed before the cancel, and the result still has to be nullopt instead of
        // that text.
        test::Child<QDialogButtonBox>(w, u"buttons"_s)->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(window.EnterPassword(), std::nullopt);
}

TEST_F(DialogsTest, EnterPasswordIsTranslatedWhenShown) {
    TEnterPasswordDialog window;
    // The language changes after the window was built, so German texts can appear only if they are
    // set again on showing.
    UseGerman();
    test::OnNextModal<TEnterPasswordDialog>([](TEnterPasswordDialog* w) {
        EXPECT_EQ(w->windowTitle(), u"Passwort eingeben");
        EXPECT_EQ(test::Child<QCheckBox>(w, u"showPasswordBox"_s)->text(), u"Passwort anzeigen");
        EXPECT_EQ(test::Child<QDialogButtonBox>(w, u"buttons"_s)->button(QDialogButtonBox::Cancel)->text(),
                  u"Abbrechen");
        test::Child<QDialogButtonBox>(w, u"buttons"_s)->button(QDialogButtonBox::Ok)->click();
    });
    // OK with an empty field is an answer, an empty string, and so differs from the nullopt of a
    // cancel.
    EXPECT_EQ(window.EnterPassword(), QString());
}

// One way of ending the countdown, applied to the open dialog, with the number of switch-offs and
// cancel calls that must follow.
struct ShutdownCase {
    const char* name;
    std::function<void(TShutdownDialog&)> act;
    int switchOffs;
    int cancels;
};

TEST_F(DialogsTest, ShutdownButtonsReachTheCountdown) {
    // Three of the four ways refuse the shutdown, and each must give exactly one cancel call and
    // no switch-off.
    const ShutdownCase cases[] = {
        {"Shutdown switches off at the next second",
         [](TShutdownDialog& d) { test::Child<QPushButton>(d, u"shutdownButton"_s)->click(); }, 1, 0},
        {"Cancel", [](TShutdownDialog& d) { test::Child<QPushButton>(d, u"cancelButton"_s)->click(); }, 0, 1},
        {"close box acts as Cancel", [](TShutdownDialog& d) { d.close(); }, 0, 1},
        {"Escape acts as Cancel", [](TShutdownDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 0, 1},
    };
    for (const ShutdownCase& c : cases) {
        RecordingPower power;
        TShutdownDialog dialog;
        int cancels = 0;
        TShutdownCountdown countdown(power, dialog, [&] { ++cancels; });
        // The countdown received the dialog when it was built, and now the dialog gets the
        // countdown. Both links must exist before Start so that the buttons have something to act
        // on.
        dialog.SetCountdown(&countdown);
        countdown.Start();
        ASSERT_TRUE(dialog.isVisible()) << c.name;
        EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(test::Child<QLabel>(dialog, u"messageLabel"_s)->text(),
                  TShutdownCountdown::MessageText(60));
        // The test calls the tick itself instead of waiting for a second, which takes the message
        // from 60 to 59.
        countdown.OnSecond();
        EXPECT_EQ(test::Child<QLabel>(dialog, u"messageLabel"_s)->text(),
                  TShutdownCountdown::MessageText(59));

        c.act(dialog);
        // A requested shutdown is due on this tick. After a cancel the same tick must change
        // nothing, which shows that the countdown has really ended.
        countdown.OnSecond();
        EXPECT_EQ(power.switchOffs, c.switchOffs) << c.name;
        EXPECT_EQ(cancels, c.cancels) << c.name;
        EXPECT_FALSE(dialog.isVisible()) << c.name;
        EXPECT_FALSE(countdown.IsTimerRunning()) << c.name;
        EXPECT_EQ(Program().ClosingRequested.load(), c.switchOffs == 1) << c.name;
        // Program() outlives the loop, so the flag set by the shutdown case would make the check
        // fail in the next one.
        Program().ClosingRequested = false;
    }
}

TEST_F(DialogsTest, ShutdownDialogIsTranslated) {
    UseGerman();
    RecordingPower power;
    TShutdownDialog dialog;
    TShutdownCountdown countdown(power, dialog, [] {});
    dialog.SetCountdown(&countdown);
    countdown.Start();
    EXPECT_EQ(dialog.windowTitle(), u"Warnung!");
    EXPECT_EQ(test::Child<QPushButton>(dialog, u"shutdownButton"_s)->text(), u"Herunterfahren");
    EXPECT_TRUE(test::Child<QLabel>(dialog, u"messageLabel"_s)->text().contains(u"60 Sekunden"));
    // Start has set the countdown going, and the cancel ends it before the objects are destroyed.
    test::Child<QPushButton>(dialog, u"cancelButton"_s)->click();
}

// Follows one chooser through loading, a choice, a cancel and a choice made straight from the
// loading state. Since the window is reused, each stage also checks that nothing of the previous
// one remains.
TEST_F(DialogsTest, RestoreChooserLoadsWithoutBlockingThenChooses) {
    TRestoreListWindow chooser;
    test::ScriptedPrompt prompt;
    TWidgetRestoreDialogs dialogs(chooser, prompt);

    dialogs.ShowRestorePointsLoading(); // returns at once
    EXPECT_TRUE(chooser.isVisible());
    EXPECT_TRUE(chooser.IsLoading());
    EXPECT_EQ(chooser.windowTitle(), u"Restore");
    EXPECT_EQ(test::Child<QLabel>(chooser, u"loadingLabel"_s)->text(), u"Loading the list of backups...");
    // The wait cursor is an override for the whole application, so closing the chooser must remove
    // it again. The null check stops the test before the shape is read through the pointer.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    dialogs.CloseRestorePoints();
    EXPECT_FALSE(chooser.isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    test::OnNextModal<TRestoreListWindow>([](TRestoreListWindow* w) {
        EXPECT_FALSE(w->IsLoading());
        EXPECT_EQ(test::Child<QLabel>(w, u"promptLabel"_s)->text(), u"Please choose a restore point:");
        EXPECT_FALSE(test::DialogButton(w, QDialogButtonBox::Ok)->isEnabled()) << "nothing selected yet";
        test::Child<QListWidget>(w, u"restorePointsList"_s)->setCurrentRow(1);
        EXPECT_TRUE(test::DialogButton(w, QDialogButtonBox::Ok)->isEnabled());
        // clearSelection leaves row 1 as the current row, so OK has to follow the selection and
        // not the current row. Setting the row again selects it once more.
        test::Child<QListWidget>(w, u"restorePointsList"_s)->clearSelection();
        EXPECT_FALSE(test::DialogButton(w, QDialogButtonBox::Ok)->isEnabled());
        test::Child<QListWidget>(w, u"restorePointsList"_s)->setCurrentRow(1);
        test::DialogButton(w, QDialogButtonBox::Ok)->click();
    });
    // The answer is the row counted from zero, so 1 stands for the second restore point.
    EXPECT_EQ(
        dialogs.ChooseRestorePoint({u"2024-03-05 14:30:00 (Full)"_s, u"2024-03-06 14:30:00 (Incremental)"_s}),
        1);

    test::OnNextModal<TRestoreListWindow>([](TRestoreListWindow* w) {
        EXPECT_EQ(test::Child<QListWidget>(w, u"restorePointsList"_s)->count(), 1)
            << "the list is replaced, not added to";
        // A row is selected when Cancel is clicked, and the result must still be nullopt.
        test::Child<QListWidget>(w, u"restorePointsList"_s)->setCurrentRow(0);
        test::DialogButton(w, QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(dialogs.ChooseRestorePoint({u"only"_s}), std::nullopt);

    // The chooser shown while loading is still made modal for the choice, with the keyboard on the list:
    // Space chooses the first point.
    dialogs.ShowRestorePointsLoading();
    test::OnNextModal<TRestoreListWindow>([](TRestoreListWindow* w) {
        EXPECT_TRUE(w->isModal() || w->windowModality() != Qt::NonModal);
        EXPECT_EQ(w->focusWidget(), test::Child<QListWidget>(w, u"restorePointsList"_s));
        EXPECT_FALSE(test::DialogButton(w, QDialogButtonBox::Ok)->isEnabled());
        // Space selects the current item. The first row must therefore be current already, though
        // not selected, as OK is still disabled just before.
        QTest::keyClick(test::Child<QListWidget>(w, u"restorePointsList"_s), Qt::Key_Space);
        EXPECT_TRUE(test::DialogButton(w, QDialogButtonBox::Ok)->isEnabled());
        test::DialogButton(w, QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(dialogs.ChooseRestorePoint({u"a"_s}), 0);
    // CloseRestorePoints is not called in this round, so the choice itself has to end the loading
    // state and its cursor.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(DialogsTest, RestoreChooserCancelledWhileLoadingEndsTheChoice) {
    TRestoreListWindow chooser;
    test::ScriptedPrompt prompt;
    TWidgetRestoreDialogs dialogs(chooser, prompt);
    dialogs.ShowRestorePointsLoading();
    // Enter has nothing to choose while the list loads, whichever button has the keyboard.
    for (QWidget* target : {static_cast<QWidget*>(&chooser),
                            static_cast<QWidget*>(test::DialogButton(chooser, QDialogButtonBox::Cancel))})
        QTest::keyClick(target, Qt::Key_Return);
    EXPECT_TRUE(chooser.isVisible());
    // This cancel comes before there is anything to choose. It has to be remembered until
    // ChooseRestorePoint is called, which then returns nullopt without opening the window.
    test::DialogButton(chooser, QDialogButtonBox::Cancel)->click();
    EXPECT_FALSE(chooser.isVisible());
    // Closes the chooser should it be shown again, so the test ends either way.
    bool shownAgain = false;
    QTimer closer;
    // The timer can fire only while events are processed, as in the loop of a chooser that has
    // opened again. It then notes the fact and rejects the window, which lets the blocked call
    // return.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* w = qobject_cast<TRestoreListWindow*>(QApplication::activeModalWidget())) {
            shownAgain = true;
            w->reject();
        }
    });
    closer.start(50);
    EXPECT_EQ(dialogs.ChooseRestorePoint({u"a"_s}), std::nullopt);
    // Left running, the timer would also reject the chooser that is opened on purpose further
    // down.
    closer.stop();
    EXPECT_FALSE(shownAgain) << "the cancel was forgotten";
    EXPECT_FALSE(chooser.isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The next restore asks again.
    dialogs.ShowRestorePointsLoading();
    // Loading again must clear the remembered cancel, otherwise this choice would end at once as
    // well.
    test::OnNextModal<TRestoreListWindow>([](TRestoreListWindow* w) {
        test::Child<QListWidget>(w, u"restorePointsList"_s)->setCurrentRow(0);
        test::DialogButton(w, QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(dialogs.ChooseRestorePoint({u"a"_s}), 0);
}

TEST_F(DialogsTest, RestoreWindowsAnswerARestoreOnAWorker) {
    TRestoreListWindow chooser;
    test::ScriptedPrompt prompt;
    TWidgetRestoreDialogs dialogs(chooser, prompt);
    bool loadingShown = false;
    std::optional<int> chosen;
    bool finished = false;
    // The worker plays the part of a running restore. Its calls have to be carried out on the UI
    // thread, and ChooseRestorePoint returns only once there is an answer, so the test's own
    // thread must keep processing events meanwhile.
    std::thread worker([&] {
        dialogs.ShowRestorePointsLoading();
        // Widgets may be used only on the UI thread, so even these two queries are sent there.
        loadingShown = RunOnUiThread([&] { return chooser.isVisible() && chooser.IsLoading(); });
        dialogs.CloseRestorePoints();
        chosen = dialogs.ChooseRestorePoint({u"a"_s, u"b"_s});
        dialogs.ShowErrorMessage(u"e"_s);
        finished = true;
    });
    // The chooser's own loop runs inside the wait below, so a polling timer answers it.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // The cast gives null until the chooser is the active modal window, so earlier ticks do
        // nothing.
        if (auto* w = qobject_cast<TRestoreListWindow*>(QApplication::activeModalWidget())) {
            test::Child<QListWidget>(w, u"restorePointsList"_s)->setCurrentRow(1);
            test::DialogButton(w, QDialogButtonBox::Ok)->click();
        }
    });
    answer.start(10);
    // qWaitFor processes events while it waits, which a plain join would not do: the worker would
    // then wait for the UI thread and the UI thread for the worker.
    const bool done = QTest::qWaitFor([&] { return finished; }, 30000);
    // The join comes before the assertion because ASSERT_TRUE may leave the test, and destroying a
    // thread that is still joinable ends the program.
    worker.join();
    ASSERT_TRUE(done);
    EXPECT_TRUE(loadingShown);
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(prompt.asked, QStringList{u"Error: e"_s});
}

TEST_F(DialogsTest, RestoreDialogsAskThroughThePrompt) {
    TRestoreListWindow chooser;
    test::ScriptedPrompt prompt;
    TWidgetRestoreDialogs dialogs(chooser, prompt);
    // Answers are queued in the order in which the questions come: a folder for the first, then a
    // cancel for each of the next two.
    prompt.Push(HomePath(u"out"_s));
    prompt.Cancel();
    prompt.Cancel();
    EXPECT_EQ(dialogs.ChooseOutputDirectory(u"Choose an output directory"_s), HomePath(u"out"_s));
    EXPECT_EQ(dialogs.ChooseOutputDirectory(u"Choose an output directory"_s), std::nullopt);
    // A cancelled password comes back as an empty string, whereas a cancelled folder choice gives
    // nullopt.
    EXPECT_EQ(dialogs.AskPassword(u"Enter the Password"_s, u"Password:"_s), QString());
    dialogs.ShowErrorMessage(u"Unable to connect to the backup storage."_s);
    EXPECT_EQ(prompt.asked.last(), u"Error: Unable to connect to the backup storage.");
}

TEST_F(DialogsTest, DriveImageGuidanceRestartsOnlyWhenAsked) {
    RecordingPower power;
    test::ScriptedPrompt prompt;
    int mainWindowCloses = 0;
    // The callback stands for closing the main window, and here it only counts.
    TDriveImageRestoreWindow window(power, prompt, [&] { ++mainWindowCloses; });

    window.ShowRestoreGuidance();
    EXPECT_TRUE(window.isVisible());
    // The guidance is not modal, so ShowRestoreGuidance returns and the test can click the buttons
    // directly.
    EXPECT_FALSE(window.isModal());
    EXPECT_EQ(window.windowTitle(), u"Restore Drive Image");
    test::Child<QPushButton>(window, u"cancelButton"_s)->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(power.restarts, 0);
    EXPECT_EQ(mainWindowCloses, 0);
    EXPECT_FALSE(Program().ClosingRequested.load());

    // The same window is shown again after the cancel. Restart must then do everything that Cancel
    // left undone: ask for the restart, close the main window, and set the closing flag.
    window.ShowRestoreGuidance();
    test::Child<QPushButton>(window, u"restartButton"_s)->click();
    EXPECT_EQ(power.restarts, 1);
    EXPECT_EQ(mainWindowCloses, 1);
    EXPECT_TRUE(Program().ClosingRequested.load());
    EXPECT_FALSE(window.isVisible());

    window.ShowErrorMessage(u"x"_s);
    EXPECT_EQ(prompt.asked, QStringList{u"Error: x"_s});
}

TEST_F(DialogsTest, DriveImageGuidanceIsTranslatedEachTimeItShows) {
    RecordingPower power;
    test::ScriptedPrompt prompt;
    TDriveImageRestoreWindow window(power, prompt, [] {});
    // The window was built before the switch to German, so its texts must be set anew when it is
    // shown.
    UseGerman();
    window.ShowRestoreGuidance();
    EXPECT_EQ(window.windowTitle(), u"Laufwerksabbild wiederherstellen");
    EXPECT_EQ(test::Child<QPushButton>(window, u"restartButton"_s)->text(),
              u"Computer neu starten und fortfahren...");
    const QList<QLabel*> labels = window.findChildren<QLabel*>();
    // The diagram's label is found by its text among all labels of the window, and one match is
    // enough.
    const bool diagramTranslated = std::any_of(labels.begin(), labels.end(),
                                               [](QLabel* l) { return l->text() == u"Problembehandlung"; });
    EXPECT_TRUE(diagramTranslated);
    test::Child<QPushButton>(window, u"cancelButton"_s)->click();
}

} // namespace
} // namespace morvane
