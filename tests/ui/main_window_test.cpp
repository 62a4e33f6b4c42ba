/*
 * Drives the main window over a catalogue of jobs in a temporary home and checks what the user
 * sees: rows, enabled commands, captions, events, sizes and stored settings. Tests change a job's
 * status or the events log directly and then send a tick, on which the window catches up; commands
 * are triggered through their actions, and questions end up in the scripted prompt. The window is
 * built on the first call of Window(), so the translation table, log list or settings a test needs
 * are put in place before that call. Translations and options sit behind global accessors, not in
 * the window.
 */
#include "main_window_fixture.h"

#include "fixtures/temp_home.h"
#include "formats/events_log.h"
#include "i18n/catalogue_loader.h"
#include "i18n/translation.h"
#include "options/options.h"
#include "scripted_prompt.h"
#include "silent_windows.h"
#include "ui/job_row_delegate.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

class MainWindowTest : public test::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        first = &catalogue->Append(std::make_unique<TJob_FilesAndFolders>(u"Documents"_s));
        first->Settings.DestinationPath = u"/media/usb"_s;
        second = &catalogue->Append(std::make_unique<TJob_FilesAndFolders>(u"Photos"_s));
        second->Settings.DestinationPath = u"\\\\nas\\photos"_s;
    }
    // The counts are the jobs, running and cancelled totals for the status bar. Tick reports none
    // running whatever the jobs' own statuses are; the commands follow the status of the selected
    // job, not these numbers.
    void Tick() { Window().RefreshAfterTick({catalogue->Count(), 0, 0}); }
    QString Cell(int row, int column) {
        return Window().JobRows().data(Window().JobRows().index(row, column)).toString();
    }

    // Borrowed: the catalogue owns the jobs. Moving a job in the list leaves its address as it is,
    // which the moving test relies on.
    TJob* first = nullptr;
    TJob* second = nullptr;
};

// Each result tone reads on the list's background and on the selection, in a light and in a dark
// theme, and keeps its hue so red, amber and green stay apart.
TEST(ResultToneColourTest, KeepsItsHueAndReadableContrastOnLightAndDarkThemes) {
    const struct {
        const char* theme;
        QColor base;
        QColor highlight;
    } themes[] = {
        {"light", QColor(255, 255, 255), QColor(48, 140, 198)},
        {"light, pale selection", QColor(255, 255, 255), QColor(101, 178, 255)},
        {"dark", QColor(42, 42, 42), QColor(42, 130, 218)},
        {"dark, black base", QColor(0, 0, 0), QColor(61, 174, 233)},
    };
    const std::pair<TResultTone, int> tones[] = {
        {TResultTone::Red, 0}, {TResultTone::Amber, 36}, {TResultTone::Green, 120}};
    // A marker for the fallback: its hue, 210, is none of the three tone hues, so a result equal
    // to it can be told from a tone.
    const QColor normal(1, 2, 3);
    for (const auto& theme : themes) {
        for (const QColor& background : {theme.base, theme.highlight}) {
            for (const auto& [tone, hue] : tones) {
                SCOPED_TRACE(std::string(theme.theme) + " on " + background.name().toStdString() + ", hue " +
                             std::to_string(hue));
                const QColor colour = ResultToneColour(tone, background, normal);
                if (colour == normal)
                    continue; // a middle-grey background: the plain text colour, checked by its theme
                EXPECT_GE(ContrastRatio(colour, background), 4.5) << colour.name().toStdString();
                EXPECT_EQ(colour.hslHue(), hue) << colour.name().toStdString();
            }
        }
    }
    EXPECT_EQ(ResultToneColour(TResultTone::Normal, Qt::white, normal), normal);
    // The top of the scale: (1 + 0.05) / (0 + 0.05) = 21. The 4.5 asked for above is the WCAG
    // minimum for text of normal size.
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 0.01);
}

