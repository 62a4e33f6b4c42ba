// The window's catalogue actions reach their commands, and the import dialog takes only job files.

#include "main_window_fixture.h"
#include "ui/open_job_dialog.h"
#include "ui/wizard/job_wizards.h"
#include "ui/wizard/wizard_parts.h"

#include "control/source_tree_model.h"
#include "fixtures/temp_home.h"
#include "options/options.h"
#include "scripted_prompt.h"
#include "silent_windows.h"
#include "ui_test_support.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

// Two jobs are in the catalogue, each with its job file on disk, before the window is built over
// them. Tests use "window" directly, so the Window() call at the end of SetUp has to stay: without
// it the pointer is null.
class JobCommandsUiTest : public test::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        for (const QString& name : {u"Documents"_s, u"Photos"_s}) {
            TJob& job = catalogue->Append(std::make_unique<TJob_FilesAndFolders>(name));
            job.Settings.DestinationPath = HomePath(u"dest"_s);
            ASSERT_TRUE(SaveLocalJobFile(job, catalogue->JobFilePath(name)));
        }
        Window();
    }
};

TEST_F(JobCommandsUiTest, TheActionsFollowTheSelectedJob) {
    TMainWindow& w = *window;
    const QList<QAction*> jobActions{Action(u"duplicateAction"_s), Action(u"renameAction"_s),
                                     Action(u"removeAction"_s)};
    EXPECT_TRUE(Action(u"importAction"_s)->isEnabled());
    for (QAction* action : jobActions)
        EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
    // The status is changed behind the window's back; the tick makes the window look at it again.
    // Import needs no selected job and stays enabled.
    catalogue->At(0).Run.Status = jsRunning;
    w.RefreshAfterTick({2, 1, 0});
    for (QAction* action : jobActions)
        EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
    EXPECT_TRUE(Action(u"importAction"_s)->isEnabled());
    // With the job idle again, what has to disable the actions is the missing selection that row
    // -1 stands for, not a running job.
    catalogue->At(0).Run.Status = jsNone;
    w.SelectRow(-1);
    for (QAction* action : jobActions)
        EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
}

TEST_F(JobCommandsUiTest, TheActionsReachTheCommands) {
    TMainWindow& w = *window;
    w.SelectRow(1);
    // Answers are queued before the action that asks for them. The cancelled rename still records
    // the question and the name offered, here that of row 1.
    prompt.Cancel();
    Action(u"renameAction"_s)->trigger();
    EXPECT_EQ(prompt.asked, QStringList{u"AskText: Rename Job"_s});
    EXPECT_EQ(prompt.proposed, QStringList{u"Photos"_s});

    // A duplicate is made in the files wizard, joins the list and becomes the selected row.
    prompt.asked.clear();
    prompt.Push(u"Photos 2"_s);
    const QString source = HomePath(u"pictures"_s);
    ASSERT_TRUE(QDir().mkpath(source));
    ASSERT_TRUE(QDir().mkpath(HomePath(u"dest"_s)));
    bool walked = false;
    // The handler is registered first because trigger() returns once the modal wizard has closed;
    // the steps in between happen inside the handler.
    test::OnNextModal<TFilesWizardWindow>([&](TFilesWizardWindow* wizard) {
        EXPECT_EQ(wizard->windowTitle(), u"New Job - Photos 2"_s);
        test::Child<TSourceTreeModel>(wizard, u"sourceTree"_s)->SetChecked(source, true);
        // Each page waits for the disk lookups of the one before.
        for (int page = 0; page < 3; ++page) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return test::Child<QPushButton>(wizard, u"nextButton"_s)->isEnabled(); }));
            test::Child<QPushButton>(wizard, u"nextButton"_s)->click();
        }
        // An ASSERT in the lambda would leave just the lambda, so the result is kept in "walked"
        // and asserted after trigger(). It is also still false if no wizard came up.
        walked =
            QTest::qWaitFor([&] { return test::Child<QToolButton>(wizard, u"saveButton"_s)->isEnabled(); });
        test::Child<QToolButton>(wizard, u"saveButton"_s)->click();
        // A wizard still open after Save would keep trigger() from returning. The recorded
        // questions go into the failure text, then reject() ends the modal loop.
        if (wizard->isVisible()) {
            ADD_FAILURE() << prompt.asked.join(u'\n').toStdString();
            wizard->reject();
        }
    });
    Action(u"duplicateAction"_s)->trigger();
    ASSERT_TRUE(walked);
    EXPECT_EQ(prompt.asked, QStringList{u"AskText: Duplicate"_s});
    ASSERT_EQ(JobsList()->model()->rowCount(), 3);
    EXPECT_EQ(w.SelectedRow(), 2);
    EXPECT_EQ(w.JobRows().data(w.JobRows().index(2, 0)).toString(), u"Photos 2"_s);

    // Removing its record only: the row goes at once and the one above is selected.
    prompt.asked.clear();
    // Answers are used in the order pushed: true accepts the confirmation checked below, false is
    // for the question after it.
    prompt.Push(true);
    prompt.Push(false);
    Action(u"removeAction"_s)->trigger();
    EXPECT_EQ(prompt.asked.first(),
              u"Confirm: Remove the record for backup job Photos 2? [Remove Job | Cancel]"_s);
    ASSERT_EQ(JobsList()->model()->rowCount(), 2);
    EXPECT_EQ(w.SelectedRow(), 1);
    EXPECT_TRUE(w.Events().Lines().last().endsWith(u"Job is removed."_s))
        << w.Events().Lines().join(u'\n').toStdString();

    // Open shows the import dialog.
    bool shown = false;
    test::OnNextModal<TOpenJobDialog>([&](TOpenJobDialog* dialog) {
        shown = true;
        EXPECT_EQ(dialog->windowTitle(), u"Import"_s);
        EXPECT_TRUE(test::Child<QLineEdit>(dialog, u"pathEdit"_s)->text().isEmpty());
        dialog->reject();
    });
    Action(u"importAction"_s)->trigger();
    // Expectations in a handler that never ran would be skipped unnoticed; this flag shows that
    // the dialog came up.
    EXPECT_TRUE(shown);
}

