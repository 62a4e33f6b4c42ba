/*
 * Tests how a log's lines become error and warning counts, jump targets, captions and a title, and
 * how that log is loaded from and saved to disk. Most cases build a report in memory through one
 * fixture helper, which reads the markers of the current language at the moment of the call, so a
 * test must switch language before it builds a report. The later tests write real files under the
 * temporary home and compare what comes back. The last one waits on callbacks by running the event
 * loop, once with threads available and once with them refused.
 */
#include "control/log_report.h"

#include "fixtures/temp_home.h"
#include "fixtures/thread_refusal.h"
#include "i18n/translation.h"
#include "process_events.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

class LogReportTest : public testing::TempHomeTest {
protected:
    // German markers and captions, as the shipped catalogue has them.
    void UseGerman() {
        // Index and code set below must both point at the same row of this table; German is the
        // second row, hence index 1.
        Catalogue().Table = {
            {u"English"_s, u"en"_s, u"ERROR:"_s, u"WARNING:"_s, u"Errors"_s, u"Warnings"_s, u"Log"_s,
             u"History"_s},
            {u"Deutsch"_s, u"de"_s, u"FEHLER:"_s, u"WARNUNG:"_s, u"Fehler"_s, u"Warnungen"_s, u"Protokoll"_s,
             u"Verlauf"_s},
        };
        Catalogue().CurrentLanguageIndex = 1;
        Catalogue().CurrentLanguageCode = u"de"_s;
    }
    // The fixed file name supplies the timestamp that the title checks expect, while runLog
    // chooses between a log title and a history title.
    static TLogReport Report(const QStringList& lines, bool runLog = true) {
        return TLogReport(u"2024-03-05 14;30;00.txt"_s, lines, runLog, TLogMarkers::Current());
    }
};

struct CountCase {
    const char* name;
    QStringList lines;
    int errors;
    int warnings;
};

TEST_F(LogReportTest, CountsMarkedLinesOnceEach) {
    // A marker counts wherever it occurs as a case-sensitive substring, and an error marker takes
    // precedence. In the case with both markers, the first line adds only to the errors and the
    // second gives the single warning, so the result is 1 and 1, not 1 and 2.
    const CountCase cases[] = {
        {"none", {u"10:00:01: Copying"_s, u""_s}, 0, 0},
        {"mixed", {u"10:00:01: ERROR: X"_s, u"10:00:02: WARNING: Y"_s, u"10:00:03: ERROR: Z"_s}, 2, 1},
        {"both markers count as an error", {u"ERROR: a WARNING: b"_s, u"x WARNING: c"_s}, 1, 1},
        {"marker anywhere in the line", {u"file ERROR:.txt copied"_s}, 1, 0},
        {"case-sensitive", {u"error: x"_s, u"Warning: y"_s}, 0, 0},
        {"empty file", {}, 0, 0},
    };
    for (const CountCase& c : cases) {
        const TLogReport report = Report(c.lines);
        EXPECT_EQ(report.ErrorCount(), c.errors) << c.name;
        EXPECT_EQ(report.WarningCount(), c.warnings) << c.name;
    }
}

TEST_F(LogReportTest, OnlyTheMarkersOfTheInterfaceLanguageCount) {
    UseGerman();
    // Two of these four lines carry English markers, which are plain text once German is current,
    // so one error and one warning remain.
    const TLogReport report = Report(
        {u"10:00:01: FEHLER: X"_s, u"10:00:02: ERROR: Y"_s, u"10:00:03: WARNUNG: Z"_s, u"WARNING: W"_s});
    EXPECT_EQ(report.ErrorCount(), 1);
    EXPECT_EQ(report.WarningCount(), 1);
    EXPECT_EQ(report.NextError(0), 0); // wraps round to the German line itself
    EXPECT_EQ(report.ErrorsCaption(), u"Fehler: 1");
    EXPECT_EQ(report.WarningsCaption(), u"Warnungen: 1");
    // The title drops the extension and turns the semicolons of the file name into colons.
    EXPECT_EQ(report.Title(), u"Protokoll: 2024-03-05 14:30:00");
    EXPECT_EQ(Report({}, false).Title(), u"Verlauf");
}