TEST_F(MainWindowTest, TheJobListShowsOneRowPerJob) {
    TMainWindow& w = Window();
    ASSERT_EQ(JobsList()->model()->rowCount(), 2);
    EXPECT_EQ(Cell(0, 0), u"Documents"_s);
    EXPECT_EQ(Cell(1, 1), u"Backup to \\nas\\photos"_s);
    EXPECT_EQ(Cell(1, 3), u"Never started"_s);
    EXPECT_EQ(JobsList()->model()->headerData(3, Qt::Horizontal).toString(), u"Last Result"_s);
    EXPECT_EQ(w.SelectedRow(), 0);
}

TEST_F(MainWindowTest, BackupMarksTheSelectedIdleJobWaiting) {
    TMainWindow& w = Window();
    w.SelectRow(1);
    ASSERT_TRUE(Action(u"backupAction"_s)->isEnabled());
    Action(u"backupAction"_s)->trigger();
    EXPECT_EQ(second->Run.Status, jsWaiting);
    EXPECT_EQ(first->Run.Status, jsNone);
    EXPECT_EQ(Cell(1, 2), u"Waiting"_s);
    EXPECT_TRUE(prompt.asked.isEmpty());
}

TEST_F(MainWindowTest, CommandsFollowTheSelectedJobsStatus) {
    TMainWindow& w = Window();
    second->Run.Status = jsRunning;
    w.SelectRow(1);
    Tick();
    EXPECT_FALSE(Action(u"backupAction"_s)->isEnabled());
    EXPECT_FALSE(Action(u"restoreAction"_s)->isEnabled());
    EXPECT_FALSE(Action(u"viewLogAction"_s)->isEnabled());
    EXPECT_FALSE(Action(u"viewHistoryAction"_s)->isEnabled());
    EXPECT_TRUE(Action(u"pauseAction"_s)->isEnabled());
    EXPECT_TRUE(Action(u"cancelAction"_s)->isEnabled());
    EXPECT_EQ(Action(u"pauseAction"_s)->text(), u"Pause"_s);
    EXPECT_EQ(Cell(1, 2), u"Running"_s);

    // One action serves both directions: running goes to paused and paused back to running. Its
    // caption is checked after the tick that follows the change.
    Action(u"pauseAction"_s)->trigger();
    EXPECT_EQ(second->Run.Status, jsPaused);
    Tick();
    EXPECT_EQ(Action(u"pauseAction"_s)->text(), u"Resume"_s);
    Action(u"pauseAction"_s)->trigger();
    EXPECT_EQ(second->Run.Status, jsRunning);

    // The second job is still running here, so an idle selection is enough to get the backup
    // command back while another job runs.
    w.SelectRow(0);
    Tick();
    EXPECT_TRUE(Action(u"backupAction"_s)->isEnabled());
    EXPECT_FALSE(Action(u"pauseAction"_s)->isEnabled());
    // The catalogue commands are offered for an idle job.
    EXPECT_TRUE(Action(u"settingsAction"_s)->isEnabled());
    EXPECT_TRUE(Action(u"removeAction"_s)->isEnabled());
}

TEST_F(MainWindowTest, AboutGoesThroughThePrompt) {
    Action(u"aboutAction"_s)->trigger();
    ASSERT_EQ(prompt.asked.size(), 1);
    EXPECT_TRUE(prompt.asked.first().startsWith(u"Information: Morvane Backup\nVersion: 2.3"_s));
}

TEST_F(MainWindowTest, TheTickFillsTheEventsAndTheStatusBar) {
    TMainWindow& w = Window();
    AddToEventsLog(u"\"Documents\" backup is started."_s);
    // The three counts come out as Jobs, Running and Cancelled. No job in the catalogue is
    // running, so "Running: 1" can come from the tick alone.
    w.RefreshAfterTick({2, 1, 0});
    ASSERT_EQ(w.Events().Lines().size(), 1);
    EXPECT_TRUE(w.Events().Lines().first().endsWith(u"\"Documents\" backup is started."_s));
    QStringList texts;
    for (const QLabel* label : w.statusBar()->findChildren<QLabel*>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(u"Jobs: 2"_s)) << texts.join(u", "_s).toStdString();
    EXPECT_TRUE(texts.contains(u"Running: 1"_s));
    EXPECT_TRUE(texts.contains(u"Cancelled: 0"_s));
}

