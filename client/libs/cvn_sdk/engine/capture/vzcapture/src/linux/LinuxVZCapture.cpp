#include "linux/LinuxCapture.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_common/Utils/StrUtils.h"

#include <algorithm>
#include <cstring>
#include <tuple>

using cvn::screencapture::ComposeRequest;
using cvn::screencapture::Rect;

void IVZCapture::getSupportedEngines(std::vector<EngineInfo>& out) { out.push_back({kLinuxEngineId, 0}); }

IVZCapture* IVZCapture::createEngine(MonitorInfo const&, unsigned, bool, cvn::screencapture::ScreenSource* source) {
    return new LinuxVZCapture(source);
}

namespace {

bool sameLinuxMonitor(MonitorInfo const& a, MonitorInfo const& b) {
    return std::tie(a.id, a.name, a.label, a.left, a.top, a.right, a.bottom, a.dpi, a.extra, a.extraText) ==
           std::tie(b.id, b.name, b.label, b.left, b.top, b.right, b.bottom, b.dpi, b.extra, b.extraText);
}

}  // namespace

MonitorsList* MonitorsList::createNewInstance(VZDesktopCapture* owner) { return new MonitorsListLinux(owner); }

MonitorsListLinux::MonitorsListLinux(VZDesktopCapture* owner) : m_owner(owner) { refresh(); }

void MonitorsListLinux::refresh() {
    std::vector<cvn::screencapture::MonitorDesc> found;
    if (auto* source = m_owner->screenSource()) found = source->monitors();
    for (size_t i = 0; i < found.size(); ++i) {
        const auto& d = found[i];
        MonitorInfo info(d.name, d.rect.left, d.rect.top, d.rect.right, d.rect.bottom);
        info.label.clear();
        Utils::strcatf(info.label, "%i. %s [%ix%i]", int(i + 1), d.name.c_str(), d.rect.width(), d.rect.height());
        // Other threads read the list after their own refresh without the capture's lock (the devices monitor):
        // an entry that did not change is left unwritten, so refreshing an unchanged desktop writes nothing.
        if (i >= size()) {
            push_back(std::move(info));
        } else if (!sameLinuxMonitor((*this)[i], info)) {
            (*this)[i] = std::move(info);
        }
    }
    if (size() != found.size()) resize(found.size());
    LOGF(Log::DBG, "Found %i monitors", int(found.size()));
}

LinuxVZCapture::LinuxVZCapture(cvn::screencapture::ScreenSource* source)
    : IVZCapture(kLinuxEngineId, false), m_source(source) {}

LinuxVZCapture::~LinuxVZCapture() = default;

bool LinuxVZCapture::resizeImage(int w, int h) {
    m_buffer.clear();
    m_image.pixels = nullptr;
    m_image.width = m_image.height = m_image.bytesPerRow = 0;
    if (w <= 0 || h <= 0) return false;
    try {
        m_buffer.resize(size_t(w) * 4 * size_t(h));
    } catch (const std::bad_alloc&) {
        LOGS(Log::FLT, "LinuxVZCapture can't allocate image buffer");
        return false;
    }
    m_image.pixels = m_buffer.data();
    m_image.width = w, m_image.height = h, m_image.bytesPerRow = 4 * w;
    return true;
}

VZScreenImage const* LinuxVZCapture::captureScreen(SharedItemsList* list, SILConfig* config) {
    auto* items = static_cast<SharedItemsListLinux*>(list);
    const MonitorInfo& monitor = config->currentMonitor();
    CSInof size;
    initCSInfo(size, monitor);
    if ((size.width != m_image.width || size.height != m_image.height) && !resizeImage(size.width, size.height))
        return nullptr;
    const uint64_t t0 = Utils::HRClock::nsec64();
    const Rect area{monitor.left, monitor.top, monitor.right, monitor.bottom};
    const Rect clip = items->refreshWindows4capture(config, area);
    const uint64_t t1 = Utils::HRClock::nsec64();

    ComposeRequest request;
    request.area = area;
    request.windows.assign(items->captured().rbegin(), items->captured().rend());
    request.desktop = config->desktopShared;
    if (request.desktop) request.hidden = items->hidden();
    if (!m_source || !m_source->compose(request, m_image.pixels, m_image.bytesPerRow)) {
        LOGS(Log::FLT, "Failed create desktop image");
        return nullptr;
    }
    const uint64_t t2 = Utils::HRClock::nsec64();

    uint8_t* px = m_image.pixels;
    const int32_t w = m_image.width, h = m_image.height;
    bool bad = false;
    if (config->desktopShared) {
        m_image.sharedLeft = 0, m_image.sharedTop = 0, m_image.sharedRight = w, m_image.sharedBottom = h;
        const size_t total = size_t(w) * h * 4;
        for (size_t i = total; i >= 4; i -= 4) {
            if (px[i - 1] != 0) continue;
            bad = true;
            LOGF(Log::WRN, "VZC:: too much transparent pixels found (%i of %i) bad img remain: %i", int(i), int(total),
                 m_badBudget);
            break;
        }
        if (!bad) m_badBudget = 2;
    } else if (clip.width() < 1 || clip.height() < 1) {
        m_image.sharedLeft = m_image.sharedTop = m_image.sharedRight = m_image.sharedBottom = 0;
        std::memset(px, 0, size_t(w) * h * 4);
    } else {
        const int32_t left = std::max(0, clip.left - monitor.left), top = std::max(0, clip.top - monitor.top);
        const int32_t width = std::min(clip.width(), w - left), height = std::min(clip.height(), h - top);
        m_image.sharedLeft = left, m_image.sharedTop = top;
        m_image.sharedRight = left + width, m_image.sharedBottom = top + height;
        int64_t opaque = 0;
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = px + size_t(y) * m_image.bytesPerRow;
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* p = row + size_t(x) * 4;
                if (y < top || y >= top + height || x < left || x >= left + width) {
                    std::memset(p, 0, 4);
                } else if (p[3] < 0x80) {
                    p[3] = 0;
                } else {
                    ++opaque;
                }
            }
        }
        if (opaque < int64_t(width) * height / 8) {
            bad = true;
            LOGF(Log::WRN, "VZC:: too much transparent pixels found (rect) (%i of %i) bad img remain: %i", int(opaque),
                 width * height, m_badBudget);
        }
    }
    if (bad && m_badBudget >= 0) {
        --m_badBudget;
        return nullptr;
    }
    const uint64_t t3 = Utils::HRClock::nsec64();
    m_image.grabUs += (t2 - t1) / 1000;
    m_image.mapUs += (t1 - t0) / 1000;
    m_image.clipUs += (t3 - t2) / 1000;
    m_image.samples += 1;
    return &m_image;
}
