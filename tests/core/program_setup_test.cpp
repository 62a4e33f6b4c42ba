/*
 * Checks where the program's directories lie and how PrepareApplicationDirectories creates or
 * tightens them in a temporary home. Each test first puts the disk into a starting state, calls
 * the function, then looks at the folders, the event texts and ClosingRequested. Success leaves
 * ClosingRequested false; failure sets it and fills the error box text.
 */
#include "core/program_setup.h"
#include "fixtures/temp_home.h"
#include "platform/program_state.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace morvane {
namespace {

class ProgramStateTest : public testing::TempHomeTest {};

TEST_F(ProgramStateTest, DirectoriesFollowTheXdgFolders) {
    EXPECT_EQ(Program().ApplicationDirectory, HomePath(QStringLiteral("config/Morvane Backup")));
    EXPECT_EQ(Program().CommonApplicationDirectory, HomePath(QStringLiteral("data/Morvane Backup")));
    EXPECT_EQ(Program().TempFolderName, u"MorvaneBackupTmp");
}

TEST_F(ProgramStateTest, CreatesMissingDirectoriesPrivatelyAndSaysSo) {
    // Removed first so that the call has to create the directory rather than find it.
    ASSERT_TRUE(QDir(AppDir()).removeRecursively());
    QString errorBox;
    ASSERT_TRUE(PrepareApplicationDirectories(Program(), &errorBox));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(AppDir()).constData(), &info), 0);
    // The mask drops the file type bits that st_mode also carries; 0700 leaves access to the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(QFileInfo(Program().CommonApplicationDirectory).isDir());
    const QStringList events = TakeEventTexts();
    // Stops the test here on a wrong count, since events[0] must not be read from an empty list.
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0], u"Application directory is created: " + AppDir());
    EXPECT_FALSE(Program().ClosingRequested);
}

TEST_F(ProgramStateTest, AnAccountWithoutItsConfigurationAndDataFoldersGetsThem) {
    // Here the parent folders go too, so more than one level has to be created. The null argument
    // shows that the error text is optional.
    ASSERT_TRUE(QDir(HomePath(QStringLiteral("config"))).removeRecursively());
    ASSERT_TRUE(QDir(HomePath(QStringLiteral("data"))).removeRecursively());
    ASSERT_TRUE(PrepareApplicationDirectories(Program(), nullptr));
    EXPECT_TRUE(QFileInfo(AppDir()).isDir());
    EXPECT_TRUE(QFileInfo(Program().CommonApplicationDirectory).isDir());
    EXPECT_FALSE(Program().ClosingRequested);
}

TEST_F(ProgramStateTest, ExistingDirectoryIsTightenedWithoutAnEvent) {
    ASSERT_EQ(::chmod(QFile::encodeName(AppDir()).constData(), 0755), 0);
    // With both directories in place nothing needs creating, so the event list must stay empty
    // although the mode changes from 0755 to 0700.
    ASSERT_TRUE(QDir().mkpath(Program().CommonApplicationDirectory));
    ASSERT_TRUE(PrepareApplicationDirectories(Program(), nullptr));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(AppDir()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(TakeEventTexts().isEmpty());
}

TEST_F(ProgramStateTest, AnUncreatableDirectoryEndsTheProgramWithAnErrorBox) {
    ASSERT_TRUE(QDir(AppDir()).removeRecursively());
    // A plain file holding the directory's name makes its creation impossible.
    testing::WriteFileBytes(AppDir(), "a file where the folder should be");
    QString errorBox;
    EXPECT_FALSE(PrepareApplicationDirectories(Program(), &errorBox));
    EXPECT_TRUE(Program().ClosingRequested);
    EXPECT_EQ(errorBox,
              u"ERROR: Unable to create application directory:" + AppDir() +
                  u"\r\n\r\nPlease make sure the directory is accessible, and restart the program.");
    // The event is a single line without the advice shown in the box, so the two texts are checked
    // separately.
    EXPECT_EQ(TakeEventTexts(), QStringList{u"ERROR: Unable to create application directory: " + AppDir()});
}

} // namespace
} // namespace morvane
