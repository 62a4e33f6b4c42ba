/*
 * Drives the log window through its own widgets, on report files written into a temporary home.
 * Loading and saving finish after the call that starts them, so the tests wait for a signal, or
 * for the lines themselves, before they check the result. Questions and errors go to a scripted
 * prompt, which hands out queued answers and records what was asked. The flag passed with a path
 * tells a run log, with counters and buttons that walk its marked lines, from a history without
 * them.
 */
#include "ui/log_viewer.h"

#include "fixtures/temp_home.h"
#include "scripted_prompt.h"
#include "ui_test_support.h"

#include <QFontDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

class LogViewerTest : public testing::TempHomeTest {
protected:
    QString WriteLog(const QString& name, const QByteArray& bytes) {
        const QString path = HomePath(u"logs/Docs/"_s + name);
        testing::WriteFileBytes(path, bytes);
        return path;
    }
    // Shows the report and waits until its text is in.
    static void ShowAndWait(TLogWindow& viewer, const QString& path, bool runLog) {
        // The spy is in place before the load starts, and wait() counts just the emissions that
        // come after it begins, so Loaded has to arrive through the event loop. On a timeout the
        // ASSERT leaves this helper, not the calling test.
        QSignalSpy loaded(&viewer, &TLogWindow::Loaded);
        viewer.ShowReport(path, runLog);
        ASSERT_TRUE(loaded.wait(30000));
    }
    static QString SelectedText(const TLogWindow& viewer) {
        // Qt puts U+2029, not a newline, between lines in selectedText(), so a match with one
        // line's text also means the selection stays inside that line.
        return test::Child<QPlainTextEdit>(viewer, u"textView"_s)->textCursor().selectedText();
    }

    test::ScriptedPrompt prompt;
};

