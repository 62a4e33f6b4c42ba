/*
 * Checks the start of the program, the actions tied to the first showing of the window, and the
 * password question before a hidden window appears. The classes under test work through fake
 * effects that append a step's name to one list and return answers set by the test, so both the
 * order and the outcome can be compared. Questions and error boxes go to a scripted prompt. The
 * options, the event texts and Program().ClosingRequested live outside the fixture, which sets the
 * options anew before the test body runs.
 */
#include "control/program_startup.h"

#include "core/jobs_catalogue.h"
#include "fixtures/temp_home.h"
#include "formats/events_log.h"
#include "options/options.h"
#include "platform/program_state.h"
#include "scripted_prompt.h"

#include <gtest/gtest.h>

#include <set>

namespace morvane {
namespace {

// Records each step by name; the answers are set by the test.
class RecordingEffects final : public IStartupEffects {
public:
    QStringList steps;
    bool directoriesOk = true;
    bool optionsFile = true;
    // Empty by default, so both configured folders count as absent and a plain start creates them.
    // Creation succeeds unless the path is in `uncreatable`.
    std::set<QString> existing;
    std::set<QString> uncreatable;
    bool jobsList = true;
    bool closeWhileCreatingWindows = false;
    // No value stands for a password question that was cancelled, which differs from a wrong
    // password.
    std::optional<QString> password;

    bool PrepareApplicationDirectories(QString* errorBoxText) override {
        steps << QStringLiteral("directories");
        if (!directoriesOk)
            *errorBoxText = QStringLiteral("no application directory");
        return directoriesOk;
    }
    bool LoadOptions() override {
        steps << QStringLiteral("options");
        return optionsFile;
    }
    void ApplyDefaultOptions() override { steps << QStringLiteral("default options"); }
    // Not recorded as a step, so the step lists show creations but not the checks before them.
    bool FolderExists(const QString& path) override { return existing.count(path) > 0; }
    bool CreateFolder(const QString& path) override {
        steps << QStringLiteral("create ") + path;
        return uncreatable.count(path) == 0;
    }
    void ApplyProcessPriority(int priority) override { steps << QStringLiteral("priority %1").arg(priority); }
    bool LoadJobs() override {
        steps << QStringLiteral("jobs");
        return jobsList;
    }
    void CreateWindows() override {
        steps << QStringLiteral("windows");
        // Imitates a request to close that arrives while the windows are being built, after the
        // jobs were loaded.
        if (closeWhileCreatingWindows)
            Program().ClosingRequested = true;
    }
    void EnableScheduler() override { steps << QStringLiteral("scheduler"); }
    std::optional<QString> AskPassword() override {
        steps << QStringLiteral("password");
        return password;
    }
};

class ProgramStartupTest : public testing::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // The returned reference is to the options in use, so the short paths and the priority set
        // here reach the startup and reappear in the steps, such as "create /t" and "priority 2".
        TOptions& options = UseDefaultOptions();
        options.General.PathForTempFiles = QStringLiteral("/t");
        options.Logging.PathForLogFiles = QStringLiteral("/l");
        options.General.ProcessPriority = 2;
    }
    bool Start(const QStringList& arguments) {
        // The startup object lasts for one run, while the effects and the prompt stay behind for
        // the checks.
        TProgramStartup startup(effects, prompt, TCommandLine(arguments));
        return startup.Run();
    }
    RecordingEffects effects;
    test::ScriptedPrompt prompt;
};

TEST_F(ProgramStartupTest, RunsTheStepsInOrderAndReportsCreatedFolders) {
    EXPECT_TRUE(Start({}));
    // There is no "scheduler" step: without /hide that is left to the first showing of the window,
    // which FirstShowTest covers.
    EXPECT_EQ(effects.steps, QStringList({"directories", "options", "create /t", "create /l", "priority 2",
                                          "jobs", "windows"}));
    EXPECT_EQ(TakeEventTexts(), QStringList({"Temporary directory is created: /t",
                                             "Log directory is created: /l", "Backup jobs are loaded."}));
    EXPECT_TRUE(prompt.asked.isEmpty());
}

TEST_F(ProgramStartupTest, HiddenStartEnablesTheSchedulerAtOnceAndAsksNoPassword) {
    // Protection is on, yet the expected steps hold no "password", because a hidden start shows
    // nothing that needs protecting.
    GlobalOptions().General.ProtectConfigurationbyPassword = true;
    effects.existing = {QStringLiteral("/t"), QStringLiteral("/l")};
    // A failed load of the options adds the "default options" step, and a failed load of the jobs
    // leaves out the "Backup jobs are loaded." event. Neither ends the start.
    effects.optionsFile = false;
    effects.jobsList = false;
    EXPECT_TRUE(Start({QStringLiteral("/hide")}));
    EXPECT_EQ(effects.steps, QStringList({"directories", "options", "default options", "priority 2", "jobs",
                                          "windows", "scheduler"}));
    EXPECT_TRUE(TakeEventTexts().isEmpty());
}

