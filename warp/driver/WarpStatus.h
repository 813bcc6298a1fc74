// WarpStatus: how a warp ended, by value, so that runWarp can stay noexcept
// (the hosts let no exception cross them) and still say why it refused.
// A plain value: nothing to release, no allocation, safe to keep alive
// across a host's error call.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace velmora {

enum class WarpOutcome : unsigned char {
    Done,         // every result element written
    OutOfMemory,  // a buffer could not be acquired; the result is incomplete
    InvalidJob,   // refused before anything was read or written
};

struct WarpStatus {
    static constexpr std::size_t kReasonSize = 240;

    WarpOutcome outcome = WarpOutcome::Done;
    // InvalidJob: the argument refused ("u", "result", "options.path", ...)
    // and one line naming it, what it got and what fits. Empty otherwise.
    const char* argument = "";
    char reason[kReasonSize] = {};

    bool ok() const noexcept { return outcome == WarpOutcome::Done; }

    static WarpStatus done() noexcept { return WarpStatus{}; }

    static WarpStatus outOfMemory() noexcept {
        WarpStatus status;
        status.outcome = WarpOutcome::OutOfMemory;
        std::snprintf(status.reason, kReasonSize, "out of memory");
        return status;
    }

    // `argument` must be a string that outlives the status (a literal).
#if defined(__GNUC__) && !defined(__MINGW32__)
    __attribute__((format(printf, 2, 3)))
#endif
    static WarpStatus invalid(const char* argument, const char* format, ...) noexcept {
        WarpStatus status;
        status.outcome = WarpOutcome::InvalidJob;
        status.argument = argument;
        std::va_list values;
        va_start(values, format);
        std::vsnprintf(status.reason, kReasonSize, format, values);
        va_end(values);
        return status;
    }
};

}  // namespace velmora
