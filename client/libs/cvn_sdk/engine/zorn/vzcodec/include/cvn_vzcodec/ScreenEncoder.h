#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cvn_vzcodec/viziano_codec.h"

namespace vz {

// Turns successive captures into versioned coded blocks, newest data of each changed block first-changed first.
// One thread drives it.
class ScreenEncoder {
public:
    struct ImageInfo {
        const unsigned char* pixels = nullptr;
        int stride = 0;
        int index = -1;  // one below the first block to test
        int count = 0;
    };

    virtual ~ScreenEncoder() = default;
    virtual void setLightMode() = 0;
    // False (with a WRN line, nothing changed) for more than 65535 blocks.
    virtual bool setResolution(int width, int height) = 0;
    virtual bool setBlockSize(int size) = 0;
    virtual void setBitsPerChannel(int bits) = 0;
    virtual void enableLossyCodec(bool on, int quality) = 0;
    virtual void getInfoBlock(std::vector<unsigned char>& out) = 0;
    virtual int findChangedRegion(const unsigned char* pixels, int stride, Rect* out) = 0;
    virtual void putImage(const unsigned char* pixels, int stride, const Rect& changed) = 0;
    virtual void invalidateOneBlock() = 0;
    virtual bool getBlock(int& id, std::vector<unsigned char>& data) = 0;
    virtual void confirm(int, const std::vector<int>&) = 0;
    virtual void restartStream() = 0;
    virtual uint64_t getScreenVersion() = 0;
    virtual int calcBlocksCount() = 0;
    virtual bool nextChangedBlock(ImageInfo& info) = 0;
    virtual void encodeBlock(int index, std::vector<unsigned char>& out) = 0;
};

// The clock gives milliseconds; empty means the high-resolution clock. The compare mode is read from
// QX_VZ_BLOCK_CMP_MODE now, when set.
std::unique_ptr<ScreenEncoder> createScreenEncoder(std::function<uint64_t()> clock = {});

// Process-wide debug values of the change test.
extern std::atomic<int> VZC_IsBlockChangedV;
extern std::atomic<int> VZC_BWBalance;
extern std::atomic<int> VZC_BCMType;

// The texts of the debug console's commands; false for a command that is not ours.
bool vzcRunCommand(const std::string& command, const std::vector<std::string>& args, std::string& answer);
std::string vzcHelpText();

}  // namespace vz