TEST_F(ProgramStartupTest, UncreatableFoldersAreReportedAndTheProgramGoesOn) {
    effects.uncreatable = {QStringLiteral("/t"), QStringLiteral("/l")};
    EXPECT_TRUE(Start({}));
    EXPECT_EQ(TakeEventTexts(),
              QStringList({"ERROR: Unable to create temporary directory: /t",
                           "ERROR: Unable to create log directory: /l", "Backup jobs are loaded."}));
    // One error box for each of the two folders, the temporary one first.
    ASSERT_EQ(prompt.asked.size(), 2);
    // The box text has the path directly after the colon, unlike the logged event, which has a
    // blank there.
    EXPECT_TRUE(
        prompt.asked[0].contains(QStringLiteral("ERROR: Unable to create temporary directory:/t\r\n\r\n")))
        << prompt.asked[0].toStdString();
    EXPECT_TRUE(prompt.asked[1].startsWith(QStringLiteral("Error: ERROR: Unable to create log directory:/l")))
        << prompt.asked[1].toStdString();
}

TEST_F(ProgramStartupTest, NoApplicationDirectoryEndsBeforeAnyWindow) {
    effects.directoriesOk = false;
    EXPECT_FALSE(Start({}));
    EXPECT_EQ(effects.steps, QStringList({"directories"}));
    EXPECT_EQ(prompt.asked, QStringList({"Error: no application directory"}));
    // A start that fails this early also marks the program as closing, besides returning false.
    EXPECT_TRUE(Program().ClosingRequested);
}

TEST_F(ProgramStartupTest, ClosingDuringWindowCreationShowsNothing) {
    // Protection is switched on so that a missing password step can be put down to the close
    // request.
    GlobalOptions().General.ProtectConfigurationbyPassword = true;
    effects.closeWhileCreatingWindows = true;
    EXPECT_FALSE(Start({}));
    EXPECT_FALSE(effects.steps.contains(QStringLiteral("password")));
}

// `admitted` is what Run must return. `invalidShown` tells a wrong password, which brings an error
// box, from a cancelled question, which ends the start without one.
struct TPasswordCase {
    const char* name;
    std::optional<QString> typed;
    bool admitted;
    bool invalidShown;
};

class StartupPasswordTest : public ProgramStartupTest, public ::testing::WithParamInterface<TPasswordCase> {};

TEST_P(StartupPasswordTest, ProtectedConfigurationAsksFirst) {
    GlobalOptions().General.ProtectConfigurationbyPassword = true;
    GlobalOptions().General.strProtectConfiguration_Password = QStringLiteral("Secret 1");
    effects.password = GetParam().typed;
    EXPECT_EQ(Start({}), GetParam().admitted);
    // The question comes after the windows were created and is the last effect, whatever the
    // answer.
    EXPECT_EQ(effects.steps.last(), QStringLiteral("password"));
    EXPECT_EQ(prompt.asked.contains(QStringLiteral("Error: Invalid password")), GetParam().invalidShown);
}

// Blanks, tabs and line ends around the typed text are dropped before an exact comparison: "
// Secret 1\t\n" becomes "Secret 1" and matches, while "Secret  1" keeps its two inner blanks and
// does not.
const TPasswordCase passwordCases[] = {
    {"Exact", QStringLiteral("Secret 1"), true, false},
    {"BlanksAtEndsIgnored", QStringLiteral("  Secret 1\t\n"), true, false},
    {"OtherCase", QStringLiteral("secret 1"), false, true},
    {"InnerBlanksCount", QStringLiteral("Secret  1"), false, true},
    {"Cancelled", std::nullopt, false, false},
};

