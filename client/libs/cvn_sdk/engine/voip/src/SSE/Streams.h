#pragma once

#include "cvn_libviziano/Viziano/DesktopCaptureStream.h"
#include "cvn_libviziano/Viziano/ParticipantStream.h"
#include "cvn_libviziano/Viziano/TaskThread.h"
#include "cvn_libviziano/Viziano/WBHostStream.h"
#include "cvn_voip/ScreenSharingEngine.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace vz::SSE {

// The one task thread "VZC" on which viewer and whiteboard-host streams decode, paint and call the agent. It
// runs from the static objects' initialisation to their release; stop it (waiting) before the last reference goes.
class VZCodecThread : public Viziano::StdTaskThread {
public:
    VZCodecThread();
    ~VZCodecThread() override;

    static VZCodecThread* s_instance;
};

// The agent of a stream is read and written on its application thread only; postAgent is the io thread's way in.
// A stream tells the agent it stopped when its agent is taken away, unless the engine has told it already
// (tellStop false).

// This client presents its screen: the captured images go through the encoder onto the data stream. Its
// application thread is the capture thread's queue.
class VZCStream : public Viziano::DesktopCaptureStream {
public:
    VZCStream(Viziano::AClient* client, unsigned broadcaster, std::function<uint64_t()> clock = {});
    ~VZCStream() override;

    // Io thread.
    void postAgent(ScreenSharingEngine::Agent* agent, bool tellStop = true);
    bool setStreamProperty(unsigned propertyId, const char* data, int length);
    bool sendApplicationRawData(const char* data, int length);
    void setCursorPos(const std::vector<std::pair<int, int>>& positions);
    void writeStatsInLog();

    void app_setAgent(ScreenSharingEngine::Agent* agent, bool tellStop = true);
    void app_attachVZStream(DP::VZStream* stream) override;
    void app_createPainter(unsigned painterId, int width, int height, unsigned background) override;
    void app_onDrawInfoResolved(const WhiteBoard::Painter::DrawInfo& info) override;
    void app_onDataFrom(unsigned sender, const char* data, unsigned length) override;
    void app_onWhiteBoardImageChanged() override;

private:
    ScreenSharingEngine::Agent* m_agent = nullptr;
};

// This client presents the whiteboard, on the codec thread.
class WBHostStream : public Viziano::AWBHostStream {
public:
    WBHostStream(Viziano::AClient* client, unsigned broadcaster, int width, int height,
                 std::function<uint64_t()> clock = {});
    ~WBHostStream() override;

    // Io thread.
    void postAgent(ScreenSharingEngine::Agent* agent, bool tellStop = true);
    bool setStreamProperty(unsigned propertyId, const char* data, int length);
    bool sendApplicationRawData(const char* data, int length);
    void syncWBSize(unsigned width, unsigned height);

    void app_setAgent(ScreenSharingEngine::Agent* agent, bool tellStop = true);
    void app_syncWBSize(unsigned width, unsigned height);
    void app_attachVZStream(DP::VZStream* stream) override;
    void app_createPainter(unsigned painterId, int width, int height, unsigned background) override;
    void app_onDrawInfoResolved(const WhiteBoard::Painter::DrawInfo& info) override;
    void app_onDataFrom(unsigned sender, const char* data, unsigned length) override;
    void app_onWhiteBoardImageChanged() override;

private:
    ScreenSharingEngine::Agent* m_agent = nullptr;
};

// Another session presents: its screen is decoded on the codec thread and handed to the agent with its cursors,
// properties and application data.
class ParticipantStream : public Viziano::AParticipantStream {
public:
    static constexpr uint32_t kDefaultColour = 0xFFFF0000;
    static constexpr uint32_t kRefreshAfterMs = 1000;

    // The clock is in ms (the process clock without one).
    ParticipantStream(Viziano::AClient* client, const char* name, unsigned broadcaster,
                      std::function<uint64_t()> clock = {});
    ~ParticipantStream() override;

    // Io thread.
    void postAgent(ScreenSharingEngine::Agent* agent, bool tellStop = true);
    void postImageRefresh();

    void app_setAgent(ScreenSharingEngine::Agent* agent, bool tellStop = true);
    // The last image again when the presenter has been quiet for more than a second.
    void app_imageRefresh();
    void app_attachVZStream(DP::VZStream* stream) override;
    void app_createPainter(unsigned painterId, int width, int height, unsigned background) override;
    void app_onDrawInfoResolved(const WhiteBoard::Painter::DrawInfo& info) override;
    void app_onDataFrom(unsigned sender, const char* data, unsigned length) override;
    void app_onRemotePainterID(unsigned painterId) override;
    void app_onNewImageReceived() override;
    void app_onCursorPos(const void* data, unsigned size) override;
    void app_onStreamAppData(const char* data, unsigned size) override;
    void app_onStreamProperty(unsigned key, const void* data, unsigned size) override;
    void app_onWhiteBoardImageChanged() override;

    unsigned broadcaster() const { return m_broadcaster; }
    uint32_t imagesToAgent() const { return m_imagesToAgent; }

private:
    void handImage();

    std::function<uint64_t()> m_clock;
    ScreenSharingEngine::Agent* m_agent = nullptr;
    uint32_t m_imagesToAgent = 0;
    uint32_t m_lastImageMs;
    const unsigned m_broadcaster;
};

}  // namespace vz::SSE