struct NextCase {
    const char* name;
    bool error; // false: next warning
    // Zero-based line index of the caret; it may lie outside the report, as -1 and 99 do below.
    int current;
    std::optional<int> expected;
};

TEST_F(LogReportTest, NextMarkedLineSearchesDownThenWraps) {
    const TLogReport report = Report({
        u"10:00:01: ERROR: X"_s,          // 0
        u"10:00:02: WARNING: Y"_s,        // 1
        u"10:00:03: ERROR: Z"_s,          // 2
        u"10:00:04: done"_s,              // 3
        u"10:00:05: ERROR: WARNING: B"_s, // 4
    });
    // The search starts one line below the caret and continues from the top when it reaches the
    // end. From 2 it passes 3 and finds 4; from 4 nothing follows, so it wraps to 0. A caret of 99
    // is treated as 4 and therefore also gives 0.
    const NextCase cases[] = {
        {"first error to the next", true, 0, 2},
        {"third error wraps to the last", true, 2, 4},
        {"last error wraps to the first", true, 4, 0},
        {"from a plain line", true, 3, 4},
        {"caret before any line", true, -1, 0},
        {"caret past the end clamps to the last line", true, 99, 0},
        {"warning reached also on an error line", false, 1, 4},
        {"warning wraps", false, 4, 1},
        {"only warning line is found from itself", false, 3, 4},
    };
    for (const NextCase& c : cases)
        EXPECT_EQ(c.error ? report.NextError(c.current) : report.NextWarning(c.current), c.expected)
            << c.name;

    const TLogReport single = Report({u"a"_s, u"ERROR: only"_s});
    EXPECT_EQ(single.NextError(1), 1) << "the search includes the current line after wrapping";
    // With no match the result is empty, not the current line, and an empty report behaves the
    // same way.
    EXPECT_EQ(single.NextWarning(0), std::nullopt);
    EXPECT_EQ(Report({}).NextError(0), std::nullopt);
}

TEST_F(LogReportTest, TitlesAndCaptions) {
    const TLogReport report = Report({u"ERROR: a"_s, u"ERROR: b"_s});
    EXPECT_EQ(report.Title(), u"Log: 2024-03-05 14:30:00");
    EXPECT_EQ(report.ErrorsCaption(), u"Errors: 2");
    EXPECT_EQ(report.WarningsCaption(), u"Warnings: 0");
    EXPECT_EQ(Report({}, false).Title(), u"History");
    // A name too short to hold a timestamp leaves just the prefix, trailing space included.
    EXPECT_EQ(TLogReport(u"a;b"_s, {}, true, TLogMarkers::Current()).Title(), u"Log: ")
        << "short names are safe";
}

