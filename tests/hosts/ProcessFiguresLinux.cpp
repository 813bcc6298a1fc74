// ProcessFigures on Linux: glibc's heap statistics, /proc/self.
//
// Under ThreadSanitizer, whose runtime serves the heap itself and keeps its
// own bookkeeping of every thread ever started in anonymous mappings that
// grow with each, the heap is the runtime's count of the program's live
// blocks, and only mappings of files (a module's image left behind) count.
#include <dirent.h>
#include <malloc.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "hosts/ProcessFigures.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMORA_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) && !defined(VELMORA_THREAD_SANITIZER)
#define VELMORA_THREAD_SANITIZER 1
#endif
#if defined(VELMORA_THREAD_SANITIZER)
#include <sanitizer/allocator_interface.h>
#endif

namespace velmora::test {
namespace {

std::int64_t entriesIn(const char* directory) {
    DIR* dir = opendir(directory);
    if (dir == nullptr) return -1;
    std::int64_t count = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count - 1;  // the descriptor of the listing itself
}

}  // namespace

ProcessFigures measureProcess() {
    ProcessFigures figures{};
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0) {
        std::fprintf(stderr, "pthread_key_create failed\n");
        std::exit(2);
    }
    figures.threadLocalSlot = static_cast<std::int64_t>(key);
    pthread_key_delete(key);
    figures.openHandles = entriesIn("/proc/self/fd");
#if defined(VELMORA_THREAD_SANITIZER)
    figures.heapBytes = static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
    const bool filesOnly = true;
#else
    const struct mallinfo2 heap = mallinfo2();
    figures.heapBytes = static_cast<std::int64_t>(heap.uordblks + heap.hblkhd);
    const bool filesOnly = false;
#endif
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        unsigned long long start = 0, end = 0, inode = 0;
        // start-end perms offset device inode [path]
        if (std::sscanf(line.c_str(), "%llx-%llx %*s %*s %*s %llu", &start, &end, &inode) == 3 &&
            (!filesOnly || inode != 0)) {
            figures.committedBytes += static_cast<std::int64_t>(end - start);
            ++figures.mappings;
        }
    }
    return figures;
}

}  // namespace velmora::test
