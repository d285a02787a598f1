#pragma once

#include <cstddef>

namespace vz {

// Largest screen side and block side any reader accepts: beyond them one presenter could make every viewer and
// relay allocate gigabytes, and a block side of 0 would divide by zero.
constexpr int kMaxScreenSide = 8192;
constexpr int kMaxBlockSize = 80;
constexpr int kMaxBlockCount = 65535;

// The screen geometry and coding parameters a codec info block carries.
struct InfoBlock {
    int width = 0;
    int height = 0;
    int blockSize = 0;
    int quality = 2;  // -1 when lossy coding is off
    int bits = 8;

    int blocksPerRow() const { return (width + blockSize - 1) / blockSize; }
    int blockRows() const { return (height + blockSize - 1) / blockSize; }
    int blockCount() const { return blocksPerRow() * blockRows(); }
};

// Reads the tagged records (the first of each tag counts); true when width, height and block size are present,
// at least 1, within the limits above and give at most kMaxBlockCount blocks. Bits per channel is the caller's
// check. `out` is written only on success.
bool readInfoBlock(const void* data, size_t size, InfoBlock& out);

}  // namespace vz
