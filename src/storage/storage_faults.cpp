/*
 * Makes one chosen storage operation fail, or kills the process there, as the MORVANE_FAULT
 * variable asks. WithStorageFaults wraps a file system, and the wrapper wraps the files it opens;
 * their counted calls go through CountStorageOperation to Decide, which compares a running number
 * with the plan. Copies between local paths come in through CountLocalCopy instead. The plan and
 * the counter are shared by the whole process, so operations on different file systems add to the
 * same count.
 */
#include "storage/storage_faults.h"

#include "platform/file_copy.h"
#include "platform/local_files.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace morvane {

namespace {

struct TKindName {
    TStorageOperation Operation;
    const char* Name;
};

// Read in both directions: ReadPlan looks up the name given in the variable, NameOf the name to
// print. An operation without a row could not be chosen and would print as "?".
constexpr TKindName KindNames[] = {
    {TStorageOperation::Stat, "stat"},
    {TStorageOperation::Attributes, "attrs"},
    {TStorageOperation::Delete, "delete"},
    {TStorageOperation::RemoveDirectory, "rmdir"},
    {TStorageOperation::RemoveTree, "rmtree"},
    {TStorageOperation::CreateDirectories, "mkdir"},
    {TStorageOperation::Rename, "rename"},
    {TStorageOperation::Replace, "replace"},
    {TStorageOperation::OpenForReading, "open-read"},
    {TStorageOperation::OpenForWriting, "open-write"},
    {TStorageOperation::Read, "read"},
    {TStorageOperation::Write, "write"},
    {TStorageOperation::Finish, "finish"},
    {TStorageOperation::List, "list"},
    {TStorageOperation::Flush, "flush"},
    {TStorageOperation::Copy, "copy"},
};

const char* NameOf(TStorageOperation operation) {
    for (const TKindName& kind : KindNames)
        if (kind.Operation == operation)
            return kind.Name;
    return "?";
}

// Negative, so it cannot be mistaken for an errno value: ErrorCodeOf returns positive codes, or 0
// for text it does not accept.
constexpr int KillAction = -1;

struct TFaultPlan {
    bool Enabled = false;
    bool AnyKind = true;
    TStorageOperation Kind = TStorageOperation::Stat;
    long long At = 0; // 0: count only
    int Action = 0;   // an errno value, or KillAction
};

int ErrorCodeOf(const QByteArray& name) {
    static const struct {
        const char* Name;
        int Code;
    } names[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EACCES", EACCES},    {"EROFS", EROFS},
                 {"ENOENT", ENOENT}, {"EDQUOT", EDQUOT}, {"ENOTCONN", ENOTCONN}};
    for (const auto& known : names)
        if (name == known.Name)
            return known.Code;
    bool ok = false;
    // Numbers work for errors without a name here: "28" gives 28, while "0", "-5" and unknown
    // words give 0, which ReadPlan rejects.
    const int code = name.toInt(&ok);
    return ok && code > 0 ? code : 0;
}

// Atomic, so operations on several threads get different numbers and just one of them can be the
// K-th.
std::atomic<long long> counted{0};

void PrintCount() {
    std::fprintf(stderr, "morvane-fault: %lld operations\n", counted.load());
}

TFaultPlan ReadPlan() {
    // "write:3:ENOSPC" gives Kind Write, At 3 and Action ENOSPC; "count:read" gives Kind Read and
    // leaves At at 0, which no operation's number equals, as counting starts at 1.
    TFaultPlan plan;
    const QByteArray text = qgetenv("MORVANE_FAULT");
    if (text.isEmpty())
        return plan;
    const QList<QByteArray> parts = text.split(':');
    const bool counting = parts[0] == "count";
    const QByteArray kind = counting ? parts.value(1, "any") : parts[0];
    bool known = kind == "any";
    for (const TKindName& name : KindNames)
        if (kind == name.Name) {
            plan.AnyKind = false;
            plan.Kind = name.Operation;
            known = true;
        }
    if (!counting) {
        bool ok = false;
        plan.At = parts.value(1).toLongLong(&ok);
        const QByteArray action = parts.value(2);
        plan.Action = action == "kill" ? KillAction : ErrorCodeOf(action);
        // One bad part rejects the whole text: "read:0:EIO" fails because numbers start at 1,
        // "read:2" because the error is missing.
        if (!ok || plan.At < 1 || plan.Action == 0 || parts.size() != 3)
            known = false;
    }
    if (!known) {
        std::fprintf(stderr, "morvane-fault: ignoring MORVANE_FAULT=%s\n", text.constData());
        // Kind, At and Action may be filled in by now, but Enabled is still false, and Decide
        // looks at that first.
        return plan;
    }
    plan.Enabled = true;
    // A static, so reading the plan again does not register a second handler and print the count
    // twice. A run ended by SIGKILL prints no count, as exit handlers do not run.
    static const int printAtExit = std::atexit(PrintCount);
    (void)printAtExit;
    return plan;
}

TFaultPlan& CurrentPlan() {
    static TFaultPlan plan = ReadPlan();
    return plan;
}

const TFaultPlan& Plan() {
    return CurrentPlan();
}

// 0, an errno value, or KillAction for this operation; names the faulted one on stderr.
int Decide(TStorageOperation operation, const QString& path) {
    const TFaultPlan& plan = Plan();
    // Operations of other kinds are not counted: with "read:2:EIO" the second read fails, however
    // many stats or writes come before it.
    if (!plan.Enabled || (!plan.AnyKind && operation != plan.Kind))
        return 0;
    const long long number = ++counted;
    if (number != plan.At)
        return 0;
    std::fprintf(stderr, "morvane-fault: operation %lld (%s %s): %s\n", number, NameOf(operation),
                 path.toUtf8().constData(), plan.Action == KillAction ? "kill" : std::strerror(plan.Action));
    std::fflush(stderr);
    return plan.Action;
}

// SIGKILL cannot be caught, so no destructor, exit handler or buffer flush tidies up, just as in a
// crash.
[[noreturn]] void Kill() {
    std::raise(SIGKILL);
    _exit(137); // not reached
}

[[noreturn]] void ThrowSystemError(int code) {
    throw TStorageError(code, SystemErrorMessage(code));
}

void Check(TStorageOperation operation, const QString& path) {
    if (const int code = CountStorageOperation(operation, path))
        ThrowSystemError(code);
}

class FaultyFile final : public IStorageFile {
public:
    FaultyFile(std::unique_ptr<IStorageFile> inner, QString path) : inner_(std::move(inner)), path_(path) {}

