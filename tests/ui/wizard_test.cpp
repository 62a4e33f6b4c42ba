/*
 * Walks through the job wizards, their password, time and new-job dialogs, and two of their parts
 * on their own, as a user would with mouse or keyboard. A test fills a wizard model, queues its
 * steps with OnNextModal and calls Run or the dialog's own call, which blocks until the steps
 * close the window. Then it compares the model with what was entered. Folders and volumes are
 * looked at on a worker, so the steps wait for a button or page to change before they go on.
 */
#include "ui/wizard/job_wizards.h"
#include "ui/wizard/wizard_parts.h"

#include "control/source_tree_model.h"
#include "fixtures/temp_home.h"
#include "platform/paths.h"
#include "scripted_prompt.h"
#include "ui_test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

// The row of buttons, the page stack and the heading both wizards share, and the files wizard's source
// tree, found by their object names.
QPushButton* Next(QWidget* w) {
    return test::Child<QPushButton>(w, u"nextButton"_s);
}
QPushButton* Back(QWidget* w) {
    return test::Child<QPushButton>(w, u"backButton"_s);
}
// A tool button, unlike its neighbours, because it also carries the menu with Save && Run.
QToolButton* Save(QWidget* w) {
    return test::Child<QToolButton>(w, u"saveButton"_s);
}
QPushButton* Cancel(QWidget* w) {
    return test::Child<QPushButton>(w, u"cancelButton"_s);
}
QStackedWidget* Pages(QWidget* w) {
    return test::Child<QStackedWidget>(w, u"pages"_s);
}
QLabel* Heading(QWidget* w) {
    return test::Child<QLabel>(w, u"headingLabel"_s);
}
// This is the model behind the tree view, which is a child object of the window too. Tests check
// and read sources through it by path, without looking for rows on the screen.
TSourceTreeModel* Tree(QWidget* w) {
    return test::Child<TSourceTreeModel>(w, u"sourceTree"_s);
}

class WizardWindowsTest : public testing::TempHomeTest {
protected:
    // Makes one source folder, "photos", and an empty destination. Both must really exist, because
    // the wizards look at the disk before they move on.
    void SetUp() override {
        TempHomeTest::SetUp();
        source = HomePath(u"src"_s);
        target = HomePath(u"dst"_s);
        QDir().mkpath(JoinPath(source, u"photos"_s));
        QDir().mkpath(target);
    }
    QString source;
    QString target;
    test::ScriptedPrompt prompt;
};

