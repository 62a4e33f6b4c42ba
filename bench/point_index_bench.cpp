// Measures the point index on a large chain written in the backup's own format: a full copy of FILES
// files (one folder of 10,000, the rest in folders of 100) and POINTS - 1 incremental copies, each
// changing 1% of the files, deleting 100 and adding 100; one file changes in every point.
// Usage: morvane_point_index_bench WORK_DIR [FILES] [POINTS]

#include "engine/entry_metadata.h"
#include "engine/list_file.h"
#include "engine/point_index.h"
#include "formats/text_file.h"
#include "platform/file_names.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTextStream>

#include <cstdio>
#include <ctime>
#include <random>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

using namespace morvane;

namespace {

// With the default 200,000 files this gives one folder of 10,000 files and 1,900 folders of 100.
constexpr int BigFolderFiles = 10'000;
constexpr int FilesPerFolder = 100;

// The static stream keeps one buffer for the whole program, so main has to flush it when the text
// is to be seen.
QTextStream& Out() {
    static QTextStream stream(stdout);
    return stream;
}

// The number alone decides the path, so main can keep the files as plain integers. File 10,250
// leaves a rest of 250 and becomes Data/d2/f250.txt: the numbers start again at 0 in the small
// folders.
QString FilePath(int file) {
    if (file < BigFolderFiles)
        return QStringLiteral("Data/big/f%1.txt").arg(file);
    const int rest = file - BigFolderFiles;
    return QStringLiteral("Data/d%1/f%2.txt").arg(rest / FilesPerFolder).arg(rest);
}

// Drops the last part of the path: Data/d2/f250.txt gives Data/d2.
QString FolderOf(const QString& path) {
    return path.section(u'/', 0, -2);
}

void WriteSmallFile(const QString& path, int round) {
    const QByteArray bytes = NameToBytes(path);
    const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(bytes.constData());
        std::exit(1);
    }
    // The round shows in both the text and the length: round 7 writes "7" and seven x, 8 bytes,
    // while round 50 writes just "50", as 50 % 50 is 0.
    const QByteArray content = QByteArray::number(round) + QByteArray(round % 50, 'x');
    if (::write(fd, content.constData(), size_t(content.size())) != content.size())
        std::exit(1);
    ::close(fd);
}

TFileMetadata Metadata(int round) {
    TFileMetadata metadata;
    metadata.Mode = 0644;
    // Each round lies one day (86,400 s) after the one before, so a file copied again in a later
    // point carries a later time.
    metadata.LastWrite = {1'700'000'000 + round * 86'400, 0};
    return metadata;
}

// Writes one run folder: its files, its four lists and its metadata list.
void WriteRun(const QString& folder, const QStringList& copied, const QStringList& removed,
              const QStringList& folders, int round, bool full) {
    QDir().mkpath(folder);
    QSet<QString> made;
    QStringList metadata;
    for (const QString& path : copied) {
        const QString parent = FolderOf(path);
        // Files share few folders, so the set saves a mkpath for each file: the big folder is made
        // once, not 10,000 times.
        if (!made.contains(parent)) {
            QDir().mkpath(folder + u'/' + parent);
            made.insert(parent);
        }
        WriteSmallFile(folder + u'/' + path, round);
        metadata.append(FormatMetadataLine(TMetadataTarget::File, Metadata(round), path));
    }
    // Folders get the time of round 0 in every run, so their metadata stays the same along the
    // chain while that of the copied files moves on.
    for (const QString& path : folders) {
        TFileMetadata folderMetadata = Metadata(0);
        folderMetadata.Mode = 0755;
        metadata.append(FormatMetadataLine(TMetadataTarget::Folder, folderMetadata, path));
    }
    // The full copy lists the folders; later points write an empty folder list, as no folder is
    // added after the first. The removed folders are empty in each run for the same reason.
    if (!WriteListFile(folder + QStringLiteral("/_rf.qkl"), copied) ||
        !WriteListFile(folder + QStringLiteral("/_rd.qkl"), full ? folders : QStringList()) ||
        !WriteListFile(folder + QStringLiteral("/_rrf.qkl"), removed) ||
        !WriteListFile(folder + QStringLiteral("/_rrd.qkl"), {}) ||
        !WriteTextFileLines(folder + QStringLiteral("/_rm.qkl"), metadata))
        std::exit(1);
}

double Milliseconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// The processor time the process has had: on a machine shared with other work the wall time also
// counts the waits for a core.
double CpuMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // Joins both parts into milliseconds: 2 s and 500,000,000 ns give 2,500.
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

long ResidentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The second field of statm is the resident size in pages, hence the multiplication by the
    // page size.
    return statm.readAll().split(' ').value(1).toLong() * ::sysconf(_SC_PAGESIZE);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Usage: %s WORK_DIR [FILES] [POINTS]\n", argv[0]);
        return 64;
    }
    const QString work = QString::fromLocal8Bit(argv[1]);
    const int files = argc > 2 ? std::atoi(argv[2]) : 200'000;
    const int points = argc > 3 ? std::atoi(argv[3]) : 30;
    const QString jobFolder = work + QStringLiteral("/storage/Job");
    // Must be set before PointIndexCachePath is called below, so that a cache path taken from this
    // variable falls inside the work folder and not in the user's own cache.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(work + QStringLiteral("/cache")));

    // The chain, in the form the backup writes it.
    QElapsedTimer timer;
    timer.start();
    // The fixed seed makes the same FILES and POINTS give the same chain, so that results can be
    // compared between runs.
    std::mt19937 random(35);
    // Holds the numbers of the files present at the current point; deletions and additions below
    // carry over to the next point.
    std::vector<int> live(static_cast<size_t>(files));
    for (int i = 0; i < files; ++i)
        live[size_t(i)] = i;
    int next = files;
    QStringList folders{QStringLiteral("Data"), QStringLiteral("Data/big")};
    // Rounds up, so a last folder that is only partly filled is counted: 10,250 files give (250 +
    // 99) / 100 = 3 folders.
    for (int folder = 0; folder < (files - BigFolderFiles + FilesPerFolder - 1) / FilesPerFolder; ++folder)
        folders.append(QStringLiteral("Data/d%1").arg(folder));
    TBackupChainState chain;
    // A chain written by an earlier run in the same folder is measured again as it is.
    const bool written = QDir(jobFolder).exists();
    for (int point = 0; point < points; ++point) {
        const bool full = point == 0;
        // The point number is padded to two digits (point 4 gives 05), which keeps the names in
        // chain order when sorted as text.
        const QString name = QStringLiteral("2026-01-%1 10;00;00 (%2)")
                                 .arg(point + 1, 2, 10, QChar(u'0'))
                                 .arg(full ? QStringLiteral("Full") : QStringLiteral("Incremental"));
        // Needed for a chain that is already on the disk too: the index is built from these names,
        // and only the writing is skipped.
        chain.MainBackupList.append(name);
        if (written)
            continue;
        QStringList copied;
        QStringList removed;
        if (full) {
            for (int file : live)
                copied.append(FilePath(file));
        } else {
            copied.append(FilePath(0)); // the file that changes every time
            for (int i = 0; i < files / 100; ++i)
                copied.append(FilePath(live[random() % live.size()]));
            for (int i = 0; i < 100; ++i) {
                // Starts at 1 so that place 0, which holds file 0, is never chosen; that file has
                // to survive to change in each point.
                const size_t at = 1 + random() % (live.size() - 1);
                removed.append(FilePath(live[at]));
                // The last number fills the gap and the end is cut off, which avoids shifting the
                // rest of a large vector. The order of the numbers does not matter here.
                live[at] = live.back();
                live.pop_back();
            }
            for (int i = 0; i < 100; ++i) {
                // The modulo keeps the numbers within the small folders named by the full copy, so
                // no new folder is needed. With 200,000 files the first one is 10,000 + 200,000 %
                // 190,000 = 20,000.
                live.push_back(BigFolderFiles + (next++ % (files - BigFolderFiles)));
                copied.append(FilePath(live.back()));
            }
            // The random draws can hit one file twice, and a drawn or added path can also be among
            // the removed ones. After these two steps a path stands at most once in the copied
            // list and never in both lists.
            copied.removeDuplicates();
            for (const QString& path : removed)
                copied.removeAll(path);
        }
        WriteRun(jobFolder + u'/' + name, copied, removed, folders, point, full);
    }
    ::sync();
    Out() << "chain written: " << files << " files, " << points << " points, "
          << QString::number(Milliseconds(timer) / 1000, 'f', 1) << " s\n";
    // Shows the line before the long build starts.
    Out().flush();

    // First open from the storage, then from the cache.
    const std::unique_ptr<IStorageFileSystem> fs = MakeLocalFileSystem();
    ::malloc_trim(0);
    // Taken after the trim, so that free memory left over from writing the chain does not count in
    // the difference.
    const long residentBefore = ResidentBytes();
    timer.restart();
    double cpu = CpuMilliseconds();
    const TPointIndex built = BuildPointIndex(*fs, jobFolder, chain, false);
    const double buildMs = Milliseconds(timer);
    const double buildCpuMs = CpuMilliseconds() - cpu;
    ::malloc_trim(0); // what the build freed goes back, so what stays is what the index holds
    // Has to be read while the built index is still held and before the cached one is loaded, or
    // the difference would cover two indexes.
    const long residentAfter = ResidentBytes();
    const QString cache = PointIndexCachePath(QStringLiteral("Job"));
    const QByteArray key(32, '\x35');
    timer.restart();
    if (!SaveCachedPointIndex(cache, key, built))
        return 1;
    const double saveMs = Milliseconds(timer);
    timer.restart();
    cpu = CpuMilliseconds();
    // Reads the file just saved, with the same key. Nothing empties the system's page cache in
    // between, so this is not the time of a load from a cold disk.
    const std::optional<TPointIndex> cached = LoadCachedPointIndex(cache, key);
    const double loadMs = Milliseconds(timer);
    const double loadCpuMs = CpuMilliseconds() - cpu;
    if (!cached)
        return 1;
    const TPointIndex& index = *cached;
    // Points count from 0, so 30 points make 29 the newest.
    const int newest = index.PointCount() - 1;

    timer.restart();
    const std::vector<TPointEntry> big = index.Children(index.Find("Data/big").value(), newest);
    const double listMs = Milliseconds(timer);
    timer.restart();
    // File 0 is copied in each point, so its history spans the whole chain.
    const std::vector<THistoryItem> versions = index.Versions(index.Find(NameToBytes(FilePath(0))).value());
    const double versionsMs = Milliseconds(timer);
    size_t newestEntries = 0;
    // Number 0 is left out of the count, as it is from the total printed below. Each entry present
    // at the newest point adds 1.
    for (TEntryId id = 1; id < index.EntryCount(); ++id)
        newestEntries += index.At(id, newest).has_value();

    // The count is cast to long for the resident figure because the difference can be negative;
    // divided by an unsigned size_t it would turn into a huge number.
    Out() << "first open from the storage: " << QString::number(buildMs / 1000, 'f', 2) << " s (processor "
          << QString::number(buildCpuMs / 1000, 'f', 2) << " s)\n"
          << "cache written: " << QString::number(saveMs, 'f', 0) << " ms, "
          << QFile(cache).size() / 1024 / 1024 << " MiB\n"
          << "open from the cache: " << QString::number(loadMs / 1000, 'f', 3) << " s (processor "
          << QString::number(loadCpuMs / 1000, 'f', 3) << " s)\n"
          << "listing a folder of " << big.size() << " entries: " << QString::number(listMs, 'f', 2)
          << " ms\n"
          << "all " << versions.size() << " versions of one file: " << QString::number(versionsMs, 'f', 3)
          << " ms\n"
          << "entries of the newest point: " << newestEntries << ", of all points: " << index.EntryCount() - 1
          << "\n"
          << "index memory per entry of the newest point: " << index.MemoryBytes() / newestEntries << " B\n"
          << "resident memory added by the first open, per entry: "
          << (residentAfter - residentBefore) / long(newestEntries) << " B\n";
    Out().flush();
    return 0;
}
