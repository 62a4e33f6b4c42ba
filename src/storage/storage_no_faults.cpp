// The fault hooks as the installed programs have them: none. Nothing reads the environment, every file
// system is returned as it is and no operation is counted.
//
// This file lies in morvane_storage's archive; a program that links the morvane_storage_faults object
// library defines these functions itself, so the linker never takes them from here.

#include "storage/storage_faults.h"

namespace morvane {

bool StorageFaultsEnabled() {
    return false;
}

void ReloadStorageFaults() {}

std::unique_ptr<IStorageFileSystem> WithStorageFaults(std::unique_ptr<IStorageFileSystem> fileSystem) {
    return fileSystem;
}

int CountStorageOperation(TStorageOperation, const QString&) {
    return 0;
}

int CountLocalCopy(const QString&, const QString&, TTargetWrite) {
    return 0;
}

} // namespace morvane
