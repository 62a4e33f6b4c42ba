// The events panel, the status bar counters and the window placement.

#include "control/events_model.h"
#include "control/status_bar_texts.h"
#include "control/window_placement.h"

#include "fixtures/temp_home.h"
#include "i18n/translation.h"
#include "options/options.h"
#include "platform/date_time.h"
#include "scripted_prompt.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

// Checks three parts of the main window's state without opening a window: the events panel's
// lines, the status bar counters and the stored window placement. Events are added through a free
// function and reach a model only when its Flush runs, so the tests add first, flush, then read
// the lines. The counters and the placement are compared as plain values, the placement after a
// trip through a settings file under the test's home folder. The line limit, the clock and the
// translation catalogue are shared state that the tests change directly.
class MainWindowStateTest : public testing::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        UseDefaultOptions();
    }
};

// Cuts the time stamp off each line so that tests can compare the message alone. The first colon
// followed by a blank ends the stamp: in "14:05:09: one" the inner colons have digits after them.
// A line without that separator would lose its first character, as indexOf gives -1 and the cut
// starts at 1.
QStringList Texts(const QStringList& lines) {
    QStringList texts;
    for (const QString& line : lines)
        texts.append(line.mid(line.indexOf(u": "_s) + 2));
    return texts;
}

TEST_F(MainWindowStateTest, TheEventsPanelKeepsTheNewestLinesUpToTheLimit) {
    GlobalOptions().Logging.MaxNumberOfLinesInEventsLog = 3;
    TEventsModel events;
    // Flush reports whether the shown lines changed; with nothing added yet it returns false.
    EXPECT_FALSE(events.Flush());
    AddToEventsLog(u"one"_s);
    AddToEventsLog(u"two"_s);
    EXPECT_TRUE(events.Flush());
    EXPECT_EQ(Texts(events.Lines()), (QStringList{u"one"_s, u"two"_s}));
    // Two lines held plus three new ones make five, so a limit of 3 drops "one" and "two".
    for (const char* text : {"three", "four", "five"})
        AddToEventsLog(QString::fromLatin1(text));
    EXPECT_TRUE(events.Flush());
    EXPECT_EQ(Texts(events.Lines()), (QStringList{u"three"_s, u"four"_s, u"five"_s}));

    // A lower limit trims at the next tick even without new lines.
    GlobalOptions().Logging.MaxNumberOfLinesInEventsLog = 1;
    EXPECT_TRUE(events.Flush());
    EXPECT_EQ(Texts(events.Lines()), QStringList{u"five"_s});
    // Zero means no lines at all, not an unlimited panel.
    GlobalOptions().Logging.MaxNumberOfLinesInEventsLog = 0;
    events.Flush();
    EXPECT_TRUE(events.Lines().isEmpty());
}

// The panel's stamps follow the interface language, whatever the system's locale (the tests run in C),
// and keep the moment the event happened, not the tick that showed it.
TEST_F(MainWindowStateTest, EventStampsFollowTheInterfaceLanguage) {
    const struct {
        const char* code;
        QString line;
    } cases[] = {
        {"de", u"03.03.25 14:05:09: Sicherung beendet"_s},
        {"fr", u"03/03/2025 14:05:09: Sicherung beendet"_s},
    };
    TFakeClock clock(QDateTime(QDate(2025, 3, 3), QTime(14, 5, 9)));
    SetClock(&clock);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Catalogue().CurrentLanguageCode = QString::fromLatin1(c.code);
        if (QLocale::system().language() == QLocale(Catalogue().CurrentLanguageCode).language())
            continue; // the system's own regional formats apply
        // The previous case moved the clock an hour on, so each case sets it back.
        clock.Set(QDateTime(QDate(2025, 3, 3), QTime(14, 5, 9)));
        TEventsModel events;
        AddToEventsLog(u"Sicherung beendet"_s);
        // The clock reads 15:05:09 at the flush, yet the expected line says 14:05:09: the stamp is
        // taken when the event is added.
        clock.AdvanceSeconds(3600);
        events.Flush();
        EXPECT_EQ(events.Lines(), QStringList{c.line});
    }
    // The fake clock is a local installed by address, so it must be detached before it is
    // destroyed.
    SetClock(nullptr);
}

