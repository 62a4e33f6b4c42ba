/*
 * Connects a job to its destination, first a plain folder and then SMB shares, and checks what
 * success and failure leave behind. ConnectToStorage reads the job's settings and returns a
 * result, and it also writes to the job: log lines, the error count and NetworkConnection, which
 * DisconnectFromStorage drops again. The share tests talk to a Samba server, while the others need
 * just the temporary home, a text or a path that is refused early. Since one job often serves
 * several attempts, its log and error count have to be cleared before exact values are compared
 * again.
 */
#include "fixtures/samba_server.h"
#include "fixtures/temp_home.h"
#include "jobs/job.h"
#include "storage/storage_connection.h"
#include "storage_test_support.h"

#include <QDir>

#include <algorithm>
#include <cerrno>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using testing::LogTexts;

class StorageConnectionTest : public testing::TempHomeTest {
protected:
    void SetUp() override {
        // The base fixture is set up before HomePath is used for the job's temporary folder.
        TempHomeTest::SetUp();
        testing::PrepareJob(job, HomePath(u"tmp"_s));
    }
    // The name is also the last part of the job folder: a destination ending in /Backups gives
    // /Backups/Docs.
    TJob_FilesAndFolders job{u"Docs"_s};
};

TEST_F(StorageConnectionTest, ExternalDriveGivesTheJobFolderOrTheMissingFolderError) {
    job.Settings.DestinationPath = HomePath(u"Backups"_s);
    // The folder has not been created yet, so the first attempt has to fail with the path in the
    // message and an empty job folder.
    const TConnectResult missing = ConnectToStorage(job);
    EXPECT_FALSE(missing.Connected);
    EXPECT_EQ(missing.Error, u"ERROR: The directory does not exist: "_s + job.Settings.DestinationPath);
    EXPECT_EQ(missing.JobFolder, QString());
    // LogTexts cuts each line after its first ": ", the one that ends the time, so the ": " inside
    // both messages survives.
    EXPECT_EQ(LogTexts(job),
              (QStringList{u"Connecting to the backup folder: "_s + job.Settings.DestinationPath,
                           u"ERROR: The directory does not exist: "_s + job.Settings.DestinationPath}));
    EXPECT_EQ(job.Run.LastResult.ErrorsCount, 1);
    EXPECT_FALSE(job.NetworkConnection);

    // The settings stay as they were and only the disk changes. The test creates Backups but not
    // Docs beneath it, and the result still has to give the path of Docs.
    QDir().mkpath(job.Settings.DestinationPath);
    const TConnectResult connected = ConnectToStorage(job);
    EXPECT_TRUE(connected.Connected);
    EXPECT_EQ(connected.JobFolder, job.Settings.DestinationPath + u"/Docs"_s);
    EXPECT_EQ(connected.Error, QString());
    // The log still holds the lines of the earlier attempts, and the next check compares it as a
    // whole.
    job.Run.LastResult.Log.clear();
    DisconnectFromStorage(job);
    EXPECT_EQ(LogTexts(job), QStringList{u"Disconnecting from device."_s});
}

// The code picks the prefix and 0 gives none. Dots and blanks at the end of the message are
// dropped: "Permission denied. " loses both, and "Something else.." loses its two dots.
TEST(ConnectErrorTextTest, PrefixesByCodeAndCleansTheMessage) {
    EXPECT_EQ(ConnectErrorText(86, u"Permission denied. "_s), u"Invalid password: Permission denied"_s);
    EXPECT_EQ(ConnectErrorText(67, u"No such file or directory"_s),
              u"Bad network Name: No such file or directory"_s);
    EXPECT_EQ(ConnectErrorText(1222, u"Connection refused"_s), u"No Network: Connection refused"_s);
    EXPECT_EQ(ConnectErrorText(1223, u"x"_s), u"Canceled: x"_s);
    EXPECT_EQ(ConnectErrorText(0, u"Something else.."_s), u"Something else"_s);
    // Errno values become the codes used above, so ECONNREFUSED gives 1222 and with it the "No
    // Network" prefix.
    EXPECT_EQ(ConnectErrorCode(ECONNREFUSED), 1222);
    EXPECT_EQ(ConnectErrorCode(ENOENT), 67);
    EXPECT_EQ(ConnectErrorCode(EACCES), 86);
}

