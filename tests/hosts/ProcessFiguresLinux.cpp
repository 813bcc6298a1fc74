// ProcessFigures on Linux: glibc's heap statistics, /proc/self.
#include <dirent.h>
#include <malloc.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "hosts/ProcessFigures.h"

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
    const struct mallinfo2 heap = mallinfo2();
    figures.heapBytes = static_cast<std::int64_t>(heap.uordblks + heap.hblkhd);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        unsigned long long start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx", &start, &end) == 2) {
            figures.committedBytes += static_cast<std::int64_t>(end - start);
            ++figures.mappings;
        }
    }
    return figures;
}

}  // namespace velmora::test
