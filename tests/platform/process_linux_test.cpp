/*
 * Runs real sh commands through SystemProcessService to check how child programs get their input,
 * deliver their output and report a failed start. Output is judged by the bytes drained from the
 * pipe. Programs that outlive the call are judged by a marker file in the temporary home, polled
 * 600 times at 50 ms, about 30 seconds.
 */
#include "platform/process.h"

#include "fixtures/temp_home.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using ProcessTest = testing::TempHomeTest;

// Reads the way a drive-image run does: whatever the pipe holds, in pieces of at most `chunk` bytes,
// until the program has ended.
QList<QByteArray> ReadUntilEnd(IChildProcess& process, qint64 chunk) {
    QList<QByteArray> pieces;
    while (true) {
        // Asked before draining, so that bytes written just before the end are still collected in
        // the pass that returns.
        const bool ended = process.WaitForEnd(100);
        while (process.BytesAvailable() > 0) {
            pieces.append(process.Read(chunk));
            if (pieces.last().size() < chunk)
                break;
        }
        if (ended)
            return pieces;
    }
}

// The program's input is what it was given and then its end, so it never waits for an answer.
TEST_F(ProcessTest, OutputAndErrorsArriveThroughOnePipeInBoundedPieces) {
    // An empty input makes the shell's read meet the end at once, leaving the line empty. The
    // second input has a line that stays unread and a byte that is not valid UTF-8, which must
    // pass unchanged.
    const std::pair<QByteArray, QByteArray> cases[] = {{"", "read:\n"},
                                                       {"s3cr\xe9t\nmore\n", "read:s3cr\xe9t\n"}};
    for (const auto& [input, read] : cases) {
        int error = -1;
        const std::unique_ptr<IChildProcess> process = SystemProcessService().StartWithOutputPipe(
            u"sh"_s,
            u"-c \"head -c 5000 /dev/zero | tr '\\0' x; echo; echo to-errors >&2; read line; echo read:$line\""_s,
            input, error);
        ASSERT_TRUE(process) << error;
        const QList<QByteArray> pieces = ReadUntilEnd(*process, 2400);
        QByteArray all;
        for (const QByteArray& piece : pieces) {
            EXPECT_LE(piece.size(), 2400);
            all += piece;
        }
        EXPECT_EQ(all, QByteArray(5000, 'x') + "\nto-errors\n" + read) << input.toStdString();
    }
}

TEST_F(ProcessTest, AProgramThatCannotBeStartedGivesTheSystemsReason) {
    // One program is looked up by name, the other by a path whose directory does not exist.
    for (const QString& program : {u"morvane-no-such-program"_s, HomePath(u"missing/tool"_s)}) {
        SCOPED_TRACE(program.toStdString());
        int error = 0;
        EXPECT_FALSE(SystemProcessService().StartWithOutputPipe(program, u"start backup"_s, "in\n", error));
        EXPECT_EQ(error, ENOENT);
        if (::geteuid() == 0) {
            EXPECT_FALSE(SystemProcessService().LaunchElevated(program, u"stop job -quiet"_s, QByteArray()));
        }
    }
}

TEST_F(ProcessTest, ARunningProgramOutlivesItsReleasedHandle) {
    const QString marker = HomePath(u"marker"_s);
    int error = 0;
    // The pause keeps the program running at the zero-length wait. It then writes to the pipe
    // after the handle is gone, where a pipe without a reader would end the shell by SIGPIPE
    // before the marker is made.
    std::unique_ptr<IChildProcess> process = SystemProcessService().StartWithOutputPipe(
        u"sh"_s, u"-c \"sleep 0.3; echo more; echo done > '"_s + marker + u"'\""_s, QByteArray(), error);
    ASSERT_TRUE(process);
    EXPECT_FALSE(process->WaitForEnd(0));
    process.reset();
    // Releasing closes nothing the program needs: it goes on and finishes its work.
    for (int i = 0; i < 600 && !QFileInfo::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(QFileInfo::exists(marker));
}

TEST_F(ProcessTest, AnElevatedLaunchRunsTheProgramWithoutWaitingForIt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "without root the launch asks for authentication";
    const QString marker = HomePath(u"launched"_s);
    const QString partial = marker + u".partial"_s;
    // The output goes to a partial file that is renamed when complete, so polling cannot see half
    // of it. The inner quotes keep b c one argument; split, $1 would be b alone.
    EXPECT_TRUE(SystemProcessService().LaunchElevated(u"sh"_s,
                                                      u"-c \"{ echo \\\"$0 $1\\\"; cat; } > '"_s + partial +
                                                          u"'; mv '"_s + partial + u"' '"_s + marker +
                                                          u"'\" a \"b c\""_s,
                                                      "from the input\n"));
    for (int i = 0; i < 600 && testing::ReadFileBytes(marker).isEmpty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(testing::ReadFileBytes(marker), "a b c\nfrom the input\n");
}

} // namespace
} // namespace morvane
