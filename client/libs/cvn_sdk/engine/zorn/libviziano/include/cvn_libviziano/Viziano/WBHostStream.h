#pragma once

#include "cvn_libviziano/Viziano/HostStream.h"

#include <cstdint>
#include <functional>

namespace Viziano {

// Publishes a whiteboard: the presenter's board image is encoded whenever it changed, each frame after the
// merged-state reports it shows.
class AWBHostStream : public AHostStream {
public:
    static constexpr uint32_t kWhite = 0xFFFFFFFF;

    AWBHostStream(AClient* client, const char* name, unsigned painterId, int width, int height,
                  std::function<uint64_t()> clock = {});
    ~AWBHostStream() override;

    void app_fixUpPainter() override;
    void app_createPainter(unsigned painterId, int width, int height, unsigned background) override;
    void app_flushPaint() override;

    int32_t boardWidth() const { return m_width; }
    int32_t boardHeight() const { return m_height; }

protected:
    // Task thread; the painter follows at the next app_fixUpPainter.
    void setBoardSize(int32_t width, int32_t height) {
        m_width = width;
        m_height = height;
    }

private:
    int32_t m_width;
    int32_t m_height;
};

}  // namespace Viziano
