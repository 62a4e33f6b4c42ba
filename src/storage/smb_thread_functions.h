#pragma once

// Left alone, the SMB client library keeps one stack of temporary-memory frames for the whole process,
// and two threads calling it at once, even with a context each, free each other's frames and crash it
// (bench/smb_threads.sh shows it). Given thread functions it keeps a stack per thread. The library's
// own switch for that is not exported, but the utility library beneath it exports the setter, which
// takes the thread functions the client library documents for smbc_thread_impl, in that order.
// Header-only, so the thread probe in bench/ uses the very same functions without the storage layer.

#include <dlfcn.h>
#include <pthread.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace morvane {

struct TSmbThreadFunctions {
    int (*CreateMutex)(const char* name, void** lock, const char* location);
    void (*DestroyMutex)(void* lock, const char* location);
    int (*LockMutex)(void* lock, int lockType, const char* location);
    int (*CreateKey)(const char* name, void** key, const char* location);
    void (*DestroyKey)(void** key, const char* location);
    int (*SetValue)(void* key, const void* value, const char* location);
    void* (*GetValue)(void* key, const char* location);
};

namespace smb_threads {

constexpr int LockType = 1; // the other lock type unlocks

// The library asks for a mutex by name again and again (once per context for some); as its thread
// interface asks, one name gives one mutex, which lives as long as the process.
inline int CreateMutex(const char* name, void** lock, const char*) {
    static std::mutex registryLock;
    static std::map<std::string, pthread_mutex_t> registry;
    const std::lock_guard guard(registryLock);
    const auto [entry, created] = registry.try_emplace(name ? name : "");
    if (created)
        pthread_mutex_init(&entry->second, nullptr);
    *lock = &entry->second;
    return 0;
}

inline void DestroyMutex(void*, const char*) {}

inline int LockMutex(void* lock, int lockType, const char*) {
    auto* mutex = static_cast<pthread_mutex_t*>(lock);
    return lockType == LockType ? pthread_mutex_lock(mutex) : pthread_mutex_unlock(mutex);
}

// The one value kept per thread is the thread's frame stack, a block from malloc that the library
// itself never frees; it goes with its thread.
inline int CreateKey(const char*, void** key, const char*) {
    auto* created = new pthread_key_t;
    if (const int error = pthread_key_create(created, &std::free)) {
        delete created;
        return error;
    }
    *key = created;
    return 0;
}

inline void DestroyKey(void** key, const char*) {
    pthread_key_delete(*static_cast<pthread_key_t*>(*key));
    delete static_cast<pthread_key_t*>(*key);
    *key = nullptr;
}

inline int SetValue(void* key, const void* value, const char*) {
    return pthread_setspecific(*static_cast<pthread_key_t*>(key), value);
}

// The frame code asks for its value once before it has made its key.
inline void* GetValue(void* key, const char*) {
    return key ? pthread_getspecific(*static_cast<pthread_key_t*>(key)) : nullptr;
}

inline constexpr TSmbThreadFunctions Posix = {CreateMutex, DestroyMutex, LockMutex, CreateKey,
                                              DestroyKey,  SetValue,     GetValue};

} // namespace smb_threads

// Gives the library the thread functions, looking the setter up through `handle` (a dlopen handle or
// RTLD_DEFAULT). Must run before the library makes its first frame; true when they were given.
inline bool GiveSmbThreadFunctions(void* handle) {
    using Setter = int (*)(const TSmbThreadFunctions*);
    const auto set = reinterpret_cast<Setter>(::dlsym(handle, "smb_thread_set_functions"));
    return set && set(&smb_threads::Posix) == 0;
}

} // namespace morvane
