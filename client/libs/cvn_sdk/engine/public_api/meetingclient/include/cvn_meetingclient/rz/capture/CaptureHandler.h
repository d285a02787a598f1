#pragma once

#include "cvn_vie/ViETypes.h"

#include <string>

namespace rz::VideoProcessing {
// Planar YUV 4:2:0 frames as the capture handler keeps them.
struct I420FrameBuffer;

// A module that can take the camera's captured frames itself (the video effects).
class CaptureHandlerAbstract {
public:
    virtual ~CaptureHandlerAbstract() = default;
    // True: the module stops its own processing and returns the callback to install as the camera's; false: it
    // processes on its own again, and the answer is null.
    virtual vz::ViE::CaptureCallback* enableInternalCapturing(bool enable) = 0;
};
}  // namespace rz::VideoProcessing

// Writes captured frames to a dump file.
class DumpWriter {
public:
    struct Parameters {
        // The folder that receives the dump files, and their name prefix (the writer's own when empty).
        std::string folder;
        std::string prefix;
    };
};

// The process-wide receiver of captured frames that can dump them. Until the video engine brings its dump writer
// there is none: instance() answers null and the dump requests take their "without one" paths.
template <class Buffer>
class CaptureHandler : public vz::ViE::CaptureCallback {
public:
    static CaptureHandler* instance() { return nullptr; }

    virtual void configureVideoDump(const DumpWriter::Parameters& parameters) = 0;
    virtual void setMetadata(const std::string& text) = 0;
    virtual void writeDump() = 0;
    virtual void stopDump() = 0;
    virtual bool isAvailable() const = 0;
    virtual bool useExternalProcessing() const = 0;
};