TEST_F(MainWindowTest, ChoosingALanguageRetranslatesAndRemembersIt) {
    // One row per language: its name, its code, then the texts, where the entries at one position
    // translate each other: "Backup" is "Sichern". It is set before the window is made, and the
    // language menu has one entry for each row.
    Catalogue().Table = {{u"English"_s, u"en"_s, u"Backup"_s, u"Settings"_s, u"Ready"_s},
                         {u"Deutsch"_s, u"de"_s, u"Sichern"_s, u"Einstellungen"_s, u"Bereit"_s}};
    TMainWindow& w = Window();
    const QList<QAction*> items = test::Child<QMenu>(w, u"languageMenu"_s)->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1]->text(), u"Deutsch"_s);
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_EQ(Action(u"settingsAction"_s)->text(), u"Settings..."_s);

    // The choice takes effect without a tick or a restart, and it is kept twice: as the code "de"
    // in the settings file and as row index 1 in the options.
    items[1]->trigger();
    EXPECT_TRUE(items[1]->isChecked());
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_EQ(Action(u"backupAction"_s)->text(), u"Sichern"_s);
    EXPECT_EQ(Action(u"settingsAction"_s)->text(), u"Einstellungen"_s); // no "..." in German
    EXPECT_EQ(Cell(0, 2), u"Bereit"_s);
    EXPECT_EQ(TSettingsStore(IniPath()).ReadString(u"CurrentLanguage"_s), u"de"_s);
    EXPECT_EQ(GlobalOptions().Language.iLanguage, 1);
}

// The mnemonic letter of a caption ("E&vents" -> 'v'), or nothing.
std::optional<QChar> MnemonicOf(const QString& text) {
    // Stops one short of the end, so a trailing "&" is ignored and an empty caption gives nothing.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        // Lower case, because Alt+E and Alt+e are one key and must collide in the map of owners.
        if (text[i + 1] != u'&')
            return text[i + 1].toLower();
        // Skips the second "&" as well, or it would be taken for a marker: in "A&&&B" the pair at
        // 1 and 2 is passed and the "&" at 3 gives 'b'.
        ++i; // "&&" is a plain ampersand
    }
    return std::nullopt;
}

// Alt+letter reaches one place in each language: the menus and every captioned control of the window.
TEST_F(MainWindowTest, MnemonicsAreUniqueInEveryLanguage) {
    QFile file(QStringLiteral(MORVANE_SOURCE_DIR "/data/transl.dt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    Catalogue().Table = ParseTranslationFile(file.readAll()).value();
    TMainWindow& w = Window();
    for (int language = 0; language < Catalogue().Table.size(); ++language) {
        Catalogue().CurrentLanguageIndex = language;
        w.TranslateInterface();
        QStringList captions;
        // Just the menu titles are collected: letters inside a menu work while it is open, so they
        // do not compete with the window's.
        for (QAction* menu : w.menuBar()->actions())
            captions << menu->text();
        for (QLabel* label : w.findChildren<QLabel*>())
            captions << label->text();
        for (QAbstractButton* button : w.findChildren<QAbstractButton*>())
            captions << button->text();
        QMap<QChar, QString> owners;
        for (const QString& caption : captions) {
            const std::optional<QChar> letter = MnemonicOf(caption);
            if (!letter)
                continue;
            EXPECT_FALSE(owners.contains(*letter))
                << Catalogue().Table[language][0].toStdString() << ": Alt+" << QString(*letter).toStdString()
                << " for both " << owners.value(*letter).toStdString() << " and " << caption.toStdString();
            owners.insert(*letter, caption);
        }
        EXPECT_GE(owners.size(), 6) << "every menu and the events pane have one";
    }
}

// Tab leaves the jobs list; the arrow keys move within it.
TEST_F(MainWindowTest, TabLeavesTheJobsList) {
    TMainWindow& w = Window();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    JobsList()->setFocus();
    // A QTableView by default uses Tab to go from cell to cell, which would keep the keyboard
    // focus in the list.
    QTest::keyClick(JobsList(), Qt::Key_Tab);
    EXPECT_FALSE(JobsList()->hasFocus());
}

// Qt's own texts (standard buttons, file dialogs) change with the interface language and back.
TEST_F(MainWindowTest, QtsOwnTextsFollowTheInterfaceLanguage) {
    if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + u"/qtbase_de.qm"_s))
        GTEST_SKIP() << "Qt's translations are not installed";
    Catalogue().Table = {{u"English"_s, u"en"_s}, {u"Deutsch"_s, u"de"_s}};
    const QList<QAction*> items = test::Child<QMenu>(Window(), u"languageMenu"_s)->actions();
    ASSERT_EQ(items.size(), 2);
    // A new box for each call, so its button takes its text under the language now in force. The
    // "&" is removed because its place in the caption is up to the translation.
    const auto cancelText = [] {
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        return box.button(QDialogButtonBox::Cancel)->text().remove(u'&');
    };
    items[1]->trigger();
    EXPECT_EQ(cancelText(), u"Abbrechen"_s);
    items[0]->trigger();
    EXPECT_EQ(cancelText(), u"Cancel"_s);
}

