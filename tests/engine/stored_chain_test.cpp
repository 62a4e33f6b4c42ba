// The backup list that run folders on the storage stand for, when no storage copy of the job names them.

#include "engine/stored_chain.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

const QString Full1 = u"2024-03-01 10;00;00 (Full)"_s;
const QString Inc2 = u"2024-03-02 10;00;00 (Incremental)"_s;
const QString Inc3 = u"2024-03-03 10;00;00 (Incremental)"_s;
const QString Full4 = u"2024-03-04 10;00;00 (Full)"_s;
const QString Inc5 = u"2024-03-05 10;00;00 (Incremental)"_s;

TEST(BackupListOfRunFoldersTest, NamesTheRunsFromTheFirstFullCopyOnWithTheTypeTheyAgreeWith) {
    struct Case {
        const char* name;
        QStringList complete;
        QString interrupted;
        TBackupType jobType;
        QStringList expected;
    };
    const Case cases[] = {
        {"a chain in the order of its stamps",
         {Inc3, Full1, Inc2},
         {},
         btInc,
         {u"Incremental)"_s, Full1, Inc2, Inc3}},
        {"the run a start flag names is no point",
         {Full1, Inc2, Inc3},
         Inc3,
         btInc,
         {u"Incremental)"_s, Full1, Inc2}},
        {"increments whose full copy was pruned are no points",
         {Inc2, Inc3, Full4, Inc5},
         {},
         btInc,
         {u"Incremental)"_s, Full4, Inc5}},
        {"no full copy, no chain", {Inc2, Inc3}, {}, btInc, {}},
        {"only the interrupted full copy, no chain", {Full1}, Full1, btFull, {}},
        {"nothing", {}, {}, btInc, {}},
        // The marker decides the type the next backup checks the job's against: a mismatch would
        // remove every backup, so the job's own type wins whenever the folders allow it.
        {"an incremental job whose runs are all full copies",
         {Full1, Full4},
         {},
         btInc,
         {u"Incremental)"_s, Full1, Full4}},
        {"a full-copies job", {Full1, Full4}, {}, btFull, {u"Full)"_s, Full1, Full4}},
        {"a full-copies job with increments on the storage",
         {Full1, Inc2},
         {},
         btFull,
         {u"Incremental)"_s, Full1, Inc2}},
        {"a mirror job with full copies on the storage", {Full1}, {}, btSync, {u"Full)"_s, Full1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BackupListOfRunFolders(c.complete, c.interrupted, c.jobType), c.expected);
    }
}

} // namespace
} // namespace morvane
