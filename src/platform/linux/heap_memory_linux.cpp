#include "platform/heap_memory.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace morvane {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool AllocatorReplaced = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool AllocatorReplaced = true;
#else
constexpr bool AllocatorReplaced = false;
#endif
#else
constexpr bool AllocatorReplaced = false;
#endif

const char* const TunablesVariable = "GLIBC_TUNABLES";
const char* const RestartedVariable = "MORVANE_HEAP_RESTARTED";
// Each piece taken from the system spans whole 2 MiB pages, and the allocator asks for them.
const char* const LargePageTunables = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864";
constexpr int HeapStep = 64 << 20;

enum class TLargePages { Never, OnRequest, Always };

TLargePages KernelLargePages() {
    const int file = ::open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return TLargePages::Never;
    char mode[128] = {};
    const ssize_t size = ::read(file, mode, sizeof(mode) - 1);
    ::close(file);
    if (size <= 0)
        return TLargePages::Never;
    if (std::strstr(mode, "[always]") != nullptr)
        return TLargePages::Always;
    return std::strstr(mode, "[madvise]") != nullptr ? TLargePages::OnRequest : TLargePages::Never;
}

} // namespace

void UseLargeHeapPages(char* argv[]) {
    if (AllocatorReplaced)
        return;
    if (std::getenv(RestartedVariable) != nullptr) {
        ::unsetenv(RestartedVariable);
        ::unsetenv(TunablesVariable);
        return;
    }
    if (std::getenv(TunablesVariable) != nullptr)
        return;
    switch (KernelLargePages()) {
    case TLargePages::Never:
        return;
    case TLargePages::Always:
        // Every aligned 2 MiB of the heap becomes a large page by itself; only the steps are wanted.
        ::mallopt(M_TOP_PAD, HeapStep);
        return;
    case TLargePages::OnRequest:
        ::setenv(TunablesVariable, LargePageTunables, 1);
        ::setenv(RestartedVariable, "1", 1);
        ::execv("/proc/self/exe", argv);
        // Not restarted (no /proc): go on with the usual pages.
        ::unsetenv(RestartedVariable);
        ::unsetenv(TunablesVariable);
        return;
    }
}

void ReturnFreedHeapMemory() {
    if (!AllocatorReplaced)
        ::malloc_trim(0);
}

} // namespace morvane
