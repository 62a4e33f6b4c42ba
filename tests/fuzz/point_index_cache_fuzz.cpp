// The point index as the user's cache keeps it. The file's header and checksum catch a file cut short
// or changed; what passes them must still never make a query read outside the index, so the bytes
// after the header are taken as they come here. An index accepted answers every query and writes
// itself back as the same bytes.

#include "engine/point_index.h"
#include "fuzz_support.h"

namespace {

using namespace morvane;
using namespace morvane::fuzz;

void AskEverything(const TPointIndex& index) {
    for (TEntryId id = 0; id < index.EntryCount(); ++id) {
        const QByteArray path = index.PathBytes(id);
        // A foreign file may hold names no look-up leads to; asking must still stay inside the index.
        index.Find(path);
        index.Versions(id);
        for (int point = 0; point < index.PointCount(); ++point) {
            index.At(id, point);
            index.Children(id, point);
        }
    }
    for (int point = 0; point < index.PointCount(); ++point) {
        index.DeletedBy(point);
        index.Below(index.Root(), point);
    }
    index.Match("*", std::nullopt);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const QByteArray bytes = InputBytes(data, size);
    const std::optional<TPointIndex> index = TPointIndex::FromBytes(bytes);
    if (!index)
        return 0;
    index->ToBytes();
    AskEverything(*index);
    return 0;
}
