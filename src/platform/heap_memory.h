#pragma once

namespace morvane {

// A run over many files holds its lists as millions of small allocations. Where the kernel hands out
// 2 MiB pages on request, the C allocator is told at start-up to ask for them and to take memory
// from the system 64 MiB at a time: a run over 200,000 files then takes a few hundred page faults
// instead of about 40,000. The allocator reads that setting only when a program starts, so the
// first call restarts the program once with it (the same process, arguments and environment).
// Nothing is restarted when the user has set the allocator's tuning variable (even to nothing),
// when the kernel gives no such pages, or when a sanitizer replaces the allocator. The restarted
// program removes the setting from its environment, so the programs it starts do not inherit it.
// An idle program with several threads holds more memory this way (each thread's heap takes whole
// large pages), so it is for the programs that run backups and end or mostly wait on one thread.
// Call it first thing in main(), before any thread is started.
void UseLargeHeapPages(char* argv[]);

// Hands the memory freed by a finished run back to the system, so a long-lived program does not
// keep the peak of its largest run.
void ReturnFreedHeapMemory();

} // namespace morvane