// A user clicks through the files-and-folders wizard: each button reaches the wizard's model.
TEST_F(WizardWindowsTest, FilesWizardButtonsReachTheModel) {
    TFilesWizardWindow window(prompt);
    TFilesWizard wizard;
    // Set at the very end of the steps: an ASSERT in a lambda only leaves the lambda, so this flag
    // is what shows that the walk was completed.
    bool walked = false;
    test::OnNextModal<TFilesWizardWindow>([&](TFilesWizardWindow* w) {
        EXPECT_EQ(w->windowTitle(), u"New Job - Docs"_s);
        EXPECT_EQ(Heading(w)->text(), u"What do you want to backup?"_s);
        EXPECT_FALSE(Back(w)->isEnabled());
        EXPECT_FALSE(Save(w)->isEnabled());
        EXPECT_FALSE(test::Child<QLineEdit>(w, u"extensionsEdit"_s)->isEnabled());
        // Nothing is checked yet, so the page refuses at once, without a worker, and stays at
        // index 0.
        Next(w)->click();
        EXPECT_EQ(prompt.asked, QStringList{u"Message: Please add one or more sources to the list"_s});
        EXPECT_EQ(Pages(w)->currentIndex(), 0);

        Tree(w)->SetChecked(JoinPath(source, u"photos"_s), true);
        EXPECT_TRUE(test::Child<QLabel>(w, u"viewAsListLabel"_s)->text().contains(u"View as list (1)"_s));
        Next(w)->click();
        EXPECT_EQ(Pages(w)->currentIndex(), 1);
        EXPECT_EQ(Heading(w)->text(), u"Where to store your backup?"_s);
        EXPECT_TRUE(Back(w)->isEnabled());
        EXPECT_TRUE(test::Child<QLineEdit>(w, u"externalPathEdit"_s)->isEnabled());
        EXPECT_FALSE(test::Child<TNetworkBox>(w, u"networkBox"_s)->isEnabled());
        // Of the two destinations only the chosen one can be edited; switching there and back
        // checks both directions and leaves the external disk chosen for the next steps.
        test::Child<QRadioButton>(w, u"networkButton"_s)->setChecked(true);
        EXPECT_FALSE(test::Child<QLineEdit>(w, u"externalPathEdit"_s)->isEnabled());
        EXPECT_TRUE(test::Child<TNetworkBox>(w, u"networkBox"_s)->isEnabled());
        test::Child<QRadioButton>(w, u"externalDiskButton"_s)->setChecked(true);
        test::Child<QLineEdit>(w, u"externalPathEdit"_s)->setText(HomePath(u"nowhere"_s));
        Next(w)->click();
        // The folder is looked at on a worker; the buttons wait for the answer.
        EXPECT_FALSE(Next(w)->isEnabled());
        EXPECT_FALSE(Back(w)->isEnabled());
        // Next comes back when the worker has answered. The page index is still 1 then, because
        // the folder does not exist.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Next(w)->isEnabled(); }));
        EXPECT_EQ(Pages(w)->currentIndex(), 1);
        EXPECT_EQ(prompt.asked.last(), u"Message: Please choose existing folder"_s);
        test::Child<QLineEdit>(w, u"externalPathEdit"_s)->setText(target);
        Next(w)->click();
        // This time the page change itself is waited for, as the existing folder lets the wizard
        // move on after the worker's answer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Pages(w)->currentIndex() == 2; }));
        // Mirror: neither number applies.
        EXPECT_FALSE(test::Child<QSpinBox>(w, u"fullEverySpin"_s)->isEnabled());
        EXPECT_FALSE(test::Child<QSpinBox>(w, u"keepSpin"_s)->isEnabled());
        // An incremental job needs the number of copies between full backups, so its field opens
        // up; the 3 entered there must arrive in FullBackupEveryCopies.
        test::Child<QRadioButton>(w, u"incrementalButton"_s)->setChecked(true);
        EXPECT_TRUE(test::Child<QSpinBox>(w, u"fullEverySpin"_s)->isEnabled());
        test::Child<QSpinBox>(w, u"fullEverySpin"_s)->setValue(3);
        // This page needs nothing from the disk, so the next one is there as soon as the click
        // returns.
        Next(w)->click();
        EXPECT_EQ(Pages(w)->currentIndex(), 3);
        // The last page turns the buttons round: there is no page to go to, and the job can now be
        // saved.
        EXPECT_FALSE(Next(w)->isEnabled());
        EXPECT_TRUE(Save(w)->isEnabled());
        EXPECT_FALSE(test::Child<QListWidget>(w, u"timetableList"_s)->isEnabled());
        test::Child<QCheckBox>(w, u"daysOfWeekBox"_s)->click();
        EXPECT_TRUE(test::Child<QListWidget>(w, u"timetableList"_s)->isEnabled());
        // The second click takes the schedule off again, so the job is saved without days or times
        // to check.
        test::Child<QCheckBox>(w, u"daysOfWeekBox"_s)->click();
        walked = true;
        // Triggering the action saves and closes the window without the menu being opened; the way
        // through the menu has a test of its own below.
        test::Child<QAction>(w, u"saveAndRunAction"_s)->trigger();
    });
    // Returns only when the window has closed, and the model then holds the values of the
    // controls.
    window.Run(wizard, u"New Job - Docs"_s);
    ASSERT_TRUE(walked);
    EXPECT_EQ(wizard.ResultCode(), wrSaveAndRun);
    EXPECT_EQ(wizard.Sources, QStringList{JoinPath(source, u"photos/*"_s)});
    EXPECT_EQ(wizard.Destination.LocalPath, target);
    EXPECT_EQ(wizard.BackupType, btInc);
    EXPECT_EQ(wizard.FullBackupEveryCopies, 3);
}

