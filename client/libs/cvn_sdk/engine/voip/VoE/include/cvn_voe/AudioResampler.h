#pragma once

#include <cstdint>

namespace vz::VoE {

// Takes audio in of one format and gives it out in 10 ms blocks of another.
class AudioResampler {
public:
    virtual ~AudioResampler() = default;
    virtual void reset() {}
    virtual void putData(const void* data, unsigned frames) = 0;
    // True when a block is ready in pcmData().
    virtual bool getData() = 0;
    virtual const int16_t* pcmData() const = 0;
    virtual unsigned pcmDataBytes() const = 0;
    virtual unsigned pcmDataFrames() const = 0;
};

}  // namespace vz::VoE