// For this one text the caller gets only a pointer to the log. The log receives the message, a
// hint and an empty line, three entries that count as one error.
TEST_F(StorageConnectionTest, MultipleConnectionsFailureAddsTheIpAddressHint) {
    const QString text =
        u"Multiple connections to a server or shared resource by the same user are not allowed"_s;
    EXPECT_EQ(ReportConnectFailure(job, text), u"ERROR: Read the log for details."_s);
    ASSERT_EQ(job.Run.LastResult.Log.size(), 3);
    // The first entry is compared by its end because a time stands before it. The hint and the
    // empty line are compared whole, as they carry no time.
    EXPECT_TRUE(job.Run.LastResult.Log[0].endsWith(u"ERROR: "_s + text));
    EXPECT_EQ(job.Run.LastResult.Log[1],
              u"***** Try to use the IP address of the remote server (instead of the "
              u"hostname) in the network path. For example: smb://IP_Address/share/folder"_s);
    EXPECT_EQ(job.Run.LastResult.Log[2], QString());
    EXPECT_EQ(job.Run.LastResult.ErrorsCount, 1);

    job.Run.LastResult.Log.clear();
    // Other texts come straight back behind "ERROR: " and add a single log line without the hint.
    EXPECT_EQ(ReportConnectFailure(job, u"Access denied: x"_s), u"ERROR: Access denied: x"_s);
    EXPECT_EQ(job.Run.LastResult.Log.size(), 1);
}

// A suite name of its own lets the tests that need a server be selected or filtered separately.
class SmbConnectionTest : public StorageConnectionTest {};

TEST_F(SmbConnectionTest, ConnectsInEveryPathFormAndFindsTheJobFolder) {
    MORVANE_REQUIRE_SAMBA(server);
    // The folder is made on disk under the share's root, so clients see it as share/Backups.
    QDir().mkpath(server->ShareFolder() + u"/Backups"_s);
    const QString forms[] = {server->UncPath(u"Backups"_s), u"//"_s + server->Host() + u"/share/Backups"_s,
                             u"smb://"_s + server->Host() + u"/share/Backups"_s};
    job.Settings.DestinationType = dtNetwork;
    job.Settings.NetworkUsername = server->User();
    job.Settings.NetworkPassword = server->Password();
    for (const QString& form : forms) {
        SCOPED_TRACE(form.toStdString());
        job.Run.LastResult.Log.clear();
        job.Run.LastResult.ErrorsCount = 0;
        job.Settings.DestinationPath = form;
        // "/Docs" is appended with a forward slash even to a backslash path, and the destination
        // before it stays as it was written.
        EXPECT_EQ(ConnectToStorage(job).JobFolder, job.Settings.DestinationPath + u"/Docs"_s);
        ASSERT_TRUE(job.NetworkConnection);
        EXPECT_TRUE(job.NetworkConnection->connected_);
        EXPECT_TRUE(job.NetworkConnection->owned_);
        EXPECT_EQ(job.NetworkConnection->remotePath_, form);
        EXPECT_EQ(job.NetworkConnection->user_, server->User());
        // No length is passed, so fromUtf16 reads up to the first zero unit. The buffer therefore
        // has to end in one.
        EXPECT_EQ(QString::fromUtf16(job.NetworkConnection->pathUnits_.data()), form);
        EXPECT_EQ(job.Run.LastResult.ErrorsCount, 0);
        // Disconnecting removes the connection object, so the next form starts without one.
        DisconnectFromStorage(job);
        EXPECT_FALSE(job.NetworkConnection);
    }
}

TEST_F(SmbConnectionTest, RefusedConnectionsGiveThePrefixedErrors) {
    MORVANE_REQUIRE_SAMBA(server);
    struct Case {
        QString path;
        QString password;
        QString prefix;
    };
    // Each case has one thing wrong while the user name stays valid: the password, the share name
    // or the port. Port 1 on the loopback address is expected to have no listener, so no remote
    // machine is involved.
    const Case cases[] = {
        {server->UncPath(), u"wrong"_s, u"Invalid password:"_s},
        {u"\\\\"_s + server->Host() + u"\\nosuchshare"_s, server->Password(), u"Bad network Name:"_s},
        {u"\\\\127.0.0.1:1\\share"_s, server->Password(), u"No Network:"_s},
    };
    job.Settings.DestinationType = dtNetwork;
    job.Settings.NetworkUsername = server->User();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix.toStdString());
        job.Run.LastResult.Log.clear();
        job.Run.LastResult.ErrorsCount = 0;
        job.Settings.DestinationPath = c.path;
        job.Settings.NetworkPassword = c.password;
        const TConnectResult connection = ConnectToStorage(job);
        EXPECT_FALSE(connection.Connected);
        const QString& result = connection.Error;
        // Only the start is compared, which leaves the wording after the prefix open. The added
        // blank shows that the prefix is set off from a message.
        EXPECT_TRUE(result.startsWith(u"ERROR: "_s + c.prefix + u' ')) << result.toStdString();
        ASSERT_EQ(LogTexts(job).size(), 2);
        // Entry 0 is the line about connecting. Entry 1 must equal the returned error, so the log
        // and the caller tell the same story.
        EXPECT_EQ(LogTexts(job)[1], result);
        EXPECT_EQ(job.Run.LastResult.ErrorsCount, 1);
        EXPECT_FALSE(job.NetworkConnection);
    }
}

