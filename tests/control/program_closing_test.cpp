/*
 * Checks what TProgramClosing does on a close attempt, a quit, the end of a session and a session
 * end that is called off. The closing gets its jobs through a callback, a window that records its
 * calls and a scripted user, and the tests compare the recorded calls with the expected order. The
 * jobs run on real threads that use the fixture, so they have to end before it does.
 * Program().ClosingRequested is shared by the whole process and is therefore reset before and
 * after a test.
 */
#include "control/program_closing.h"

#include "fixtures/temp_home.h"
#include "platform/program_state.h"
#include "scripted_prompt.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <thread>

namespace morvane {
namespace {

class RecordingWindow final : public IClosingWindow {
public:
    QStringList calls;
    QStringList eventsLines;
    void SaveFormPosAndView() override { calls << QStringLiteral("save"); }
    void HideWindow() override { calls << QStringLiteral("hide"); }
    void AppendEventsLine(const QString& line) override { eventsLines << line; }
    void FinishClose() override { calls << QStringLiteral("close"); }
};

class ProgramClosingTest : public testing::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        Program().ClosingRequested = false;
    }
    void TearDown() override {
        // The workers read `release` through the fixture, so they must be finished while its
        // members still exist. A test has to see its job cancelled or set `release`, or the
        // worker's loop goes on and this wait does not end.
        for (auto& job : jobs)
            job->WaitForWorker();
        Program().ClosingRequested = false;
        TempHomeTest::TearDown();
    }
    // A job whose worker runs until it is cancelled (or, when `ignoreCancel`, until released).
    TJob& RunningJob(bool ignoreCancel = false) {
        auto job = std::make_unique<TJob_FilesAndFolders>(QStringLiteral("Job %1").arg(jobs.size()));
        TJob* raw = job.get();
        // Set before the worker starts: set later, it could overwrite the jsNone with which a
        // quick worker ends.
        raw->Run.Status = jsRunning;
        EXPECT_TRUE(raw->StartWorker([raw, ignoreCancel, this] {
            while (ignoreCancel ? !release : raw->Run.CancelFileOperation == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // The result is filled in before the status says that the run is over.
            raw->Run.LastResult.Cancelled = true;
            raw->Run.Status = jsNone;
        }));
        // Moving the pointer leaves the job where it is, so `raw` stays valid in the worker and
        // for the caller.
        jobs.push_back(std::move(job));
        return *raw;
    }
    std::vector<TJob*> List() {
        std::vector<TJob*> list;
        for (auto& job : jobs)
            list.push_back(job.get());
        return list;
    }
    // Runs the event loop until the closing has finished.
    void WaitForClose(TProgramClosing& closing) {
        QEventLoop loop;
        // If the closing has already finished, its signal has passed and exec would wait for one
        // that does not come, hence the check before the loop.
        QObject::connect(&closing, &TProgramClosing::Closed, &loop, &QEventLoop::quit);
        if (!closing.Finished())
            loop.exec();
    }
    std::vector<std::unique_ptr<TJob>> jobs;
    std::atomic<bool> release{false};
    RecordingWindow window;
    test::ScriptedPrompt prompt;
};

TEST_F(ProgramClosingTest, ACloseAttemptHidesUntilTheProgramIsToEnd) {
    TProgramClosing closing([this] { return List(); }, window, prompt);
    closing.CloseQuery();
    EXPECT_EQ(window.calls, QStringList({"save", "hide"}));
    EXPECT_FALSE(closing.Finished());
}

TEST_F(ProgramClosingTest, QuitWithoutJobsAsksAndEnds) {
    TProgramClosing closing([this] { return List(); }, window, prompt);
    prompt.Push(false);
    closing.Quit();
    EXPECT_FALSE(Program().ClosingRequested);
    prompt.Push(true);
    closing.Quit();
    EXPECT_EQ(prompt.asked, QStringList({"Confirm: Quit Morvane Backup?", "Confirm: Quit Morvane Backup?"}));
    EXPECT_TRUE(Program().ClosingRequested);
    // Two quits give one save and one close: the one answered No leaves the window alone.
    EXPECT_EQ(window.calls, QStringList({"save", "close"}));
    EXPECT_TRUE(window.eventsLines.isEmpty());
}

TEST_F(ProgramClosingTest, QuitWithARunningJobCancelsItAndEndsOnceItStopped) {
    TJob& job = RunningJob();
    TProgramClosing closing([this] { return List(); }, window, prompt);
    prompt.Push(true);
    closing.Quit();
    const QString question =
        QStringLiteral("Some jobs are currently running.\r\nDo you want to cancel them and quit?");
    EXPECT_EQ(prompt.asked, QStringList({QStringLiteral("Confirm: ") + question}));
    EXPECT_EQ(window.eventsLines, QStringList({question}));
    EXPECT_TRUE(closing.Waiting()) << "the wait runs on a timer, not inside Quit";
    EXPECT_EQ(window.calls, QStringList({"save"}));
    WaitForClose(closing);
    EXPECT_EQ(window.calls, QStringList({"save", "close"}));
    EXPECT_EQ(job.Run.Status, jsNone);
    EXPECT_TRUE(job.Run.LastResult.Cancelled);
}

TEST_F(ProgramClosingTest, AnsweringNoKeepsTheJobRunning) {
    TJob& job = RunningJob();
    TProgramClosing closing([this] { return List(); }, window, prompt);
    prompt.Push(false);
    closing.Quit();
    EXPECT_EQ(job.Run.Status, jsRunning);
    EXPECT_FALSE(Program().ClosingRequested);
    EXPECT_TRUE(window.calls.isEmpty());
    // Ends the worker's loop, so that TearDown does not wait for ever.
    job.Cancel();
}

TEST_F(ProgramClosingTest, AJobThatDoesNotStopIsAbandonedAfterTheWait) {
    TJob& job = RunningJob(true);
    TProgramClosing closing([this] { return List(); }, window, prompt);
    closing.SessionEnding();
    EXPECT_TRUE(prompt.asked.isEmpty()) << "the session's end asks nothing";
    WaitForClose(closing);
    EXPECT_EQ(window.calls, QStringList({"save", "close"}));
    // The window closed although the worker was still in its loop, so the job remains in
    // jsCancelling.
    EXPECT_EQ(job.Run.Status, jsCancelling);
    // Set after the checks, because a released worker would change the status to jsNone.
    release = true;
}

TEST_F(ProgramClosingTest, ACancelledSessionEndHidesAgain) {
    TProgramClosing closing([this] { return List(); }, window, prompt);
    // Stands for a session end already begun. Once it is called off, a close attempt must hide the
    // window again.
    Program().ClosingRequested = true;
    closing.SessionEndCancelled();
    closing.CloseQuery();
    EXPECT_EQ(window.calls, QStringList({"save", "hide"}));
}

} // namespace
} // namespace morvane