TEST_F(LogViewerTest, RunLogShowsCountsAndWalksTheMarkedLines) {
    TLogWindow viewer(prompt);
    ShowAndWait(viewer,
                WriteLog(u"2024-03-05 14;30;00.txt"_s,
                         "10:00:01: ERROR: X\r\n10:00:02: WARNING: Y\r\n10:00:03: ERROR: Z\r\n"),
                true);
    // The title is made from the path: the time 14;30;00 in the file name shows as 14:30:00, and
    // "Docs" is the folder WriteLog uses.
    EXPECT_EQ(viewer.windowTitle(), u"Log: 2024-03-05 14:30:00 - Docs");
    EXPECT_FALSE(test::Child<QWidget>(viewer, u"countersPanel"_s)->isHidden());
    EXPECT_EQ(test::Child<QLabel>(viewer, u"errorsLabel"_s)->text(), u"Errors: 2");
    EXPECT_EQ(test::Child<QLabel>(viewer, u"warningsLabel"_s)->text(), u"Warnings: 1");
    EXPECT_TRUE(test::Child<QToolButton>(viewer, u"nextErrorButton"_s)->isEnabled());
    EXPECT_TRUE(test::Child<QToolButton>(viewer, u"nextWarningButton"_s)->isEnabled());
    EXPECT_EQ(test::Child<QPlainTextEdit>(viewer, u"textView"_s)->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_TRUE(test::Child<QPlainTextEdit>(viewer, u"textView"_s)->isReadOnly());
    EXPECT_EQ(viewer.CurrentLine(), 0);
    EXPECT_FALSE(test::Child<QPlainTextEdit>(viewer, u"textView"_s)->textCursor().hasSelection());

    test::Child<QToolButton>(viewer, u"nextErrorButton"_s)->click();
    EXPECT_EQ(viewer.CurrentLine(), 2);
    EXPECT_EQ(SelectedText(viewer), u"10:00:03: ERROR: Z");
    test::Child<QToolButton>(viewer, u"nextErrorButton"_s)->click();
    EXPECT_EQ(viewer.CurrentLine(), 0) << "wraps to the first";
    EXPECT_EQ(SelectedText(viewer), u"10:00:01: ERROR: X");
    test::Child<QToolButton>(viewer, u"nextWarningButton"_s)->click();
    EXPECT_EQ(SelectedText(viewer), u"10:00:02: WARNING: Y");
    viewer.close();
}

TEST_F(LogViewerTest, UnmarkedLogAndHistory) {
    TLogWindow viewer(prompt);
    ShowAndWait(viewer, WriteLog(u"2024-03-05 14;30;00.txt"_s, "10:00:01: fine\r\n"), true);
    EXPECT_EQ(test::Child<QLabel>(viewer, u"errorsLabel"_s)->text(), u"Errors: 0");
    EXPECT_EQ(test::Child<QLabel>(viewer, u"warningsLabel"_s)->text(), u"Warnings: 0");
    EXPECT_FALSE(test::Child<QToolButton>(viewer, u"nextErrorButton"_s)->isEnabled());
    EXPECT_FALSE(test::Child<QToolButton>(viewer, u"nextWarningButton"_s)->isEnabled());

    // The same window, reused for a history: no counters whatever it holds.
    ShowAndWait(viewer, WriteLog(u"history - Docs.txt"_s, "ERROR: a\r\nWARNING: b\r\n"), false);
    EXPECT_EQ(viewer.windowTitle(), u"History - Docs");
    EXPECT_TRUE(test::Child<QWidget>(viewer, u"countersPanel"_s)->isHidden());
    // The line end after the warning adds no empty last line, and the file's CRLF pairs come back
    // as plain newlines.
    EXPECT_EQ(test::Child<QPlainTextEdit>(viewer, u"textView"_s)->toPlainText(), u"ERROR: a\nWARNING: b");
    viewer.close();
}

TEST_F(LogViewerTest, OpenReportIsModalAndAnUnreadableFileIsReported) {
    TLogWindow viewer(prompt);
    const QString path = WriteLog(u"2024-03-05 14;30;00.txt"_s, "ERROR: a\r\n");
    // OpenReport returns after the window has closed, so the handler does the checks. The window
    // is shown before its lines are in, hence the wait.
    test::OnNextModal<TLogWindow>([](TLogWindow* w) {
        EXPECT_TRUE(QTest::qWaitFor([w] { return !w->Report().Lines().isEmpty(); }));
        EXPECT_EQ(test::Child<QLabel>(w, u"errorsLabel"_s)->text(), u"Errors: 1");
        w->close();
    });
    viewer.OpenReport(path, true);
    EXPECT_FALSE(viewer.isVisible());

    viewer.OpenReport(HomePath(u"missing.txt"_s), true); // closes itself once the read fails
    EXPECT_FALSE(viewer.isVisible());
    // One question in all: the readable report asked nothing, the missing one gave the error.
    ASSERT_EQ(prompt.asked.size(), 1);
    EXPECT_TRUE(prompt.asked[0].startsWith(u"Error: Unable to read the file: "));
    // An override cursor left behind by the failed read would cover the whole application.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(LogViewerTest, SaveAsProposesTheFileNameAndWritesTheText) {
    TLogWindow viewer(prompt);
    ShowAndWait(viewer, WriteLog(u"2024-03-05 14;30;00.txt"_s, "a\r\nb\r\n"), true);
    const QString copy = HomePath(u"copy"_s);
    prompt.Push(copy);
    prompt.Cancel();
    QSignalSpy saved(&viewer, &TLogWindow::SaveFinished);
    test::Child<QPushButton>(viewer, u"saveAsButton"_s)->click();
    ASSERT_TRUE(saved.wait(30000));
    EXPECT_TRUE(saved.first().first().toBool());
    // The copy gains a UTF-8 byte order mark that the source lacks and keeps its CRLF line ends.
    // The literal is split because "\xBFa" would be read as one longer hex escape.
    EXPECT_EQ(testing::ReadFileBytes(copy), "\xEF\xBB\xBF"
                                            "a\r\nb\r\n");
    EXPECT_EQ(prompt.asked.first(), u"ChooseSaveFile: Save As");

    test::Child<QPushButton>(viewer, u"saveAsButton"_s)
        ->click(); // cancelled: nothing written, nothing reported
    EXPECT_EQ(prompt.asked.size(), 2);
    viewer.close();
}

TEST_F(LogViewerTest, ChosenFontStaysForLaterReports) {
    TLogWindow viewer(prompt);
    ShowAndWait(viewer, WriteLog(u"a.txt"_s, "a\r\n"), false);
    QFont wanted = test::Child<QPlainTextEdit>(viewer, u"textView"_s)->font();
    wanted.setPointSize(wanted.pointSize() + 5);
    test::OnNextModal<QFontDialog>([wanted](QFontDialog* dialog) {
        dialog->setCurrentFont(wanted);
        dialog->accept();
    });
    test::Child<QPushButton>(viewer, u"fontButton"_s)->click();
    EXPECT_EQ(test::Child<QPlainTextEdit>(viewer, u"textView"_s)->font().pointSize(), wanted.pointSize());
    ShowAndWait(viewer, WriteLog(u"b.txt"_s, "b\r\n"), false);
    EXPECT_EQ(test::Child<QPlainTextEdit>(viewer, u"textView"_s)->font().pointSize(), wanted.pointSize());

    test::OnNextModal<QFontDialog>([](QFontDialog* dialog) { dialog->reject(); });
    test::Child<QPushButton>(viewer, u"fontButton"_s)->click();
    EXPECT_EQ(test::Child<QPlainTextEdit>(viewer, u"textView"_s)->font().pointSize(), wanted.pointSize())
        << "a cancelled choice changes nothing";
    viewer.close();
}

TEST_F(LogViewerTest, LongLogLoadsWhole) {
    QByteArray bytes;
    for (int i = 0; i < 20000; ++i)
        bytes += QByteArray::number(i) + (i % 1000 == 7 ? ": ERROR: failed to copy a file\r\n"
                                                        : ": copying /home/someone/Documents/a file.txt\r\n");
    ASSERT_GT(bytes.size(), 1000000);
    TLogWindow viewer(prompt);
    ShowAndWait(viewer, WriteLog(u"2024-03-05 14;30;00.txt"_s, bytes), true);
    EXPECT_EQ(test::Child<QPlainTextEdit>(viewer, u"textView"_s)->document()->blockCount(), 20000);
    EXPECT_EQ(test::Child<QLabel>(viewer, u"errorsLabel"_s)->text(), u"Errors: 20");
    test::Child<QToolButton>(viewer, u"nextErrorButton"_s)->click();
    EXPECT_EQ(viewer.CurrentLine(), 7);
    viewer.close();
}

} // namespace
} // namespace morvane