TEST_F(JobCommandsUiTest, TheImportDialogTakesOnlyAPathWithAJobFile) {
    TOpenJobDialog dialog(prompt);
    struct Case {
        QString path;
        bool accepted;
    };
    // The name need not end in .bmj: "a.bmj.old" passes, while "Job.bmj.previous" is refused. Case
    // matters, so ".BMJ" is refused, and so is an empty path.
    const Case cases[] = {
        {u"/media/usb/Backup/Job.bmj"_s, true},
        {u"/media/usb/a.bmj.old"_s, true},
        {u"/media/usb/Backup/Job.bmj.previous"_s, false},
        {u"/media/usb/Backup/Job.BMJ"_s, false},
        {QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        prompt.asked.clear();
        test::OnNextModal<TOpenJobDialog>([&](TOpenJobDialog* shown) {
            EXPECT_EQ(test::Child<QLineEdit>(shown, u"pathEdit"_s)->text(), u"/start.bmj"_s);
            test::Child<QLineEdit>(shown, u"pathEdit"_s)->setText(c.path);
            // The spaces around the user name are there to be trimmed: the choice below holds
            // "ann".
            test::Child<QLineEdit>(shown, u"userEdit"_s)->setText(u" ann "_s);
            test::Child<QLineEdit>(shown, u"passwordEdit"_s)->setText(u"secret"_s);
            // After a refusal the dialog stays open, and AskImport would not return until it is
            // rejected; an accepted path has closed it by then.
            test::DialogButton(shown, QDialogButtonBox::Ok)->click();
            if (shown->isVisible())
                shown->reject();
        });
        const std::optional<TImportChoice> choice = dialog.AskImport(u"/start.bmj"_s);
        EXPECT_EQ(choice.has_value(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(choice->Path, c.path);
            EXPECT_EQ(choice->NetworkUser, u"ann"_s);
            EXPECT_EQ(choice->NetworkPassword, u"secret"_s);
            EXPECT_TRUE(prompt.asked.isEmpty());
        } else {
            EXPECT_EQ(prompt.asked,
                      QStringList{u"Error: Click \"Browse...\" and find the job file *.bmj."_s});
        }
        // Checked after accepted and refused paths alike: the same dialog object serves every
        // case, so a field left filled would outlive its import.
        EXPECT_TRUE(test::Child<QLineEdit>(dialog, u"passwordEdit"_s)->text().isEmpty())
            << "the password does not stay in the window";
    }

    // Browse puts the chosen file into the path field.
    dialog.SetFileChooser([](const QString&) { return u"/media/usb/Chosen.bmj"_s; });
    test::OnNextModal<TOpenJobDialog>([](TOpenJobDialog* shown) {
        test::Child<QPushButton>(shown, u"browseButton"_s)->click();
        test::DialogButton(shown, QDialogButtonBox::Ok)->click();
    });
    // The starting path is empty, so the path returned can have come from nowhere but the chooser.
    const std::optional<TImportChoice> browsed = dialog.AskImport(QString());
    ASSERT_TRUE(browsed);
    EXPECT_EQ(browsed->Path, u"/media/usb/Chosen.bmj"_s);
}

} // namespace
} // namespace morvane
