#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Meeting {

// The call statistics window's figures as its page reads them. Main thread only.
class IStatisticController {
public:
    // Every text is empty when its figure is 0.
    struct State {
        struct VideoStreamStats {
            std::string bitrate;
            std::string txBytes;
            std::string txPackets;
            std::string rtxBytes;
            std::string rtxPackets;
            std::string resolution;
            std::string framesDecoded;
            std::string fps;
            std::string keyFrames;
            std::string deltaFrames;
            std::string fractionLost;
            std::string cumulativeLost;
            std::string jitter;
            std::string nackPackets;
            std::string nackRequests;
            bool blackStream = false;
        };
        struct ScreenSharingStats {
            std::string inBytes;
            std::string outBytes;
            std::string inBitrate;
            std::string outBitrate;
        };

        bool shown = false;
        VideoStreamStats statsOut720;
        VideoStreamStats statsOut360;
        VideoStreamStats statsOut180;
        // One entry per incoming stream slot once the session has started.
        std::vector<VideoStreamStats> statsIn;
        ScreenSharingStats statsSS;
        std::string totalInBitrate;
        std::string totalOutBitrate;
        std::string totalInBytes;
        std::string totalOutBytes;
        std::string sourceFrame;
        std::string scaledFrame;
        std::string sourceRate;
        std::string preEncodedRate;
        std::string postEncodedRate;
        bool overuseEnabled = false;
        bool simulateOveruse = false;
        bool p2pEnabled = false;
    };

    virtual const State& getState() const = 0;
    // Opens the window's feed: the first refresh comes one period later. Nothing when it is open already.
    virtual void show() = 0;
    // Nothing (and no event) when it is closed.
    virtual void close() = 0;
    // Nothing without an active session, or when the value is the current one.
    virtual void setSimulateOveruse(bool on) = 0;

protected:
    ~IStatisticController() = default;
};

// The current conference's controller; empty outside a conference.
std::shared_ptr<IStatisticController> getStatisticController();

}  // namespace Meeting
