#pragma once

#include "fixtures/temp_home.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <QDeadlineTimer>

#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace morvane::testing {

// The environment of a program run under strace: the leak checker of a sanitizer build cannot work in
// a traced program and ends it with an error, so traced runs go without it.
inline QProcessEnvironment TracedEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString options = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), options.isEmpty()
                                                           ? QStringLiteral("detect_leaks=0")
                                                           : options + QStringLiteral(":detect_leaks=0"));
    return environment;
}

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the real morvane-cli (MORVANE_CLI_PATH) in a temporary home, with a source, a destination and an
// output folder inside it.
class CliJobTest : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // In a sanitizer build a tool that used a share reports the SMB client library's own leak of its
        // log file name at exit, which the test programs suppress for themselves; pass that on.
        const QString suppressions = HomePath(QStringLiteral("lsan-suppressions.txt"));
        WriteFileBytes(suppressions, "leak:libtalloc.so\n");
        previousLsanOptions_ = qgetenv("LSAN_OPTIONS");
        qputenv("LSAN_OPTIONS", previousLsanOptions_ + ":suppressions=" + QFile::encodeName(suppressions));
    }
    void TearDown() override {
        if (previousLsanOptions_.isEmpty())
            qunsetenv("LSAN_OPTIONS");
        else
            qputenv("LSAN_OPTIONS", previousLsanOptions_);
        TempHomeTest::TearDown();
    }

    CliRun Run(const QStringList& arguments, const QByteArray& input = QByteArray()) {
        return RunIn(QProcessEnvironment::systemEnvironment(), arguments, input);
    }
    CliRun RunIn(const QProcessEnvironment& environment, const QStringList& arguments,
                 const QByteArray& input = QByteArray()) {
        return RunProgram(QStringLiteral(MORVANE_CLI_PATH), environment, arguments, input);
    }
    // Runs `program`: morvane-cli, or the tests' variant of it with the storage fault hooks.
    CliRun RunProgram(const QString& program, const QProcessEnvironment& environment,
                      const QStringList& arguments, const QByteArray& input = QByteArray()) {
        QProcess process;
        process.setProcessEnvironment(environment);
        AsTheProgramsUser(process);
        process.start(program, arguments);
        process.write(input);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }
    // Runs morvane-cli with arguments that may hold any bytes, such as paths that are not UTF-8: the
    // shell hands each on as printf writes it.
    CliRun RunBytes(const QList<QByteArray>& arguments, const QByteArray& input = QByteArray()) {
        QString script = QStringLiteral("exec \"$0\"");
        for (const QByteArray& argument : arguments) {
            QString format;
            for (const char byte : argument)
                format += QString::asprintf("\\%03o", unsigned(static_cast<unsigned char>(byte)));
            script += QStringLiteral(" \"$(printf '") + format + QStringLiteral("')\"");
        }
        QProcess process;
        process.start(QStringLiteral("sh"), {QStringLiteral("-c"), script, QStringLiteral(MORVANE_CLI_PATH)});
        process.write(input);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    // Runs morvane-cli on a terminal of its own: once `prompt` has shown there, `typed` is typed. `out`
    // holds everything the terminal showed.
    CliRun RunOnTerminal(const QStringList& arguments, const QByteArray& prompt, const QByteArray& typed) {
        std::vector<QByteArray> storage{QByteArrayLiteral(MORVANE_CLI_PATH)};
        for (const QString& argument : arguments)
            storage.push_back(argument.toUtf8());
        std::vector<char*> argv;
        for (QByteArray& item : storage)
            argv.push_back(item.data());
        argv.push_back(nullptr);
        int terminal = -1;
        const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
        if (pid == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        EXPECT_GT(pid, 0);
        if (pid <= 0)
            return {};
        QByteArray shown;
        bool typedYet = false;
        const QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            pollfd entry{terminal, POLLIN, 0};
            if (::poll(&entry, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::read(terminal, buffer, sizeof buffer);
            if (got <= 0)
                break; // the program has ended and closed the terminal
            shown.append(buffer, got);
            if (!typedYet && shown.contains(prompt)) {
                EXPECT_EQ(::write(terminal, typed.constData(), size_t(typed.size())), typed.size());
                typedYet = true;
            }
        }
        ::close(terminal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(typedYet) << shown.toStdString();
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, QString::fromUtf8(shown), QString()};
    }

    // Runs a command that must succeed.
    CliRun Ok(const QStringList& arguments, const QByteArray& input = QByteArray()) {
        const CliRun run = Run(arguments, input);
        EXPECT_EQ(run.exitCode, 0) << arguments.join(u' ').toStdString() << "\n" << run.err.toStdString();
        return run;
    }

    // Where the tests run as root, the program runs from here on as an ordinary user (nobody), to whom
    // the home and everything in it now is given (the source, destination and output folders made
    // first): what holds only for such a user is then seen.
    void RunAsOrdinaryUser() {
        if (::geteuid() != 0)
            return;
        Dest();
        Out();
        const QString home = QFileInfo(Src()).absolutePath();
        ASSERT_EQ(::chown(QFile::encodeName(home).constData(), OrdinaryUser, OrdinaryUser), 0);
        QDirIterator it(home, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), OrdinaryUser, OrdinaryUser), 0);
        }
        asOrdinaryUser_ = true;
    }
    // Makes `process` start as the user the program runs as.
    void AsTheProgramsUser(QProcess& process) const {
        if (!asOrdinaryUser_)
            return;
        process.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(OrdinaryUser, OrdinaryUser, OrdinaryUser) != 0 ||
                ::setresuid(OrdinaryUser, OrdinaryUser, OrdinaryUser) != 0)
                ::_exit(99);
        });
    }

    QString Src(const QString& relative = QString()) const { return Under(QStringLiteral("src"), relative); }
    QString Dest(const QString& relative = QString()) const {
        return Under(QStringLiteral("dest"), relative);
    }
    QString Out(const QString& relative = QString()) const { return Under(QStringLiteral("out"), relative); }
    QString Under(const QString& folder, const QString& relative) const {
        QDir().mkpath(HomePath(folder));
        return relative.isEmpty() ? HomePath(folder) : HomePath(folder + u'/' + relative);
    }
    void FreshOutput() { ASSERT_TRUE(QDir(Out()).removeRecursively() && QDir().mkpath(Out())); }

    // A backup of the source in a second of its own, so every run gets its own backup folder.
    void Backup(const QString& job) {
        QThread::msleep(1100);
        const CliRun run = Ok({QStringLiteral("backup"), job});
        EXPECT_TRUE(
            run.out.contains(QStringLiteral("Backup job \"") + job + QStringLiteral("\" is finished.")))
            << run.out.toStdString();
    }

    QJsonObject Show(const QString& job) {
        const CliRun run = Ok({QStringLiteral("show"), job, QStringLiteral("--json")});
        return QJsonDocument::fromJson(run.out.toUtf8()).object();
    }

    QStringList PointFolders(const QString& job) const {
        return QDir(Dest(job)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

private:
    static constexpr uid_t OrdinaryUser = 65534;
    bool asOrdinaryUser_ = false;
    QByteArray previousLsanOptions_;
};

} // namespace morvane::testing
