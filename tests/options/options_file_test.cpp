/*
 * Checks how the options record passes between memory and its scrambled file, and how first-start
 * defaults, autorun, variable expansion and process priority behave. For loading, Body builds an
 * image field by field, Store scrambles and writes it, and LoadOptions reads it into a record that
 * already holds other values, so a field the file lacks shows up as unchanged. In the other
 * direction, SaveOptions writes a record and the test loads it again or unscrambles its bytes.
 * Tests that touch files run in a temporary home, and TakeEventTexts collects the messages
 * recorded on the way.
 */
#include "fixtures/image_builder.h"
#include "fixtures/temp_home.h"
#include "options/options.h"
#include "options/options_file.h"
#include "platform/program_state.h"
#include "platform/system_effects.h"

#include <QDir>
#include <QFileInfo>

#include <sys/resource.h>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using testing::ImageBuilder;

class OptionsFileTest : public testing::TempHomeTest {
protected:
    QString Path() const { return OptionsFilePath(AppDir()); }
    // LoadOptions expects the scrambled form, so the plain image from the builder is converted
    // here before it reaches the disk.
    void Store(const ImageBuilder& body) { testing::WriteFileBytes(Path(), body.Scrambled()); }

    // A record whose every stored field differs from what the hand-built files below hold.
    static TOptions Untouched() {
        // These four are the single fields that Body writes only from some version on. Each is set
        // to the opposite of what Body writes, so a result tells whether the value came from the
        // file or was left alone.
        TOptions o;
        o.General.BlockSleepModeifJobIsScheduled = true;
        o.Processing.IfDestinationNotAvailable_Then = 0;
        o.Processing.RemovePreviousBackupIfCancelled = true;
        o.Processing.SkipLockedFiles = false;
        return o;
    }
};

// The body of a file of the given version: every field it has set to a recognisable value.
ImageBuilder Body(int version) {
    ImageBuilder b;
    // The order of these calls is the file format: no field carries a name or tag, so a reader
    // finds each one only by having read everything before it. Here come the version, the
    // language, autorun off and password protection on.
    b.I32(version).Str(u"de"_s).B8(0).B8(1);
    // Newer fields were put in the middle, not at the end, so from version 8 on everything after
    // this byte lies one byte further along.
    if (version >= 8)
        b.B8(0); // sleep blocking off
    // Password, priority, temporary folder, three log limits, a flag, log folder, another flag,
    // retries and wait. The numbers run from 2 to 7 without repeating, so a reader that slips by
    // one field gets a visibly wrong value.
    b.Str(u"secret"_s).I32(2).Str(u"/t"_s).I32(3).I32(4).I32(5).B8(1).Str(u"/l"_s).B8(1).I32(6).I32(7);
    if (version >= 6)
        b.I32(1); // then: pause
    if (version >= 7)
        b.B8(0); // do not remove cancelled backups
    b.B8(1).B8(1).B8(1);
    if (version >= 3)
        b.B8(1); // skip locked files
    // The excluded folders are stored as a count followed by that many strings.
    if (version >= 5)
        b.I32(2).Str(u"/a"_s).Str(u"%anypath%/b"_s);
    return b;
}

