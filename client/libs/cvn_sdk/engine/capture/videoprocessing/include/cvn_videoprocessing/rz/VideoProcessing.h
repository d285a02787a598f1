#pragma once

#include <cstdint>
#include <string>

namespace rz {
class IVideoNotificationsDelegate;
}

namespace rz::VideoProcessing {

// A view of one planar YUV 4:2:0 picture; it never owns the planes.
struct I420FrameBuffer {
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
    int strideY = 0;
    int strideU = 0;
    int strideV = 0;
    int width = 0;
    int height = 0;
};

// A picture in another layout; named by the module's interface only.
struct FrameBuffer {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    int width = 0;
    int height = 0;
};

struct Config {
    // The endpoint name the add-on serves (its segments are "<name>_info_shm" and "<name>_shm").
    std::string name;
    // Told when effects start, stop or fail to start. Not owned; outlives the module.
    IVideoNotificationsDelegate* listener = nullptr;
    bool externalProcessing = false;
};

// The effect request: 0 none, 1 "mask_bg", 2 "blur", 3 background image (with its path), 4 "mask_fr".
struct State {
    unsigned int type = 0;
    std::string path;
    int parameter = 0;
};

}  // namespace rz::VideoProcessing
