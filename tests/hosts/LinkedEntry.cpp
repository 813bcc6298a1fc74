// The in-process host: the gateway's objects are linked into the program.
#include "bridge/HostApi.h"
#include "hosts/ModuleEntry.h"

namespace velmora::test {

standin::EntryPoint moduleEntry() { return &mexFunction; }

bool moduleBuffersWatched() { return true; }

}  // namespace velmora::test