// Keyboard only: Enter on a source toggles it as Space does, and Enter in the destination path moves
// on rather than opening the folder chooser beside it.
TEST_F(WizardWindowsTest, FilesWizardEnterTogglesASourceAndMovesOnFromThePath) {
    TFilesWizardWindow window(prompt);
    TFilesWizard wizard;
    bool walked = false;
    test::OnNextModal<TFilesWizardWindow>([&](TFilesWizardWindow* w) {
        const QString photos = JoinPath(source, u"photos"_s);
        QModelIndex item;
        // The tree fills in after the window is shown, so the folder's index is asked for until it
        // is valid.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (item = Tree(w)->IndexOf(photos)).isValid(); }));
        test::Child<QTreeView>(w, u"sourcesView"_s)->setCurrentIndex(item);
        // Without the focus and a current item the key would not reach the folder.
        test::Child<QTreeView>(w, u"sourcesView"_s)->setFocus();
        QTest::keyClick(test::Child<QTreeView>(w, u"sourcesView"_s), Qt::Key_Return);
        EXPECT_EQ(Tree(w)->Selection(), QStringList{JoinPath(source, u"photos/*"_s)});
        // Still on the first page: the key was used by the tree and did not press Next as well.
        EXPECT_EQ(Pages(w)->currentIndex(), 0);
        // Key_Enter is the one on the number pad; it must work like Return, here taking the check
        // off again.
        QTest::keyClick(test::Child<QTreeView>(w, u"sourcesView"_s), Qt::Key_Enter);
        EXPECT_TRUE(Tree(w)->Selection().isEmpty());
        // Checked once more, because Next refuses an empty selection.
        QTest::keyClick(test::Child<QTreeView>(w, u"sourcesView"_s), Qt::Key_Return);

        Next(w)->click();
        ASSERT_EQ(Pages(w)->currentIndex(), 1);
        test::Child<QLineEdit>(w, u"externalPathEdit"_s)->setText(target);
        test::Child<QLineEdit>(w, u"externalPathEdit"_s)->setFocus();
        QTest::keyClick(test::Child<QLineEdit>(w, u"externalPathEdit"_s), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Pages(w)->currentIndex() == 2; }));
        // No message came up on the way, so the Enter in the path field was taken as a plain Next
        // with a valid folder.
        EXPECT_TRUE(prompt.asked.isEmpty()) << prompt.asked.join(u'\n').toStdString();
        walked = true;
        Cancel(w)->click();
    });
    window.Run(wizard, u"New Job - Docs"_s);
    EXPECT_TRUE(walked);
}

