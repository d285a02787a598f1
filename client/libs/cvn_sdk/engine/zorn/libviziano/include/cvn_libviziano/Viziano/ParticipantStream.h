#pragma once

#include "cvn_libviziano/Viziano/DPStream.h"
#include "cvn_libviziano/Viziano/Decoder.h"
#include "cvn_libviziano/WhiteBoard/Items.h"

#include <cstdint>

namespace WhiteBoard {
class RemotePainter;
}

namespace Viziano {

// The viewer's side of a screen stream: decodes the presenter's screen, keeps the viewer's painter in step with
// the presenter's painter id and image size, sends the viewer's drawing, and hands the rest to the subclass. Every
// app_ operation runs on the stream's task thread.
class AParticipantStream : public ADPStream {
public:
    static constexpr uint32_t kPainterKey = 0x80000000;
    static constexpr uint32_t kDrawInfoReplySize = 20;

    explicit AParticipantStream(AClient* client);
    ~AParticipantStream() override;

    void app_processData() override;
    void app_fixUpPainter() override;
    void app_requestPainter(unsigned painterId) override;
    void app_attachVZStream(DP::VZStream* stream) override;
    void app_flushPaint() override;

    virtual void app_onRemotePainterID(unsigned painterId);
    virtual void app_onRemoteImageSizeChanged();
    virtual void app_onNewImageReceived() = 0;
    virtual void app_onCursorPos(const void* /*data*/, unsigned /*size*/) {}
    virtual void app_onStreamAppData(const char* /*data*/, unsigned /*size*/) {}
    virtual void app_onStreamProperty(unsigned /*key*/, const void* /*data*/, unsigned /*size*/) {}
    virtual void app_onWhiteBoardImageChanged() {}

    const Decoder& decoder() const { return m_decoder; }
    bool isReady() const { return m_ready; }
    uint32_t remotePainterId() const { return m_remotePainterId; }
    int32_t remoteWidth() const { return m_remoteWidth; }
    int32_t remoteHeight() const { return m_remoteHeight; }
    WhiteBoard::PainterDrawState committedState() const { return m_committed; }

private:
    // True when a confirmation changed the overlay.
    bool onScreenPacket(DP::Data* data);
    void onRaw(const uint8_t* data, uint32_t size);
    void onSingleRaw(const uint8_t* data, uint32_t size);
    WhiteBoard::RemotePainter* remotePainter() const;

    Decoder m_decoder;
    WhiteBoard::ItemBuffer m_items{256};
    int32_t m_remoteWidth = 0;
    int32_t m_remoteHeight = 0;
    uint32_t m_remotePainterId = 0;
    WhiteBoard::PainterDrawState m_committed;
    bool m_ready = false;
};

}  // namespace Viziano