// Loads one image per row into a prepared record. Fields common to all versions must have the
// file's values, while those in the table depend on the version.
TEST_F(OptionsFileTest, EachVersionReadsItsFieldsAtTheirPositions) {
    struct Case {
        int version;
        bool sleepBlocking;
        int destinationThen;
        bool removeCancelled;
        bool skipLocked;
        qsizetype excluded;
    };
    // Version 2 lacks every optional field, so the values from Untouched survive. Version 5 adds
    // the locked-files flag and the folder list, 7 the follow-up action and the cancelled-backup
    // flag, and 8 the sleep flag.
    const Case cases[] = {
        {2, true, 0, true, false, 1},
        {5, true, 0, true, true, 3},
        {7, true, 1, false, true, 3},
        {8, false, 1, false, true, 3},
    };
    for (const Case& c : cases) {
        Store(Body(c.version));
        TOptions o = Untouched();
        // One entry is present before loading, so a version without the list ends with 1 and the
        // others with 1 + 2 = 3.
        o.ExcludedDirs = {u"kept"_s};
        ASSERT_TRUE(LoadOptions(o, Path())) << c.version;
        EXPECT_EQ(o.Language.LanguageOfInterface, u"de");
        EXPECT_FALSE(o.General.RunProgramAtLogon);
        EXPECT_TRUE(o.General.ProtectConfigurationbyPassword);
        EXPECT_EQ(o.General.BlockSleepModeifJobIsScheduled, c.sleepBlocking) << c.version;
        EXPECT_EQ(o.General.strProtectConfiguration_Password, u"secret");
        EXPECT_EQ(o.General.ProcessPriority, 2);
        EXPECT_EQ(o.General.PathForTempFiles, u"/t");
        EXPECT_EQ(o.Logging.MaxNumberOfLogsForEachJob, 3);
        EXPECT_EQ(o.Logging.MaxNumberOfLinesInHistory, 4);
        EXPECT_EQ(o.Logging.MaxNumberOfLinesInEventsLog, 5);
        EXPECT_TRUE(o.Logging.DontLogCopyingInternalFiles);
        EXPECT_EQ(o.Logging.PathForLogFiles, u"/l");
        EXPECT_TRUE(o.Processing.RunOnlyOneJobAtATime);
        EXPECT_EQ(o.Processing.IfDestinationNotAvailable_Retry_Times, 6);
        EXPECT_EQ(o.Processing.IfDestinationNotAvailable_Wait_Sec, 7);
        EXPECT_EQ(o.Processing.IfDestinationNotAvailable_Then, c.destinationThen) << c.version;
        EXPECT_EQ(o.Processing.RemovePreviousBackupIfCancelled, c.removeCancelled) << c.version;
        EXPECT_TRUE(o.Processing.PreventOtherAppsFromWritingDuringZipping);
        EXPECT_TRUE(o.Processing.DontUseBufferingForCopyOperations);
        EXPECT_TRUE(o.Processing.SkipHiddenSystemFiles);
        EXPECT_EQ(o.Processing.SkipLockedFiles, c.skipLocked) << c.version;
        EXPECT_EQ(o.ExcludedDirs.size(), c.excluded) << c.version; // appended to, not replaced
    }
    EXPECT_TRUE(TakeEventTexts().isEmpty());
}

// The file on disk is first made longer than what will be saved, so remains of the old content
// would follow the new if the save only overwrote the start. The non-ASCII password checks that
// text survives the round trip.
TEST_F(OptionsFileTest, SavedOptionsLoadBackExactlyEvenOverALongerFile) {
    ImageBuilder longer = Body(8);
    longer.Zeros(4096);
    Store(longer);
    TOptions saved = DefaultOptions();
    saved.General.strProtectConfiguration_Password = u"pässwörd"_s;
    saved.General.ProcessPriority = 3;
    saved.Processing.IfDestinationNotAvailable_Then = 1;
    saved.ExcludedDirs = {u"/home/ann/.cache"_s, u"%anypath%/node_modules"_s};
    ASSERT_TRUE(SaveOptions(saved, Path()));
    TOptions loaded;
    // Loading appends to this list, so it has to be empty for the comparison with the saved one to
    // hold.
    loaded.ExcludedDirs.clear();
    ASSERT_TRUE(LoadOptions(loaded, Path()));
    EXPECT_EQ(loaded.General.strProtectConfiguration_Password,
              saved.General.strProtectConfiguration_Password);
    EXPECT_EQ(loaded.General.ProcessPriority, 3);
    EXPECT_EQ(loaded.Processing.IfDestinationNotAvailable_Then, 1);
    EXPECT_EQ(loaded.ExcludedDirs, saved.ExcludedDirs);
    EXPECT_EQ(loaded.General.PathForTempFiles, saved.General.PathForTempFiles);
    EXPECT_EQ(loaded.Logging.PathForLogFiles, saved.Logging.PathForLogFiles);
    EXPECT_EQ(loaded.Language.LanguageOfInterface, saved.Language.LanguageOfInterface);
}