    int64_t Read(char* buffer, int64_t size) override {
        // CopyErrorText is used here and for opening, the plain system text for writing, to match
        // what LocalFile and LocalFileSystem throw.
        if (const int code = CountStorageOperation(TStorageOperation::Read, path_))
            throw TStorageError(code, CopyErrorText(code));
        return inner_->Read(buffer, size);
    }
    void Write(const char* buffer, int64_t size) override {
        Check(TStorageOperation::Write, path_);
        inner_->Write(buffer, size);
    }
    // Finishing a source counts too. In a CopyStorageFile that streams between two wrapped file
    // systems the target finishes first, so "finish:1:EIO" fails the copy, while "finish:2:EIO"
    // hits the source, where FinishReading swallows it.
    void Finish(int64_t lastWriteTime) override {
        if (const int code = CountStorageOperation(TStorageOperation::Finish, path_)) {
            try {
                inner_->Finish(lastWriteTime); // the file is closed all the same
            } catch (const TStorageError&) {
                // The injected failure is the one reported.
            }
            ThrowSystemError(code);
        }
        inner_->Finish(lastWriteTime);
    }
    int64_t Size() const override { return inner_->Size(); }
    int64_t LastWriteTime() const override { return inner_->LastWriteTime(); }
    TStorageEntry Entry() const override { return inner_->Entry(); }

private:
    std::unique_ptr<IStorageFile> inner_;
    QString path_;
};

// An operation picked to fail or kill is stopped before inner_ sees it, so the storage stays as it
// was.
class FaultyFileSystem final : public IStorageFileSystem {
public:
    explicit FaultyFileSystem(std::unique_ptr<IStorageFileSystem> inner) : inner_(std::move(inner)) {}