// The case names become part of the test names, for which GoogleTest accepts letters, digits and
// underscores, hence names without blanks.
INSTANTIATE_TEST_SUITE_P(Cases, StartupPasswordTest, ::testing::ValuesIn(passwordCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

class RecordingActions final : public IFirstShowActions {
public:
    QStringList done;
    void StartRestore(TJob& job) override { done << QStringLiteral("restore ") + job.JobName; }
    void RemoveWithoutConfirmation(int index) override { done << QStringLiteral("remove %1").arg(index); }
    void ImportJobFile(const QString& path) override { done << QStringLiteral("import ") + path; }
};

class FirstShowTest : public ProgramStartupTest {
protected:
    void SetUp() override {
        ProgramStartupTest::SetUp();
        // The order gives the indexes the tests rely on: Docs is 0, Photos 1 and docs2 2. Docs and
        // docs2 begin alike apart from case, so a loose match would pick the wrong job.
        for (const QString& name :
             {QStringLiteral("Docs"), QStringLiteral("Photos"), QStringLiteral("docs2")})
            catalogue.Append(std::make_unique<TJob_FilesAndFolders>(name));
    }
    QStringList Show(const QStringList& arguments, bool schedulerEnabled = false) {
        // Each call makes a new TFirstShow, so the first showing can be tried several times in a
        // test. The returned list belongs to the fixture and keeps growing, which is why tests
        // clear it between calls.
        TFirstShow show(TCommandLine(arguments), catalogue, actions, effects);
        show.OnShow(schedulerEnabled);
        show.OnShow(schedulerEnabled); // later showings do nothing
        return actions.done;
    }
    TJobsCatalogue catalogue{QStringLiteral("/unused")};
    RecordingActions actions;
};

TEST_F(FirstShowTest, PerformsOneVerbByPriorityThenStartsTheScheduler) {
    // Restore wins over backup although it stands later on the command line, and it uses the name
    // given after /backup. The verb is accepted with a dash and in capitals.
    EXPECT_EQ(Show({QStringLiteral("/backup"), QStringLiteral("Photos"), QStringLiteral("-RESTORE")}),
              QStringList({"restore Photos"}));
    // The backup verb was passed over, so the job was not queued as well.
    EXPECT_EQ(catalogue.At(1).Run.Status, jsNone);
    // A single step, although Show calls OnShow twice.
    EXPECT_EQ(effects.steps, QStringList({"scheduler"}));
}

TEST_F(FirstShowTest, BackupQueuesTheJobOfExactlyThatName) {
    // Backup wins over remove. Queuing changes the job itself and calls none of the recorded
    // actions, so the list stays empty.
    EXPECT_TRUE(
        Show({QStringLiteral("/backup"), QStringLiteral("Docs"), QStringLiteral("/remove")}).isEmpty());
    EXPECT_EQ(catalogue.At(0).Run.Status, jsWaiting);
    // Job names are compared with case: "photos" does not find "Photos".
    Show({QStringLiteral("/backup"), QStringLiteral("photos")});
    EXPECT_EQ(catalogue.At(1).Run.Status, jsNone);
}

TEST_F(FirstShowTest, RemoveAndImportAndNothing) {
    // The action receives the position in the catalogue, 2 for docs2, and not the name.
    EXPECT_EQ(Show({QStringLiteral("-remove"), QStringLiteral("docs2")}), QStringList({"remove 2"}));
    actions.done.clear();
    EXPECT_TRUE(Show({QStringLiteral("/remove"), QStringLiteral("DOCS2")}).isEmpty());
    EXPECT_EQ(Show({QStringLiteral("/home/a/x.bmj")}), QStringList({"import /home/a/x.bmj"}));
    actions.done.clear();
    // The ending is compared with case, so .BMJ is not taken for a job file while .bmj is.
    EXPECT_TRUE(Show({QStringLiteral("/home/a/x.BMJ")}).isEmpty());
    effects.steps.clear();
    Show({}, true);
    EXPECT_TRUE(effects.steps.isEmpty()) << "an enabled scheduler is left as it is";
}

class FakeWindow final : public IMainWindowVisibility {
public:
    bool showing = false;
    // Counts the calls, so that a second showing of a visible window would be noticed.
    int shown = 0;
    bool IsShowing() const override { return showing; }
    void ShowWindow() override {
        showing = true;
        ++shown;
    }
};

TEST_F(ProgramStartupTest, ShowingTheWindowAsksForThePasswordOnlyWhileHidden) {
    GlobalOptions().General.ProtectConfigurationbyPassword = true;
    GlobalOptions().General.strProtectConfiguration_Password = QStringLiteral("pw");
    FakeWindow window;
    TShowApplication show(window, effects, prompt);
    effects.password = QStringLiteral("wrong");
    EXPECT_FALSE(show.Show());
    EXPECT_EQ(window.shown, 0);
    effects.password = QStringLiteral("pw");
    EXPECT_TRUE(show.Show());
    // The window is already visible, so this call succeeds without a question. Three calls
    // therefore leave two password steps and one showing.
    EXPECT_TRUE(show.Show());
    EXPECT_EQ(window.shown, 1);
    EXPECT_EQ(effects.steps, QStringList({"password", "password"}));
}

} // namespace
} // namespace morvane
