// Started by the heap memory test: takes large heap pages as the programs do, then reports what it
// was started with, what the programs it starts would inherit, and what its heap got from the system.

#include "platform/heap_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The variable as the kernel started this process: the environment it was executed with.
std::string StartedWith(const char* name) {
    std::ifstream file("/proc/self/environ", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string prefix = std::string(name) + "=";
    for (size_t at = 0; at < all.size(); at = all.find('\0', at) + 1) {
        if (all.compare(at, prefix.size(), prefix) == 0)
            return all.substr(at + prefix.size(), all.find('\0', at) - at - prefix.size());
        if (all.find('\0', at) == std::string::npos)
            break;
    }
    return "(none)";
}

std::string Now(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "(none)";
}

long KibOf(const char* file, const char* field) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    }
    return -1;
}

} // namespace

int main(int, char* argv[]) {
    morvane::UseLargeHeapPages(argv);
    std::printf("started-with=%s\n", StartedWith("GLIBC_TUNABLES").c_str());
    std::printf("children-get=%s\n", Now("GLIBC_TUNABLES").c_str());
    std::printf("restart-marker=%s\n", Now("MORVANE_HEAP_RESTARTED").c_str());
    // 64 MiB in pieces the size of a listed path.
    std::vector<char*> pieces(64 << 20 >> 8);
    for (char*& piece : pieces) {
        piece = static_cast<char*>(std::malloc(256 - 16));
        std::memset(piece, 1, 256 - 16);
    }
    std::printf("large-pages-kib=%ld\n", KibOf("/proc/self/smaps_rollup", "AnonHugePages:"));
    std::printf("peak-kib=%ld\n", KibOf("/proc/self/status", "VmRSS:"));
    for (char* piece : pieces)
        std::free(piece);
    morvane::ReturnFreedHeapMemory();
    std::printf("after-kib=%ld\n", KibOf("/proc/self/status", "VmRSS:"));
    return 0;
}