TEST_F(MainWindowTest, ClosingHidesUnlessAllowedAndKeepsThePlacement) {
    TMainWindow& w = Window();
    w.show();
    // With no close query set, closing just hides the window and stores its placement; a fresh
    // settings store then reads that back from the file.
    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(TSettingsStore(IniPath()).ReadString(u"window_w"_s).has_value());
    EXPECT_EQ(TSettingsStore(IniPath()).ReadString(u"events_visible"_s), u"1"_s);

    bool asked = false;
    w.SetCloseQuery([&] {
        asked = true;
        return true;
    });
    w.show();
    // close() returns true when the close event is accepted, which the query's answer allows here.
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(asked);
}

// A small window (an 800x600 screen; a scale factor of 2 on 1280x800) gives its room to the jobs list
// before the events pane, also when a larger screen left a tall events pane in the stored placement; a
// roomy window keeps the events pane's stored height.
TEST_F(MainWindowTest, TheJobsListKeepsPriorityInASmallWindow) {
    // "shownAt" is the size at first show and "size" the final one. With no "expectedEvents" the
    // list has to be taller than the events pane. In the shrunk case a stored 300 out of 360 would
    // leave the list at most 60; in the grown case the stored 300 has to survive the small start
    // and come back.
    const struct {
        const char* name;
        QSize shownAt;
        QSize size;
        std::optional<int> storedEvents;
        std::optional<int> expectedEvents;
    } cases[] = {
        {"800x600 screen", QSize(720, 540), QSize(720, 540), std::nullopt, std::nullopt},
        {"scale 2 on 1280x800", QSize(576, 360), QSize(576, 360), std::nullopt, std::nullopt},
        {"scale 2, tall stored events pane", QSize(576, 360), QSize(576, 360), 300, std::nullopt},
        {"800x600 screen, tall stored events pane", QSize(720, 540), QSize(720, 540), 300, std::nullopt},
        {"shrunk after showing", QSize(1120, 900), QSize(576, 360), 300, std::nullopt},
        {"roomy window", QSize(1120, 900), QSize(1120, 900), 300, 300},
        {"grown after showing", QSize(576, 360), QSize(1120, 900), 300, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Window() returns the existing window if there is one, so the old one goes first;
        // removing the file clears what the previous case stored. A stored height is written
        // before the new window is made.
        window.reset();
        QFile::remove(IniPath());
        if (c.storedEvents)
            TSettingsStore(IniPath()).WriteString(u"events_height"_s, QString::number(*c.storedEvents));
        TMainWindow& w = Window();
        w.resize(c.shownAt);
        w.show();
        auto* splitter = qobject_cast<QSplitter*>(w.centralWidget());
        ASSERT_NE(splitter, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return splitter->height() > 0 && w.isVisible(); }));
        w.resize(c.size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.size() == c.size; }));
        const QList<int> sizes = splitter->sizes();
        ASSERT_EQ(sizes.size(), 2);
        if (c.expectedEvents) {
            EXPECT_EQ(sizes[1], *c.expectedEvents);
            continue;
        }
        EXPECT_GT(sizes[0], sizes[1]) << "jobs list " << sizes[0] << ", events " << sizes[1];
        // The list still shows whole rows, at least two of them.
        const QTableView* list = JobsList();
        EXPECT_GE(list->viewport()->height(), 2 * list->verticalHeader()->defaultSectionSize());
    }
}

