#include <QFile>
#include <QMap>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SanitizerAllocator = true;
#else
constexpr bool SanitizerAllocator = false;
#endif

// The kernel's setting for transparent huge pages: "always", "madvise" or "never".
QString KernelMode() {
    QFile file(u"/sys/kernel/mm/transparent_hugepage/enabled"_s);
    if (!file.open(QIODevice::ReadOnly))
        return u"never"_s;
    const QString text = QString::fromLatin1(file.readAll());
    return text.section(u'[', 1).section(u']', 0, 0);
}

// Runs the probe with GLIBC_TUNABLES set to `tunables` (unset when null) and returns its report.
QMap<QString, QString> Probe(const char* tunables) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"GLIBC_TUNABLES"_s);
    if (tunables != nullptr)
        environment.insert(u"GLIBC_TUNABLES"_s, QString::fromLatin1(tunables));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(MORVANE_HEAP_PROBE_PATH), {});
    EXPECT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitCode(), 0);
    QMap<QString, QString> report;
    for (const QString& line :
         QString::fromLatin1(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        report.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
    return report;
}

TEST(HeapMemoryTest, LargePagesUnlessTheUserTunedTheAllocatorAndNothingPassedOnToChildren) {
    if (SanitizerAllocator)
        GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's";
    const QString mode = KernelMode();
    struct TCase {
        const char* Tunables;
        // The C library shortens its copy of the variable as it reads it; its first setting stays.
        QString StartedWith;
        QString ChildrenGet;
        bool LargePages;
    };
    const TCase cases[] = {
        // Restarted with the allocator's setting where large pages come only on request; where they
        // always come, the heap only has to grow by whole large pages.
        {nullptr, mode == u"madvise" ? u"glibc.malloc.hugetlb=1"_s : u"(none)"_s, u"(none)"_s,
         mode != u"never"},
        // The user's own setting, even an empty one, is kept as it is and passed on.
        {"", u""_s, u""_s, false},
        {"glibc.malloc.arena_max=2", u"glibc.malloc.arena_max=2"_s, u"glibc.malloc.arena_max=2"_s, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Tunables != nullptr ? c.Tunables : "unset");
        const QMap<QString, QString> report = Probe(c.Tunables);
        EXPECT_EQ(report.value(u"started-with"_s), c.StartedWith);
        EXPECT_EQ(report.value(u"children-get"_s), c.ChildrenGet);
        EXPECT_EQ(report.value(u"restart-marker"_s), u"(none)"_s);
        if (c.LargePages) {
            EXPECT_GT(report.value(u"large-pages-kib"_s).toLong(), 0);
        }
        // What a finished run freed goes back to the system, large pages or not.
        EXPECT_LT(report.value(u"after-kib"_s).toLong(), report.value(u"peak-kib"_s).toLong() - 32 * 1024);
    }
}

} // namespace