// Earlier versions stored one temporary folder shared by every user of the computer; such a file
// now names the user's own, and a folder the user chose stays as it was.
TEST_F(OptionsFileTest, TheSharedTemporaryFolderOfEarlierVersionsBecomesTheUsersOwn) {
    const QString own = HomePath(u"tmp/MorvaneBackupTmp-"_s + QString::number(::geteuid()));
    // The last row shows that the whole path decides: a folder with the old shared name in another
    // place counts as the user's choice and is kept.
    const std::pair<QString, QString> cases[] = {
        {HomePath(u"tmp/MorvaneBackupTmp"_s), own},
        {own, own},
        {HomePath(u"chosen"_s), HomePath(u"chosen"_s)},
        {HomePath(u"chosen/MorvaneBackupTmp"_s), HomePath(u"chosen/MorvaneBackupTmp"_s)},
    };
    for (const auto& [stored, loaded] : cases) {
        TOptions saved = DefaultOptions();
        saved.General.PathForTempFiles = stored;
        ASSERT_TRUE(SaveOptions(saved, Path()));
        TOptions o;
        ASSERT_TRUE(LoadOptions(o, Path()));
        EXPECT_EQ(o.General.PathForTempFiles, loaded) << stored.toStdString();
    }
}

TEST_F(OptionsFileTest, EmptyPasswordIsAZeroLengthWithNothingAfterIt) {
    TOptions o = DefaultOptions();
    o.Language.LanguageOfInterface = u"en"_s;
    ASSERT_TRUE(SaveOptions(o, Path()));
    // Offsets can only be checked on the unscrambled image. The password length starts at 4 + 8 +
    // 3 = 15 and takes four bytes, which puts the priority at 19.
    const QByteArray plain = UnscrambleFileImage(testing::ReadFileBytes(Path()));
    // version, "en" (4 + 4 bytes), three Booleans, then the password.
    EXPECT_EQ(plain.mid(15, 4), QByteArray(4, '\0'));
    EXPECT_EQ(plain.mid(19, 4), QByteArray("\x01\0\0\0", 4)); // the priority follows at once
}

TEST_F(OptionsFileTest, FailuresAreReportedWithTheirCodes) {
    TOptions o;
    EXPECT_FALSE(LoadOptions(o, Path())); // no file: silent
    EXPECT_TRUE(TakeEventTexts().isEmpty());

    ImageBuilder cut = Body(8);
    // The first 15 bytes hold the version, language and three flags, and the next four the
    // password length. Cutting at 20 leaves a single byte of the password text, so reading fails
    // there with the language already stored in the record.
    cut.bytes.truncate(20);
    Store(cut);
    EXPECT_FALSE(LoadOptions(o, Path()));
    EXPECT_EQ(TakeEventTexts(), QStringList{u"Error loading options. Code: 1"_s});
    EXPECT_EQ(o.Language.LanguageOfInterface, u"de"); // read before the damage

    QFile::remove(Path());
    // A folder under the file's name exists but can be neither read nor written as a file, which
    // gives a different code from damaged content and makes saving fail too.
    ASSERT_TRUE(QDir().mkpath(Path()));
    EXPECT_FALSE(LoadOptions(o, Path()));
    EXPECT_EQ(TakeEventTexts(), QStringList{u"Error loading options. Code: 2"_s});
    EXPECT_FALSE(SaveOptions(o, Path()));
}