// A loaded report's title names its job: a run log lies in the job's log folder, a history is named
// after the job.
TEST_F(LogReportTest, LoadedTitleNamesTheJob) {
    struct Case {
        const char* name;
        QString file;
        bool runLog;
        QString title;
    };
    // The job comes from the parent folder for a run log, but from the text after "history - " for
    // a history. When that text is empty or the prefix is absent, the title is the bare word with
    // no dangling dash.
    const Case cases[] = {
        {"run log", u"logs/My Docs/2024-03-05 14;30;00.txt"_s, true, u"Log: 2024-03-05 14:30:00 - My Docs"_s},
        {"history", u"logs/history - My Docs.txt"_s, false, u"History - My Docs"_s},
        {"history of no job", u"logs/history - .txt"_s, false, u"History"_s},
        {"any other text file", u"logs/notes.txt"_s, false, u"History"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = HomePath(c.file);
        testing::WriteFileBytes(path, "10:00:01: ok\r\n");
        const std::optional<TLogReport> report = TLogReport::Load(path, c.runLog, TLogMarkers::Current());
        // Must be an assertion that stops the test, because the next line dereferences the
        // optional.
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(report->Title(), c.title);
    }
}

TEST_F(LogReportTest, LoadsUtf8WithAnyLineEnds) {
    const QString path = HomePath(u"logs/2024-03-05 14;30;00.txt"_s);
    // The literal is split after the byte order mark because a hex escape takes in every hex digit
    // that follows: joined up, \xBF would swallow the "10" of the time.
    testing::WriteFileBytes(path, "\xEF\xBB\xBF"
                                  "10:00:01: ERROR: \xC3\xA4rger\r\n10:00:02: WARNING: Y\n10:00:03: ok\r");
    const std::optional<TLogReport> report = TLogReport::Load(path, true, TLogMarkers::Current());
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->LogFileName(), u"2024-03-05 14;30;00.txt");
    // The byte order mark is gone from the first line, and CRLF, LF and a lone CR each end a line.
    // The final CR adds no empty fourth line.
    EXPECT_EQ(report->Lines(),
              QStringList({u"10:00:01: ERROR: ärger"_s, u"10:00:02: WARNING: Y"_s, u"10:00:03: ok"_s}));
    EXPECT_EQ(report->Text(), u"10:00:01: ERROR: ärger\n10:00:02: WARNING: Y\n10:00:03: ok");
    EXPECT_EQ(report->ErrorCount(), 1);
    EXPECT_EQ(report->WarningCount(), 1);

    EXPECT_FALSE(TLogReport::Load(HomePath(u"missing.txt"_s), true, TLogMarkers::Current()).has_value());
    // This folder exists, since the file written above lies in it, so the case differs from a
    // missing path.
    EXPECT_FALSE(TLogReport::Load(HomePath(u"logs"_s), true, TLogMarkers::Current()).has_value())
        << "a folder is not a report";
}

TEST_F(LogReportTest, LoadsAndSavesOnAWorkerOrHereWithoutOne) {
    for (const bool threadsRefused : {false, true}) {
        SCOPED_TRACE(threadsRefused ? "threads refused" : "on a worker");
        // Held in an optional outside the if so that the object lives until the end of this pass
        // and covers all its loads and saves.
        std::optional<testing::ThreadRefusal> refusal;
        if (threadsRefused)
            refusal.emplace();
        const QString path = HomePath(u"history.txt"_s);
        testing::WriteFileBytes(path, "ERROR: a\r\nb\r\n");
        QObject context;
        // The outer optional tells whether the callback has run, the inner one whether the load
        // succeeded. A single level could not tell a failed load from one still pending.
        std::optional<std::optional<TLogReport>> loaded;
        LoadLogReportInBackground(path, false, &context,
                                  [&](std::optional<TLogReport> r) { loaded = std::move(r); });
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return loaded.has_value(); }));
        ASSERT_TRUE(loaded->has_value());
        EXPECT_FALSE((*loaded)->IsRunLog());
        EXPECT_EQ((*loaded)->ErrorCount(), 1);

        std::optional<bool> saved;
        const QString copy = HomePath(u"copy"_s);
        SaveTextInBackground(copy, (*loaded)->Lines(), &context, [&](bool ok) { saved = ok; });
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return saved.has_value(); }));
        EXPECT_TRUE(*saved);
        // Saving writes a byte order mark and ends every line with CRLF, the last included,
        // although the loaded file had no mark. The split literal keeps the E of ERROR, a hex
        // digit, out of the escape.
        EXPECT_EQ(testing::ReadFileBytes(copy), "\xEF\xBB\xBF"
                                                "ERROR: a\r\nb\r\n")
            << "no extension is added";

        // Without the reset the wait below would see the earlier result and return at once.
        saved.reset();
        // The missing parent folders are not created; the failure arrives as false through the
        // same callback.
        SaveTextInBackground(HomePath(u"no/such/folder/x.txt"_s), {u"a"_s}, &context,
                             [&](bool ok) { saved = ok; });
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return saved.has_value(); }));
        EXPECT_FALSE(*saved);

        loaded.reset();
        // A failed load still calls back, with an empty report, so the wait ends and only the
        // inner optional is empty.
        LoadLogReportInBackground(HomePath(u"missing.txt"_s), true, &context,
                                  [&](std::optional<TLogReport> r) { loaded = std::move(r); });
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return loaded.has_value(); }));
        EXPECT_FALSE(loaded->has_value());
    }
}

} // namespace
} // namespace morvane