// Keyboard only: on the last page Save has the keyboard, and Down opens its menu for Save && Run.
TEST_F(WizardWindowsTest, SaveAndRunIsReachedWithTheKeyboard) {
    TFilesWizardWindow window(prompt);
    TFilesWizard wizard;
    // Sources and destination are filled in beforehand, so pressing Next is enough to pass the
    // pages.
    wizard.Sources = {JoinPath(source, u"photos/*"_s)};
    wizard.Destination.LocalPath = target;
    bool menuOpened = false;
    test::OnNextModal<TFilesWizardWindow>([&](TFilesWizardWindow* w) {
        // Next waits for the sources and the destination folder to be looked at on a worker.
        for (int page = 0; page < 3 && QTest::qWaitFor([&] { return Next(w)->isEnabled(); }); ++page) {
            Next(w)->click();
            if (!QTest::qWaitFor([&] { return Pages(w)->currentIndex() == page + 1; }))
                break; // the check below says which page was reached
        }
        // Closes the window on failure, since Run would otherwise wait for ever; the prompt's
        // messages usually tell which page refused.
        if (Pages(w)->currentIndex() != 3 || !Save(w)->isEnabled()) {
            ADD_FAILURE() << "the last page was not reached: " << prompt.asked.join(u'\n').toStdString();
            Cancel(w)->click();
            return;
        }
        Save(w)->setFocus();
        // The menu runs its own loop: it is answered from within it.
        QTimer::singleShot(0, w, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            menuOpened = true;
            // Goes down until Save && Run is highlighted, wherever the highlight starts. The limit
            // of three steps ends the loop if the action is never reached.
            for (int step = 0;
                 step < 3 && menu->activeAction() != test::Child<QAction>(w, u"saveAndRunAction"_s); ++step)
                QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        // Opens the menu and comes back only after the queued steps have closed it, so menuOpened
        // is settled on the next line.
        QTest::keyClick(Save(w), Qt::Key_Down);
        // Without a menu nothing has closed the wizard, so it is cancelled here to let Run return
        // and the checks report the failure.
        if (!menuOpened)
            Cancel(w)->click();
    });
    window.Run(wizard, u"New Job - Docs"_s);
    EXPECT_TRUE(menuOpened);
    EXPECT_EQ(wizard.ResultCode(), wrSaveAndRun);
}

// Opening a job: the sources that went away are found on a worker and no longer checked.
TEST_F(WizardWindowsTest, FilesWizardDropsSourcesThatAreGone) {
    TFilesWizardWindow window(prompt);
    TJob_FilesAndFolders job(u"Docs"_s);
    const QString kept = JoinPath(source, u"photos/*"_s);
    // Only "photos" was created in SetUp; "gone" has no folder on the disk.
    job.Specific.Sources.List = {kept, JoinPath(source, u"gone/*"_s)};
    TFilesWizard wizard;
    wizard.JobToControls(job);
    bool shown = false;
    test::OnNextModal<TFilesWizardWindow>([&](TFilesWizardWindow* w) {
        shown = true;
        // Next is enabled once the worker has looked at the sources, so the selection read after
        // it is the final one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Next(w)->isEnabled(); }));
        EXPECT_EQ(Tree(w)->Selection(), QStringList{kept});
        EXPECT_TRUE(test::Child<QLabel>(w, u"viewAsListLabel"_s)->text().contains(u"View as list (1)"_s));
        Cancel(w)->click();
    });
    window.Run(wizard, u"Settings - Docs"_s);
    ASSERT_TRUE(shown);
    // The missing source is gone from the wizard as well as from the tree, even though the window
    // was cancelled.
    EXPECT_EQ(wizard.Sources, QStringList{kept});
}

// The volumes are read on a worker; the stored choices stand until they are shown.
TEST_F(WizardWindowsTest, DriveImageWizardListsTheVolumesOnceRead) {
    TImageWizardWindow window(prompt);
    TImageWizard wizard;
    // Neither path is a volume of this machine, so the list cannot show them and any loss of the
    // stored choice would be seen.
    wizard.CheckedDrives = {u"/not-connected"_s};
    wizard.DestinationDrive = u"/also-not-connected"_s;
    bool shown = false;
    test::OnNextModal<TImageWizardWindow>([&](TImageWizardWindow* w) {
        shown = true;
        ASSERT_TRUE(QTest::qWaitFor([&] { return Next(w)->isEnabled(); }));
        QStringList listed;
        for (int i = 0; i < test::Child<QListWidget>(w, u"drivesList"_s)->count(); ++i)
            listed.append(
                test::Child<QListWidget>(w, u"drivesList"_s)->item(i)->data(Qt::UserRole).toString());
        QStringList expected;
        // The expected list is read from the machine itself, so the test holds whatever volumes it
        // has, and the order must match too.
        for (const TVolumeEntry& volume : MachineVolumes())
            expected.append(volume.RootPath);
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(test::Child<QComboBox>(w, u"diskBox"_s)->count(), expected.size());
        Cancel(w)->click();
    });
    window.Run(wizard, u"Properties - System"_s);
    ASSERT_TRUE(shown);
    // The stored drive is kept although no row in the list stands for it.
    EXPECT_EQ(wizard.CheckedDrives, QStringList{u"/not-connected"_s});
}

// The page is used on its own, without a wizard: Load fills its controls, Store reads them back.
// The same time is added twice; the first 12:00 goes between 08:00 and 18:00, the second is
// refused with the message and leaves the table at three entries.
TEST_F(WizardWindowsTest, AddTimeWindowFillsTheTimetableInOrder) {
    TSchedulePage page(prompt);
    TScheduleFields fields;
    fields.SetDaysOfWeekChecked(true);
    fields.TimeTable = {u"08:00:00"_s, u"18:00:00"_s};
    page.Load(fields);
    for (int i = 0; i < 2; ++i) {
        // Queued anew in each round, as one call answers just one window.
        test::OnNextModal<TAddTimeDialog>([](TAddTimeDialog* w) {
            test::Child<QTimeEdit>(w, u"timeEdit"_s)->setTime(QTime(12, 0));
            w->accept();
        });
        test::Child<QToolButton>(page, u"addTimeButton"_s)->click();
    }
    TScheduleFields stored;
    page.Store(stored);
    EXPECT_EQ(stored.TimeTable, (QStringList{u"08:00:00"_s, u"12:00:00"_s, u"18:00:00"_s}));
    EXPECT_EQ(prompt.asked, QStringList{u"Message: Record already exists"_s});
}

TEST_F(WizardWindowsTest, DriveImageWizardCancelLeavesNoResult) {
    TImageWizardWindow window(prompt);
    TImageWizard wizard;
    bool shown = false;
    test::OnNextModal<TImageWizardWindow>([&](TImageWizardWindow* w) {
        shown = true;
        EXPECT_EQ(Pages(w)->count(), 3);
        EXPECT_FALSE(test::Child<QLineEdit>(w, u"versionsEdit"_s)->isEnabled());
        test::Child<QCheckBox>(w, u"keepVersionsBox"_s)->setChecked(true);
        EXPECT_TRUE(test::Child<QLineEdit>(w, u"versionsEdit"_s)->isEnabled());
        EXPECT_TRUE(QTest::qWaitFor([&] { return Next(w)->isEnabled(); })); // volumes read
        // Refused with the message checked at the end, so the wizard stays on its first page.
        Next(w)->click();                                                   // no drive checked
        EXPECT_EQ(Pages(w)->currentIndex(), 0);
        Cancel(w)->click();
    });
    window.Run(wizard, u"New Job - System"_s);
    ASSERT_TRUE(shown);
    // Cancel shows in the result code only. The box ticked above still reaches the model, so a
    // caller has to look at the code before using the fields.
    EXPECT_EQ(wizard.ResultCode(), wrDiscard);
    EXPECT_TRUE(wizard.KeepVersions);
    EXPECT_EQ(prompt.asked, QStringList{u"Message: Please add one or more sources to the list"_s});
}

// One dialog object is used twice to show that nothing is carried over: the fields open empty the
// second time, in spite of the texts typed before and the password already set. ChangePassword
// writes to its argument only when the two entries match and are confirmed.
TEST_F(WizardWindowsTest, PasswordDialogChangesThePasswordOnlyWhenConfirmed) {
    TPasswordDialog dialog(prompt);
    QString password = u"old"_s;
    // A mismatch keeps the dialog open; Cancel then leaves the password as it was.
    test::OnNextModal<TPasswordDialog>([](TPasswordDialog* w) {
        EXPECT_TRUE(test::Child<QLineEdit>(w, u"passwordEdit"_s)->text().isEmpty());
        EXPECT_EQ(test::Child<QLineEdit>(w, u"passwordEdit"_s)->echoMode(), QLineEdit::Password);
        QTest::keyClicks(test::Child<QLineEdit>(w, u"passwordEdit"_s), u"one"_s);
        QTest::keyClicks(test::Child<QLineEdit>(w, u"confirmationEdit"_s), u"two"_s);
        test::Child<QPushButton>(w, u"okButton"_s)->click();
        EXPECT_TRUE(w->isVisible());
        w->reject();
    });
    dialog.ChangePassword(password);
    EXPECT_EQ(password, u"old"_s);
    EXPECT_EQ(prompt.asked, QStringList{u"Error: Passwords do not match."_s});

    test::OnNextModal<TPasswordDialog>([](TPasswordDialog* w) {
        EXPECT_TRUE(test::Child<QLineEdit>(w, u"passwordEdit"_s)->text().isEmpty());
        // The spaces are trimmed before the entries are compared, so " new " matches "new" and the
        // password becomes "new".
        QTest::keyClicks(test::Child<QLineEdit>(w, u"passwordEdit"_s), u" new "_s);
        QTest::keyClicks(test::Child<QLineEdit>(w, u"confirmationEdit"_s), u"new"_s);
        // Return in the confirmation field does the work of the OK button.
        QTest::keyClick(test::Child<QLineEdit>(w, u"confirmationEdit"_s), Qt::Key_Return);
    });
    dialog.ChangePassword(password);
    EXPECT_EQ(password, u"new"_s);
}

// The network box's own button opens the two-field window, and the confirmed text becomes the password.
TEST_F(WizardWindowsTest, NetworkBoxSetsThePasswordThroughItsWindow) {
    TNetworkBox box(prompt);
    TDestinationFields fields;
    fields.NetworkPassword = u"old"_s;
    // The old password goes in first, so the final check shows that it was replaced and not merely
    // filled in.
    box.Load(fields);
    test::OnNextModal<TPasswordDialog>([](TPasswordDialog* w) {
        QTest::keyClicks(test::Child<QLineEdit>(w, u"passwordEdit"_s), u"Secret"_s);
        QTest::keyClicks(test::Child<QLineEdit>(w, u"confirmationEdit"_s), u"Secret"_s);
        test::Child<QPushButton>(w, u"okButton"_s)->click();
    });
    test::Child<QPushButton>(box, u"setPasswordButton"_s)->click();
    TDestinationFields stored;
    box.Store(stored);
    EXPECT_EQ(stored.NetworkPassword, u"Secret"_s);
    // The label is compared with the text the fields themselves give, so the test does not depend
    // on its wording.
    EXPECT_EQ(test::Child<QLabel>(box, u"passwordStatusLabel"_s)->text(), stored.PasswordStatusText());
}

// Enter on a name the check refuses shows why and leaves the dialog open with the name as typed.
TEST_F(WizardWindowsTest, NewJobDialogKeepsARefusedNameWithTheReason) {
    TNewJobDialog dialog;
    QStringList shown;
    test::OnNextModal<TNewJobDialog>([&shown](TNewJobDialog* w) {
        // Queued from within the dialog's steps, before the key that brings up the message. The
        // waiting passes over the name dialog, which is not a QMessageBox, until the box is on
        // top.
        test::OnNextModal<QMessageBox>([&shown](QMessageBox* box) {
            shown << box->text();
            box->button(QMessageBox::Ok)->click();
        });
        // The name is still empty, so the check gives its reason. The key press returns after the
        // message has been closed, and the dialog must still be there.
        QTest::keyClick(test::Child<QLineEdit>(w, u"nameEdit"_s), Qt::Key_Return);
        EXPECT_TRUE(w->isVisible());
        QTest::keyClicks(test::Child<QLineEdit>(w, u"nameEdit"_s), u"Docs"_s);
        QTest::keyClick(test::Child<QLineEdit>(w, u"nameEdit"_s), Qt::Key_Return);
    });
    // The check returns the reason for a refusal, and an empty string lets the name through:
    // nothing typed gives "Name it.", while "Docs" is accepted.
    const auto choice =
        dialog.Ask([](const QString& typed) { return typed.isEmpty() ? u"Name it."_s : QString(); });
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->Name, u"Docs"_s);
    EXPECT_EQ(shown, QStringList{u"Name it."_s});
}

