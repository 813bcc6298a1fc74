// Compiled, not run, by CheckWarpCompiles.cmake: the warp of a record of
// VELMORA_ELEMENT (with warp/FlowWarp.h when VELMORA_WITH_FLOW_WARP is set).
#include "image/Image.h"
#ifdef VELMORA_WITH_FLOW_WARP
#include "warp/FlowWarp.h"
#endif

void warpOnce() {
    velmora::Image<VELMORA_ELEMENT> a, b, u, v, w;
#ifdef VELMORA_SAMPLE_WARP
    b.sampleWarp(a, w, b, b, b, u, v);
#else
    b.warpFrame(a, w, u, v);
#endif
}