// The share is reached but the folder in it is missing. Connected is then false although
// NetworkConnection is set and live, so DisconnectFromStorage is needed after this failure too.
TEST_F(SmbConnectionTest, ShareWithoutTheFolderKeepsTheConnection) {
    MORVANE_REQUIRE_SAMBA(server);
    job.Settings.DestinationType = dtNetwork;
    job.Settings.NetworkUsername = server->User();
    job.Settings.NetworkPassword = server->Password();
    job.Settings.DestinationPath = server->UncPath(u"missing"_s);
    const TConnectResult missing = ConnectToStorage(job);
    EXPECT_FALSE(missing.Connected);
    EXPECT_EQ(missing.Error, u"ERROR: The directory does not exist: "_s + job.Settings.DestinationPath);
    ASSERT_TRUE(job.NetworkConnection);
    EXPECT_TRUE(job.NetworkConnection->connected_);
    DisconnectFromStorage(job);
    EXPECT_FALSE(job.NetworkConnection);
}

} // namespace
} // namespace morvane

namespace morvane {
namespace {

TEST_F(SmbConnectionTest, BlankOrEmptyUserNameConnectsWithoutCredentials) {
    MORVANE_REQUIRE_SAMBA(server);
    job.Settings.DestinationType = dtNetwork;
    job.Settings.DestinationPath = u"\\\\"_s + server->Host() + u"\\"_s + server->PublicShare();
    // The public share's folder lies beside the private one, hence the step up through "..".
    QDir().mkpath(server->ShareFolder() + u"/../"_s + server->PublicShare());
    for (const QString& user : {QString(), u"   "_s}) {
        job.Settings.NetworkUsername = user;
        job.Settings.NetworkPassword = u"ignored"_s;
        EXPECT_EQ(ConnectToStorage(job).JobFolder, job.Settings.DestinationPath + u"/Docs"_s);
        ASSERT_TRUE(job.NetworkConnection);
        // The name is kept as given, so three blanks stay three blanks even though they count as
        // no user.
        EXPECT_EQ(job.NetworkConnection->user_, user);
        DisconnectFromStorage(job);
    }
    // The private share stays closed to a session without the user's password.
    job.Settings.DestinationPath = server->UncPath();
    job.Settings.NetworkUsername.clear();
    const TConnectResult refused = ConnectToStorage(job);
    EXPECT_FALSE(refused.Connected);
    // Just "ERROR: " is required here, so the test does not depend on which code the refusal is
    // given.
    EXPECT_TRUE(refused.Error.startsWith(u"ERROR: "_s));
    EXPECT_FALSE(job.NetworkConnection);
}

} // namespace
} // namespace morvane

namespace morvane {
namespace {

TEST(NetworkPathConnectionTest, RefusesPathsItCannotHandOnWithoutReachingAnyServer) {
    struct Case {
        QString path;
        QString error;
    };
    // The first path has 12 + 5000 = 5012 characters and gets the bare message. The other two, a
    // local path and a server without a share, get the prefix that belongs to code 67.
    const Case cases[] = {
        {u"\\\\nas\\share\\"_s + QString(5000, u'x'), u"File name too long"_s},
        {u"/mnt/nas/backups"_s, u"Bad network Name: Invalid argument"_s},
        {u"\\\\nas"_s, u"Bad network Name: Invalid argument"_s},
    };
    for (const Case& c : cases) {
        // A new object for each case makes sure that no flag or text is left over from the one
        // before.
        TNetworkPathConnection connection;
        EXPECT_FALSE(connection.Connect(c.path, u"ann"_s, u"pw"_s));
        EXPECT_EQ(connection.lastError_, c.error);
        EXPECT_TRUE(connection.failed_);
        EXPECT_FALSE(connection.connected_);
        // A refused path must leave nothing half set: the address, the user and the path buffer
        // stay blank, and only the error and the failed flag tell of the attempt.
        EXPECT_TRUE(connection.uri_.isEmpty());
        EXPECT_TRUE(connection.user_.isEmpty());
        // all_of is also true for an empty buffer, so one that was never filled passes as well as
        // one filled with zeros.
        EXPECT_TRUE(std::all_of(connection.pathUnits_.begin(), connection.pathUnits_.end(),
                                [](char16_t unit) { return unit == 0; }));
    }
}

} // namespace
} // namespace morvane