TEST_F(WizardWindowsTest, NewJobDialogOpensEmptyWithFilesChosen) {
    TNewJobDialog dialog;
    // The image round comes first, so the second round shows that the reused dialog goes back to
    // an empty name and to files and folders.
    for (const bool image : {true, false}) {
        test::OnNextModal<TNewJobDialog>([image](TNewJobDialog* w) {
            EXPECT_TRUE(test::Child<QLineEdit>(w, u"nameEdit"_s)->text().isEmpty());
            EXPECT_TRUE(test::Child<QRadioButton>(w, u"filesAndFoldersButton"_s)->isChecked());
            QTest::keyClicks(test::Child<QLineEdit>(w, u"nameEdit"_s), u"Name "_s);
            if (image)
                test::Child<QRadioButton>(w, u"driveImageButton"_s)->setChecked(true);
            QTest::keyClick(test::Child<QLineEdit>(w, u"nameEdit"_s), Qt::Key_Return);
        });
        // With an empty check no name is refused.
        const auto choice = dialog.Ask({});
        ASSERT_TRUE(choice);
        // The trailing space is kept: the dialog hands over the name as typed and leaves any
        // tidying to its caller.
        EXPECT_EQ(choice->Name, u"Name "_s);
        EXPECT_EQ(choice->Kind, image ? TJob::Kind::DriveImage : TJob::Kind::FilesAndFolders);
    }
}

} // namespace
} // namespace morvane