    TStorageEntry Stat(const QString& path) override {
        Check(TStorageOperation::Stat, path);
        return inner_->Stat(path);
    }
    void SetAttributesNone(const QString& path) override {
        Check(TStorageOperation::Attributes, path);
        inner_->SetAttributesNone(path);
    }
    void DeleteFile(const QString& path) override {
        Check(TStorageOperation::Delete, path);
        inner_->DeleteFile(path);
    }
    void RemoveEmptyDirectory(const QString& path) override {
        Check(TStorageOperation::RemoveDirectory, path);
        inner_->RemoveEmptyDirectory(path);
    }
    void RemoveTree(const QString& path) override {
        Check(TStorageOperation::RemoveTree, path);
        inner_->RemoveTree(path);
    }
    void CreateDirectories(const QString& path) override {
        // The file system reports such a refusal at the next copy into the folder, not here.
        if (CountStorageOperation(TStorageOperation::CreateDirectories, path) == 0)
            inner_->CreateDirectories(path);
    }
    void Rename(const QString& from, const QString& to) override {
        Check(TStorageOperation::Rename, from);
        inner_->Rename(from, to);
    }
    void ReplaceFile(const QString& from, const QString& to) override {
        Check(TStorageOperation::Replace, to);
        inner_->ReplaceFile(from, to);
    }
    std::unique_ptr<IStorageFile> OpenForReading(const QString& path) override {
        if (const int code = CountStorageOperation(TStorageOperation::OpenForReading, path))
            throw TStorageError(code, CopyErrorText(code));
        return std::make_unique<FaultyFile>(inner_->OpenForReading(path), path);
    }
    std::unique_ptr<IStorageFile> OpenForWriting(const QString& path, bool sourceReadOnly,
                                                 bool onlyNew) override {
        if (const int code = CountStorageOperation(TStorageOperation::OpenForWriting, path))
            throw TStorageError(code, CopyErrorText(code));
        return std::make_unique<FaultyFile>(inner_->OpenForWriting(path, sourceReadOnly, onlyNew), path);
    }
    QList<TStorageListEntry> List(const QString& path) override {
        Check(TStorageOperation::List, path);
        return inner_->List(path);
    }
    void Flush(const QString& path) override {
        Check(TStorageOperation::Flush, path);
        inner_->Flush(path);
    }
    // Passed through, so a copy between two wrapped local file systems still takes the local path
    // in storage_fs.cpp, where CountLocalCopy counts it as one "copy" rather than as opens, reads
    // and writes.
    bool IsLocal() const override { return inner_->IsLocal(); }
    std::optional<int64_t> FreeBytes(const QString& path) override { return inner_->FreeBytes(path); }
    QString LinkFreeRoot() const override { return inner_->LinkFreeRoot(); }

private:
    std::unique_ptr<IStorageFileSystem> inner_;
};

} // namespace

bool StorageFaultsEnabled() {
    return Plan().Enabled;
}

void ReloadStorageFaults() {
    // File systems handed out unwrapped while faults were off stay unwrapped, since
    // WithStorageFaults decides when they are made. Those already wrapped follow the new plan at
    // once.
    CurrentPlan() = ReadPlan();
    counted = 0;
}

std::unique_ptr<IStorageFileSystem> WithStorageFaults(std::unique_ptr<IStorageFileSystem> fileSystem) {
    if (!StorageFaultsEnabled())
        return fileSystem;
    return std::make_unique<FaultyFileSystem>(std::move(fileSystem));
}

int CountStorageOperation(TStorageOperation operation, const QString& path) {
    const int action = Decide(operation, path);
    if (action == KillAction)
        Kill();
    return action;
}

int CountLocalCopy(const QString& source, const QString& target, TTargetWrite targetWrite) {
    const int action = Decide(TStorageOperation::Copy, target);
    if (action != KillAction)
        return action;
    if (targetWrite != TTargetWrite::Atomic) {
        // A copy written under its own name shows its first part when the process ends mid-way.
        TCopyFileSettings settings;
        settings.TargetWrite = TTargetWrite::InPlace;
        int64_t size = 0;
        settings.SourceSize = &size;
        // The copy is made in full and then cut to half: a 10,001-byte source leaves 5,000 bytes
        // at the target. An empty source has nothing to cut, and after a failed copy or cut the
        // process ends all the same.
        if (CopyLocalFile(source, target, settings) == 0 && size > 0) {
            const QByteArray name = QFile::encodeName(target);
            if (::truncate(name.constData(), size / 2) != 0)
                std::perror("morvane-fault: truncate");
        }
    }
    Kill();
}

} // namespace morvane
