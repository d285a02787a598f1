#include "VideoDestination.h"

#include "FrameSlot.h"

#include "cvn_common/Log/Logger.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace cvn::uikit {

namespace fs = frameslot;

WebVideoDestination::~WebVideoDestination() {
    Utils::LockGuard lock(m_lock);
    unmap();
}

long WebVideoDestination::release() {
    const long n = m_refs.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return n;
}

void WebVideoDestination::unmap() {
    if (m_base) {
        static_cast<fs::Header*>(m_base)->retired.store(1);
        munmap(m_base, fs::mappingSize(m_capacity));
    }
    if (m_fd >= 0) close(m_fd);
    m_base = nullptr;
    m_fd = -1;
    m_capacity = 0;
}

bool WebVideoDestination::start_streaming(int width, int height, int colorSpace, sciter::video_source*) {
    if (!m_alive || colorSpace != int(COLOR_SPACE_RGB32) || width <= 0 || height <= 0) return false;
    const size_t need = size_t(width) * size_t(height) * 4;
    if (need > fs::kMaxCapacity) return false;
    Utils::LockGuard lock(m_lock);
    if (need > m_capacity) {
        unmap();
        const int fd = memfd_create("uikit-video", MFD_CLOEXEC);
        if (fd < 0) return false;
        const size_t total = fs::mappingSize(uint32_t(need));
        void* base = MAP_FAILED;
        if (ftruncate(fd, off_t(total)) == 0) base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (base == MAP_FAILED) {
            LOGF(Log::WRN, "[uikit] no memory for video frames size=%zu", total);
            close(fd);
            return false;
        }
        auto* h = new (base) fs::Header{};
        h->magic = fs::kMagic;
        h->capacity = uint32_t(need);
        h->retired.store(0);
        h->middle.store(1);
        m_fd = fd;
        m_base = base;
        m_capacity = uint32_t(need);
        m_back = 0;
    }
    m_width = uint32_t(width);
    m_height = uint32_t(height);
    ++m_starts;
    return true;
}

bool WebVideoDestination::stop_streaming() {
    Utils::LockGuard lock(m_lock);
    m_width = m_height = 0;
    return true;
}

bool WebVideoDestination::render_frame(const uint8_t* data, unsigned size) { return copy(data, size, 0); }

bool WebVideoDestination::render_frame(const uint8_t* data, unsigned size, unsigned stride) {
    return stride == 0 ? false : copy(data, size, stride);
}

bool WebVideoDestination::copy(const uint8_t* data, size_t size, size_t stride) {
    if (!m_alive || !data) return false;
    Utils::LockGuard lock(m_lock);
    if (!m_base || m_width == 0) return false;
    const size_t row = size_t(m_width) * 4;
    if (stride == 0) stride = row;
    if (stride < row || size < stride * (m_height - 1) + row) return false;
    auto* h = static_cast<fs::Header*>(m_base);
    uint8_t* out = fs::buffer(m_base, m_capacity, m_back);
    if (stride == row) {
        std::memcpy(out, data, row * m_height);
    } else {
        for (uint32_t y = 0; y < m_height; ++y) std::memcpy(out + row * y, data + stride * y, row);
    }
    h->buffers[m_back] = {m_width, m_height, m_starts};
    m_back = h->middle.exchange(m_back | fs::kFresh) & fs::kIndexMask;
    return true;
}

void fitToBox(uint32_t& width, uint32_t& height, uint32_t boxWidth, uint32_t boxHeight, bool cover) {
    if (width == 0 || height == 0 || boxWidth == 0 || boxHeight == 0) return;
    const double across = double(boxWidth) / width;
    const double down = double(boxHeight) / height;
    const double scale = cover ? std::max(across, down) : std::min(across, down);
    if (scale >= 1) return;
    width = std::max(1u, uint32_t(std::lround(width * scale)));
    height = std::max(1u, uint32_t(std::lround(height * scale)));
}

void WebVideoDestination::setBox(uint32_t width, uint32_t height, bool cover) {
    // 31 bits a side are more than any screen has.
    width = std::min(width, 0x7fffffffu);
    height = std::min(height, 0x7fffffffu);
    m_box.store(uint64_t(width) << 32 | uint64_t(height) << 1 | (cover ? 1 : 0));
}

void WebVideoDestination::fitted_size(unsigned& width, unsigned& height) {
    const uint64_t box = m_box.load();
    uint32_t w = width, h = height;
    fitToBox(w, h, uint32_t(box >> 32), uint32_t(box >> 1) & 0x7fffffffu, (box & 1) != 0);
    width = w;
    height = h;
}

void WebVideoDestination::end() {
    m_alive = false;
    Utils::LockGuard lock(m_lock);
    unmap();
}

int WebVideoDestination::duplicateSlot() {
    Utils::LockGuard lock(m_lock);
    return m_fd >= 0 ? fcntl(m_fd, F_DUPFD_CLOEXEC, 0) : -1;
}

}  // namespace cvn::uikit
