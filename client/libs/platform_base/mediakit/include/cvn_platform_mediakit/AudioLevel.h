#pragma once

#include <cstddef>
#include <cstdint>

namespace mediakit {

// The peak absolute sample over a run of frames, 0 to 32767.
class AudioLevel {
public:
    void ComputeLevel(const int16_t* samples, size_t count);
    int LevelFullRange() const { return m_level; }
    void Clear() { m_level = 0; }

private:
    int m_level = 0;
};

}  // namespace mediakit