TEST_F(MainWindowTest, MovingAJobKeepsItSelected) {
    TMainWindow& w = Window();
    w.SelectRow(0);
    EXPECT_FALSE(Action(u"moveUpAction"_s)->isEnabled());
    Action(u"moveDownAction"_s)->trigger();
    EXPECT_EQ(&catalogue->At(1), first);
    EXPECT_EQ(w.SelectedRow(), 1);
    EXPECT_EQ(Cell(1, 0), u"Documents"_s);
}

TEST_F(MainWindowTest, UpAndDownMoveTheSelectionWithinTheList) {
    TMainWindow& w = Window();
    const auto press = [&](Qt::Key key) {
        // The event goes straight to the list, so the test needs neither a shown window nor the
        // keyboard focus.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(JobsList(), &event);
    };
    w.SelectRow(0);
    press(Qt::Key_Up);
    EXPECT_EQ(w.SelectedRow(), 0);
    press(Qt::Key_Down);
    EXPECT_EQ(w.SelectedRow(), 1);
    press(Qt::Key_Down);
    EXPECT_EQ(w.SelectedRow(), 1);
    press(Qt::Key_Home);
    EXPECT_EQ(w.SelectedRow(), 1);
}

TEST_F(MainWindowTest, TheLogDropDownListsTheJobsLogs) {
    // The days repeat after 28 entries, 0 and 28 both giving 01; the index added at the end keeps
    // the 45 names apart.
    for (int i = 0; i < 45; ++i)
        first->LogList.append(u"2025-01-%1 10;00;00"_s.arg(i % 28 + 1, 2, 10, QChar(u'0')) +
                              QString::number(i));
    TMainWindow& w = Window();
    w.SelectRow(0);
    auto* button = w.findChild<QToolButton*>(u"viewLogButton"_s);
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->menu(), nullptr);
    // Emits the signal on which the menu is filled, without opening the menu.
    QMetaObject::invokeMethod(button->menu(), "aboutToShow", Qt::DirectConnection);
    const QList<QAction*> items = button->menu()->actions();
    ASSERT_EQ(items.size(), 30);
    // Of 45 logs the menu offers the last 30, so its first entry is number 45 - 30 = 15 and its
    // last one is 44.
    EXPECT_EQ(items.first()->text(), QString(first->LogList[15]).replace(u';', u':'));
    items.last()->trigger();
    ASSERT_EQ(prompt.asked.size(), 1);
    EXPECT_TRUE(prompt.asked.first().startsWith(u"Message: Log file does not exist: "_s));
}

TEST_F(MainWindowTest, TheEventsPanelFollowsTheNewestLineUnlessItHasTheFocus) {
    GlobalOptions().Logging.MaxNumberOfLinesInEventsLog = 40;
    TMainWindow& w = Window();
    w.show();
    QApplication::setActiveWindow(&w);
    auto* memo = w.findChild<QPlainTextEdit*>(u"eventsView"_s);
    ASSERT_NE(memo, nullptr);
    for (int i = 0; i < 60; ++i)
        AddToEventsLog(u"line %1"_s.arg(i));
    Tick();
    EXPECT_EQ(memo->document()->blockCount(), 40);
    EXPECT_TRUE(memo->toPlainText().endsWith(u"line 59"_s));
    QScrollBar* scroll = memo->verticalScrollBar();
    // Without a scroll range the next check would compare 0 with 0 and prove nothing.
    ASSERT_GT(scroll->maximum(), 0);
    EXPECT_EQ(scroll->value(), scroll->maximum());

    memo->setFocus();
    if (!memo->hasFocus())
        GTEST_SKIP() << "the platform gives no keyboard focus";
    // Now the view has the focus and is scrolled to the top: the new line is added, but the
    // position stays.
    scroll->setValue(0);
    AddToEventsLog(u"one more"_s);
    Tick();
    EXPECT_EQ(scroll->value(), 0);
    EXPECT_TRUE(memo->toPlainText().endsWith(u"one more"_s));
}

} // namespace
} // namespace morvane