TEST_F(MainWindowStateTest, SavingTheEventsWritesUtf8ToTheChosenFile) {
    TEventsModel events;
    AddToEventsLog(u"Sicherung „Docs“ beendet"_s);
    events.Flush();
    test::ScriptedPrompt prompt;
    const QString chosen = HomePath(u"events"_s);
    prompt.Push(chosen);
    EXPECT_TRUE(events.SaveToFile(prompt));
    EXPECT_EQ(prompt.asked, QStringList{u"ChooseSaveFile: Save to file..."_s});
    // The default extension is added to a name typed without one.
    const QByteArray bytes = testing::ReadFileBytes(chosen + u".txt"_s);
    // Looks for the message within the bytes because the line also carries a stamp of the current
    // time. The curly quotes are outside ASCII, so another encoding would not match.
    EXPECT_TRUE(bytes.contains(u"Sicherung „Docs“ beendet"_s.toUtf8()));

    prompt.Cancel();
    EXPECT_FALSE(events.SaveToFile(prompt));

    // The parent folder does not exist, so saving returns false as a cancel does, but here an
    // error message is the last thing asked.
    prompt.Push(HomePath(u"no-such-folder/e.txt"_s));
    EXPECT_FALSE(events.SaveToFile(prompt));
    EXPECT_TRUE(prompt.asked.last().startsWith(u"Error: "_s)) << prompt.asked.last().toStdString();
}

TEST_F(MainWindowStateTest, StatusTextsChangeOnlyWhenACountDoes) {
    TStatusBarTexts texts;
    EXPECT_TRUE(texts.Update({3, 1, 2}));
    EXPECT_EQ(texts.Jobs(), u"Jobs: 3"_s);
    EXPECT_EQ(texts.Running(), u"Running: 1"_s);
    EXPECT_EQ(texts.Cancelled(), u"Cancelled: 2"_s);
    // Equal counts return false; one differing count, such as running going from 1 to 0, is enough
    // for true.
    EXPECT_FALSE(texts.Update({3, 1, 2}));
    EXPECT_TRUE(texts.Update({3, 0, 2}));
    EXPECT_EQ(texts.Running(), u"Running: 0"_s);

    Catalogue().Table = {{u"English"_s, u"en"_s, u"Jobs"_s}, {u"Deutsch"_s, u"de"_s, u"Aufträge"_s}};
    Catalogue().CurrentLanguageIndex = 1;
    // The counts are remembered: the caption changes language while the 3 from the last Update
    // stays.
    EXPECT_TRUE(texts.Retranslate());
    EXPECT_EQ(texts.Jobs(), u"Aufträge: 3"_s);
    EXPECT_EQ(TStatusBarTexts::WidestJobs(), u"Aufträge: 1000"_s);
}

TEST_F(MainWindowStateTest, ThePlacementSurvivesARoundTrip) {
    const TSettingsStore settings(HomePath(u"config/settings.ini"_s));
    TWindowPlacement placement;
    // A negative position is valid and must keep its sign in the file.
    placement.X = -20;
    placement.Y = 40;
    placement.Width = 1024;
    placement.Height = 700;
    placement.Maximised = true;
    placement.EventsHeight = 160;
    placement.Save(settings);

    const TWindowPlacement loaded = TWindowPlacement::Load(settings);
    EXPECT_EQ(loaded.X, -20);
    EXPECT_EQ(loaded.Y, 40);
    EXPECT_EQ(loaded.Width, 1024);
    EXPECT_EQ(loaded.Height, 700);
    EXPECT_EQ(loaded.Maximised, true);
    EXPECT_EQ(loaded.EventsHeight, 160);
    // The test never sets these two values, so what is stored are the placement's defaults, with
    // booleans written as 0 or 1.
    EXPECT_EQ(settings.ReadString(u"view_as_cards"_s), u"0"_s);
    EXPECT_EQ(settings.ReadString(u"events_visible"_s), u"1"_s);
}

TEST_F(MainWindowStateTest, MissingOrOddValuesLeaveTheDesignedPlacement) {
    const TSettingsStore absent(HomePath(u"config/none.ini"_s));
    EXPECT_FALSE(TWindowPlacement::Load(absent).AnyStored());
    EXPECT_FALSE(QFile::exists(absent.Path())) << "loading must not create the key";

    const TSettingsStore partial(HomePath(u"config/partial.ini"_s));
    // Written as raw strings to get values that Save would not produce.
    partial.WriteString(u"window_w"_s, u"800"_s);
    partial.WriteString(u"window_h"_s, u"tall"_s);
    partial.WriteString(u"window_m"_s, u"2"_s);
    const TWindowPlacement loaded = TWindowPlacement::Load(partial);
    EXPECT_TRUE(loaded.AnyStored());
    EXPECT_EQ(loaded.Width, 800);
    // Text that is not a number counts as missing, without affecting the valid width beside it.
    EXPECT_FALSE(loaded.Height.has_value());
    EXPECT_FALSE(loaded.X.has_value());
    EXPECT_FALSE(loaded.EventsHeight.has_value());
    // Any value other than 1 makes the window normal.
    EXPECT_EQ(loaded.Maximised, false);
}

} // namespace
} // namespace morvane
