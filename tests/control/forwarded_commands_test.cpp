/*
 * Checks the answers TForwardedCommands gives by itself: queueing a backup, refusing a command
 * while a job is busy, and reporting a tool that does not start. Each test passes arguments as the
 * command line has them, waits for the answer and then looks at the catalogue, which the commands
 * share with the test. The tool's path leads nowhere, so a command handed on to it by mistake
 * shows up as a start error.
 */
#include "control/forwarded_commands.h"

#include "core/jobs_catalogue.h"
#include "fixtures/temp_home.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

namespace morvane {
namespace {

// The answers that come without starting the command-line tool.
class ForwardedCommandsTest : public testing::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        for (const QString& name : {QStringLiteral("Docs"), QStringLiteral("Photos")})
            catalogue.Append(std::make_unique<TJob_FilesAndFolders>(name));
    }
    // Turns the callback into a return value. An answer given at once skips the loop; a later one
    // needs the event loop to run, for ten seconds at most. Without any answer the test fails and
    // gets status -1, which no test here expects.
    TCommandAnswer Run(const QStringList& arguments) {
        std::optional<TCommandAnswer> answer;
        commands.Run(arguments, QString(), QByteArray(), [&answer](const TCommandAnswer& a) { answer = a; });
        // A tool that fails to start is reported from the event loop.
        QDeadlineTimer deadline(10000);
        while (!answer && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(answer.has_value()) << arguments.join(u' ').toStdString();
        return answer.value_or(TCommandAnswer{-1, {}, {}});
    }
    // Declared before the commands, which are built on it and change its jobs, so it is made first
    // and destroyed last.
    TJobsCatalogue catalogue{QStringLiteral("/unused")};
    // A tool path that cannot start: nothing here may reach it.
    TForwardedCommands commands{catalogue, QStringLiteral("/nonexistent/morvane-cli")};
};

TEST_F(ForwardedCommandsTest, BackupQueuesAnIdleJobByNameAsTheToolFindsIt) {
    // Names match without regard to case: "photos" queues Photos, the job at index 1. Its waiting
    // status is what makes the second request fail with 1, while an unknown name gives 2.
    EXPECT_EQ(Run({QStringLiteral("backup"), QStringLiteral("photos")}).status, 0);
    EXPECT_EQ(catalogue.At(1).Run.Status, jsWaiting);
    const TCommandAnswer again = Run({QStringLiteral("backup"), QStringLiteral("Photos")});
    EXPECT_EQ(again.status, 1) << "a queued job is not queued twice";
    EXPECT_EQ(Run({QStringLiteral("backup"), QStringLiteral("Nope")}).status, 2);
    EXPECT_EQ(catalogue.At(0).Run.Status, jsNone);
}

TEST_F(ForwardedCommandsTest, NothingChangesTheJobsWhileOneIsBusyOrTheSchedulerIsAsked) {
    // Docs is the busy job, yet the commands aimed at Photos are refused as well: one busy job
    // blocks changes to all of them.
    catalogue.At(0).Run.Status = jsRunning;
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("remove"), QStringLiteral("Photos")},
          QStringList{QStringLiteral("schedule"), QStringLiteral("Photos"), QStringLiteral("--off")},
          QStringList{QStringLiteral("run-scheduler")}}) {
        const TCommandAnswer answer = Run(arguments);
        EXPECT_EQ(answer.status, 1) << arguments.join(u' ').toStdString();
        EXPECT_FALSE(answer.errors.isEmpty());
    }
    EXPECT_FALSE(commands.JobsLent());
    EXPECT_EQ(catalogue.Count(), 2);
    catalogue.At(0).Run.Status = jsNone;
}

TEST_F(ForwardedCommandsTest, AToolThatCannotStartIsReportedAndTheJobsStay) {
    // No job is busy here, so the removal gets as far as starting the tool. When that fails, the
    // jobs may not stay lent, and Photos must still be in the catalogue.
    const TCommandAnswer answer = Run({QStringLiteral("remove"), QStringLiteral("Photos")});
    EXPECT_EQ(answer.status, 1);
    EXPECT_TRUE(answer.errors.contains(QStringLiteral("/nonexistent/morvane-cli")))
        << answer.errors.toStdString();
    EXPECT_FALSE(commands.JobsLent());
    EXPECT_EQ(catalogue.Count(), 2);
}

} // namespace
} // namespace morvane
