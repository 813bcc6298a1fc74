// The module's file as a host loads it: Velmora.mexa64 with dlopen (Linux),
// Velmora.mexw64 with LoadLibrary (Windows), each host's way of finding it.
// Used by the entry points of tests/hosts and by the load/unload cycles.
#pragma once

#include <string>

#include "standin/StandinHost.h"

namespace velmora::test {

struct LoadedModule {
    void* handle;
    standin::EntryPoint entry;
};

// Where the module is: the path the build gave (Linux), or beside this
// program (Windows), as the host looks for it. VELMORA_MODULE_FILE names
// another module (VelmoraGradient's) in its place: its path on Linux, its
// file name beside this program on Windows.
std::string moduleFilePath();

// Loads the module and finds mexFunction; a module that cannot be loaded, or
// has no mexFunction, ends the program with a message.
LoadedModule loadModule(const std::string& path);

// Unloads it; true when the system has dropped it from the process.
bool unloadModule(LoadedModule& module, const std::string& path);

}  // namespace velmora::test
