#pragma once

#include "cvn_platform_denoise/Denoise.h"

#include <memory>
#include <string>

namespace cvn::denoise {

// What a session does with its frames; the speexdsp one by default, a scripted one in tests.
class SessionBackend {
public:
    virtual ~SessionBackend() = default;
    virtual void clean(int16_t* samples, unsigned count, FrameStats& frame) = 0;
    virtual Stats stats() const = 0;
    // The host's suppressor level for this session's frames, -1 when clean() does the work; and the count of a frame
    // the host cleaned.
    virtual int hostLevel() const { return -1; }
    virtual void countHostCleaned(float /*speechProbability*/, FrameStats& /*frame*/) {}
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::unique_ptr<SessionBackend> createSession(int rate, unsigned frameSamples) = 0;
};

// Replaces the backend for new sessions (null: back to speexdsp). Tests only.
void setBackendForTesting(std::shared_ptr<Backend> backend);

}  // namespace cvn::denoise