// Applying defaults does more than fill the record: it also writes the autostart entry and seeds
// the exclusion list. The values set beforehand show which are reset (priority 3 becomes 1) and
// which are kept (language index 2).
TEST_F(OptionsFileTest, DefaultsOnFirstStartSwitchAutorunOn) {
    TOptions o;
    o.General.ProcessPriority = 3;
    o.Language.iLanguage = 2; // follows the catalogue, not the defaults
    ApplyDefaultOptions(o);
    EXPECT_TRUE(o.General.RunProgramAtLogon);
    EXPECT_EQ(o.General.ProcessPriority, 1);
    EXPECT_EQ(o.Language.iLanguage, 2);
    EXPECT_EQ(o.General.PathForTempFiles,
              HomePath(u"tmp/MorvaneBackupTmp-"_s + QString::number(::geteuid())));
    const QByteArray entry = testing::ReadFileBytes(AutorunEntryPath());
    EXPECT_TRUE(entry.contains("Exec=\"")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("/morvane-backup\" /hide\n")) << entry.toStdString();
    // The shipped default list is seeded and its variables expanded.
    EXPECT_TRUE(o.ExcludedDirs.contains(HomePath(u".cache"_s))) << o.ExcludedDirs.join(u' ').toStdString();
    EXPECT_TRUE(o.ExcludedDirs.contains(u"%anypath%/node_modules"_s));
}

TEST_F(OptionsFileTest, AutorunThatCannotBeWrittenIsRecordedAsOff) {
    // A regular file in the folder's place keeps the entry from being created, so the option must
    // end up off, matching what is really on disk.
    testing::WriteFileBytes(HomePath(u"config/autostart"_s), "a file where the folder should be");
    TOptions o;
    ApplyDefaultOptions(o);
    EXPECT_FALSE(o.General.RunProgramAtLogon);
    EXPECT_EQ(TakeEventTexts(),
              QStringList{u"Error writing the autostart entry. Make sure you have the rights."_s});
    EXPECT_TRUE(SetAutorun(false)); // nothing to remove is no failure
}

TEST_F(OptionsFileTest, AutorunOffRemovesTheEntry) {
    ASSERT_TRUE(SetAutorun(true));
    ASSERT_TRUE(QFileInfo::exists(AutorunEntryPath()));
    ASSERT_TRUE(SetAutorun(false));
    EXPECT_FALSE(QFileInfo::exists(AutorunEntryPath()));
}

TEST(ExpandEnvironmentVariablesTest, OnlyALeadingDefinedVariableIsExpanded) {
    qputenv("MORVANE_TEST_ROOT", "/Home/Ann");
    qputenv("MORVANE_TEST_OTHER", "/Other");
    // Removed explicitly, so the result does not depend on the environment the tests are started
    // in.
    qunsetenv("MORVANE_TEST_UNSET");
    QStringList entries = {
        u"%MORVANE_TEST_ROOT%/Cache"_s,                // expanded, its case kept
        u"%morvane_test_root%/x"_s,                    // the name is looked up as written
        u"%MORVANE_TEST_UNSET%/Temp"_s,                // undefined: unchanged
        u"/Some Dir/Keep Case"_s,                      // no variable: unchanged
        u"%MORVANE_TEST_ROOT%/%MORVANE_TEST_OTHER%"_s, // only the first is expanded
        u"%anypath%/Node_Modules"_s,                   // not a variable
        QString(),
    };
    // The list is changed in place and keeps its order and length, so each result is compared at
    // the index of its input.
    ExpandEnvironmentVariables(entries);
    EXPECT_EQ(entries[0], u"/Home/Ann/Cache");
    EXPECT_EQ(entries[1], u"%morvane_test_root%/x");
    EXPECT_EQ(entries[2], u"%MORVANE_TEST_UNSET%/Temp");
    EXPECT_EQ(entries[3], u"/Some Dir/Keep Case");
    EXPECT_EQ(entries[4], u"/Home/Ann/%MORVANE_TEST_OTHER%");
    EXPECT_EQ(entries[5], u"%anypath%/Node_Modules");
    EXPECT_EQ(entries[6], u"");
}

// Tries a number on either side of the values used elsewhere in these tests and compares the
// process's nice value before and after.
TEST(ProcessPriorityTest, UnknownValueChangesNothing) {
    errno = 0;
    const int before = ::getpriority(PRIO_PROCESS, 0);
    SetProcessPriority(7);
    SetProcessPriority(-1);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), before);
}

} // namespace
} // namespace morvane
