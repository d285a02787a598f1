/*
 * Produces images of a selected monitor through one engine at a time, and changes engines when
 * captures fail. captureScreen picks an engine on demand, lowers its score and moves on after a
 * failure, and raises the score after a run of captures, which can bring an earlier engine back. A
 * replaced engine is retired first and destroyed later, since the caller may still be reading its
 * image. The main mutex guards engines, items and selections; a separate cursor mutex guards the
 * origin, so that cursor positions need not wait for a capture.
 */
#include "cvn_vzcapture/VZDesktopCapture.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_screencapture/ScreenSource.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Lies past the end of the engine list, so the next choice starts again at the preferred engine.
constexpr int32_t kIndexAfterReset = 1000000;
constexpr int32_t kGoodCaptures = 50;
constexpr int kMaxAttempts = 6;

Utils::Mutex g_factoriesMutex;
VZDesktopCapture::SourceFactory g_sourceFactory GUARDED_BY(g_factoriesMutex);
VZDesktopCapture::EngineFactory g_engineFactory GUARDED_BY(g_factoriesMutex);

}  // namespace

IVZCapture::~IVZCapture() = default;

void IVZCapture::destroyVZCapture() { delete this; }

void IVZCapture::initCSInfo(CSInof& info, MonitorInfo const& monitor) {
    const int32_t w = monitor.right - monitor.left, h = monitor.bottom - monitor.top;
    info = {w, h, w, h};
}

void VZDesktopCapture::setSourceFactoryForTesting(SourceFactory factory) {
    Utils::LockGuard lock(g_factoriesMutex);
    g_sourceFactory = std::move(factory);
}

void VZDesktopCapture::setEngineFactoryForTesting(EngineFactory factory) {
    Utils::LockGuard lock(g_factoriesMutex);
    g_engineFactory = std::move(factory);
}

VZDesktopCapture::VZDesktopCapture() {
    SourceFactory sourceFactory;
    {
        Utils::LockGuard lock(g_factoriesMutex);
        // Copied under the lock and called after it is released, so a factory may itself use the
        // setters.
        sourceFactory = g_sourceFactory;
        m_engineFactory = g_engineFactory;
    }
    if (sourceFactory) {
        m_source = sourceFactory();
    } else {
        std::string reason;
        m_source = cvn::screencapture::ScreenSource::openX11({}, &reason);
        // The facade is still built, with a null source.
        if (!m_source) LOGF(Log::FLT, "[capture] screens cannot be captured: %s", reason.c_str());
    }
    Utils::LockGuard lock(m_mutex);
    if (m_engineFactory.create) {
        m_engines = m_engineFactory.engines;
    } else {
        IVZCapture::getSupportedEngines(m_engines);
    }
    readMethodFromEnvironment();
    m_items = SharedItemsList::createNewInstance(this);
    m_monitors = MonitorsList::createNewInstance(this);
    // The list is read as it is made; cursor positions may come before the first capture.
    keepPrimaryBottom();
    m_main = new SILConfig(this, true);
    m_configs.push_back(m_main);
    LOGF(Log::MA1, "VZDesktopCapture::VZDesktopCapture(%p)", static_cast<void*>(this));
}

VZDesktopCapture::~VZDesktopCapture() {
    LOGF(Log::MA1, "VZDesktopCapture::~VZDesktopCapture(%p)", static_cast<void*>(this));
    {
        Utils::LockGuard lock(m_mutex);
        reset();
        // reset only retires the running engine; this destroys it.
        deleteRetired();
    }
    m_main->releaseRef();
    m_configs.clear();
    m_items->destroySharedItemsList();
    m_monitors->destroyMonitorsList();
}

// Called by the constructor, which holds the main mutex and has filled the engine list. An unknown
// name leaves the id at kNoCaptureEngine; when no engine has that id, the preference stays 0,
// meaning none.
void VZDesktopCapture::readMethodFromEnvironment() NO_THREAD_SAFETY_ANALYSIS {
    const char* method = std::getenv("QX_VZCAPTURE_METHOD");
    if (!method) return;
    LOGF(Log::INF, "Found QX_VZCAPTURE_METHOD: [%s]", method);
    uint32_t id = kNoCaptureEngine;
    if (std::strcmp(method, "GDI") == 0) {
        id = 1;
    } else if (std::strcmp(method, "MAG") == 0) {
        id = 2;
    } else if (std::strcmp(method, "DUP") == 0) {
        id = 3;
    } else {
        LOGF(Log::FLT, "Unknown QX_VZCAPTURE_METHOD [%s]. (supported values MAG,GDI,DUP)", method);
    }
    const bool known = std::any_of(m_engines.begin(), m_engines.end(), [id](const auto& e) { return e.id == id; });
    if (known) {
        m_preferred = id;
    } else {
        LOGF(Log::FLT, "Screen capture engine %u not supported by this platform", id);
    }
}

SILConfig* VZDesktopCapture::createNewConfig() {
    Utils::LockGuard lock(m_mutex);
    auto* config = new SILConfig(this, false);
    config->il_loadFrom(*m_main);
    m_configs.push_back(config);
    return config;
}

void VZDesktopCapture::onConfigDestoyed(SILConfig* config) {
    Utils::LockGuard lock(m_mutex);
    // The main mutex keeps this removal from falling into a refresh that walks the same list.
    m_configs.erase(std::remove(m_configs.begin(), m_configs.end(), config), m_configs.end());
}

void VZDesktopCapture::setSelfMainWindow(unsigned windowId, bool keepMainWindow, bool hideOwnWindows) {
    Utils::LockGuard lock(m_mutex);
    m_items->m_mainWindow = windowId;
    m_items->m_keepMainWindow = keepMainWindow;
    m_items->m_hideOwnWindows = hideOwnWindows;
}

void VZDesktopCapture::addDrawToolWindow(unsigned windowId) {
    Utils::LockGuard lock(m_mutex);
    m_items->m_drawToolWindows.insert(windowId);
}

void VZDesktopCapture::delDrawToolWindow(unsigned windowId) {
    Utils::LockGuard lock(m_mutex);
    m_items->m_drawToolWindows.erase(windowId);
}

void VZDesktopCapture::refresh() {
    Utils::LockGuard lock(m_mutex);
    m_items->refresh();
    refreshMonitors();
    // Each selection holds a copy of its monitor, so it is renewed once the monitor list has been
    // read again.
    for (SILConfig* config : m_configs) config->il_fixSelectedMonitor();
}

void VZDesktopCapture::selectEngine(unsigned id) {
    Utils::LockGuard lock(m_mutex);
    if (id == m_preferred) return;
    m_preferred = id;
    // An engine that already runs under this id is kept, scores included.
    if (id != m_currentId) reset();
}

unsigned VZDesktopCapture::currentEngine() {
    Utils::LockGuard lock(m_mutex);
    return m_currentId;
}

std::vector<IVZCapture::EngineInfo> VZDesktopCapture::engines() {
    Utils::LockGuard lock(m_mutex);
    return m_engines;
}

void VZDesktopCapture::resetEngine() {
    Utils::LockGuard lock(m_mutex);
    reset();
    deleteRetired();
}

void VZDesktopCapture::setNormalizeDPI(bool normalize) {
    Utils::LockGuard lock(m_mutex);
    m_normalizeDPI = normalize;
    if (m_engine) m_engine->m_normalizeDPI = normalize;
}

void VZDesktopCapture::setCursorOrigin(MonitorInfo const& monitor) {
    Utils::LockGuard lock(m_cursorMutex);
    m_originLeft = monitor.left, m_originTop = monitor.top;
    m_originRight = monitor.right, m_originBottom = monitor.bottom;
    m_originDpi = monitor.dpi;
}

void VZDesktopCapture::refreshMonitors() {
    m_monitors->refresh();
    keepPrimaryBottom();
}

void VZDesktopCapture::keepPrimaryBottom() {
    Utils::LockGuard lock(m_cursorMutex);
    m_havePrimary = !m_monitors->empty();
    m_primaryBottom = m_havePrimary ? m_monitors->front().bottom : 0;
}

// Flips first, then makes the position relative to the captured monitor, then scales. With a
// primary bottom of 1080, an origin of (1920, 0) and 192 dpi, (2112, 100) becomes (2112, 980),
// (192, 980) and finally (96, 490). Scaling before the subtraction would shrink the monitor's
// offset too. A dpi of 0 leaves the position unscaled.
void VZDesktopCapture::fixUpCursorPos(CursorInfo& c, bool flipY) {
    const bool normalize = m_normalizeDPI;
    Utils::LockGuard lock(m_cursorMutex);
    if (flipY && m_havePrimary) c.y = m_primaryBottom - c.y;
    c.x -= m_originLeft;
    c.y -= m_originTop;
    if (normalize && m_originDpi != 0 && m_originDpi != 96) {
        c.x = c.x * 96 / m_originDpi;
        c.y = c.y * 96 / m_originDpi;
    }
}

void VZDesktopCapture::retire(IVZCapture* engine) {
    // Returning early keeps the engine already retired, so a second reset between captures does
    // not destroy the image still in use.
    if (!engine) return;
    deleteRetired();
    m_retired = engine;
}

void VZDesktopCapture::deleteRetired() {
    if (m_retired) m_retired->destroyVZCapture();
    m_retired = nullptr;
}

void VZDesktopCapture::reset() {
    retire(std::exchange(m_engine, nullptr));
    // All engines start equal again, so one dropped for failures gets another chance.
    for (auto& e : m_engines) e.score = 0;
    m_currentId = kNoCaptureEngine;
    m_currentIndex = kIndexAfterReset;
    m_goodCountdown = -1;
}

int VZDesktopCapture::preferredPosition() const {
    for (size_t i = 0; i < m_engines.size(); ++i) {
        if (m_engines[i].id == m_preferred) return int(i);
    }
    return 0;
}

// Steps to the next engine and wraps to the preferred one, passing over those before it. With
// three engines and the preferred at position 1, the order after a reset is 1, 2, 1, 2. The
// position advances even if creation fails, so the next capture tries another engine.
bool VZDesktopCapture::chooseEngine(SILConfig* config) {
    const int preferred = preferredPosition();
    int index = m_currentIndex + 1;
    if (!(index < int(m_engines.size()) && index >= preferred)) index = preferred;
    m_currentIndex = index;
    m_currentId = size_t(index) < m_engines.size() ? m_engines[size_t(index)].id : kNoCaptureEngine;
    LOGF(Log::EVT, "Create VZ Capture engine %i (%i) ...", int(m_currentId), index);
    m_engine = m_engineFactory.create
                   ? m_engineFactory.create(config->currentMonitor(), m_currentId, m_normalizeDPI)
                   : IVZCapture::createEngine(config->currentMonitor(), m_currentId, m_normalizeDPI, m_source.get());
    m_goodCountdown = kGoodCaptures;
    refreshMonitors();
    return m_engine != nullptr;
}

VZScreenImage const* VZDesktopCapture::captureScreen(SILConfig* config) {
    if (!config) config = m_main;
    Utils::LockGuard lock(m_mutex);
    // This ends the life of an image whose engine was replaced during or after the last capture.
    deleteRetired();
    if (!config->il_fixSelectedMonitor()) {
        LOGS(Log::WRN, "VZC:: fail fix selected monitor");
        return nullptr;
    }
    if (config->currentMonitor().id != m_lastMonitorId) {
        // Without a preferred engine, a change of monitor starts the choice afresh; an engine
        // asked for by id is kept.
        if (m_preferred == 0) reset();
        m_lastMonitorId = config->currentMonitor().id;
    }
    if (config == m_main) setCursorOrigin(config->currentMonitor());

    VZScreenImage const* image = nullptr;
    for (int attempt = 1;; ++attempt) {
        if (!m_engine && !chooseEngine(config)) return nullptr;
        image = m_engine->captureScreen(m_items, config);
        // An engine may ask to be kept through a failure; the null image is then returned and its
        // score stays as it is.
        if (image || m_engine->m_keepOnFailure) break;
        LOGF(Log::WRN, "Capture engine %u failed, drop it ...", m_currentId);
        // Clearing the pointer makes the next round choose another engine. With two engines and no
        // preference, six attempts try each three times.
        retire(std::exchange(m_engine, nullptr));
        int32_t score = 0;
        if (size_t(m_currentIndex) < m_engines.size()) score = --m_engines[size_t(m_currentIndex)].score;
        LOGF(Log::EVT, "Mark capture engine %u as bad (%i)", m_currentId, score);
        if (size_t(m_currentIndex) >= m_engines.size()) break;
        if (attempt == kMaxAttempts) {
            LOGF(Log::FLT, "Can't capture screen in %i attempts!", attempt);
            break;
        }
    }

    // The count starts at 50 with each new engine, so the 50th capture is the first to get past
    // this line. Kept failures count as well, but earn no credit below.
    if (--m_goodCountdown != 0) return image;
    m_goodCountdown = kGoodCaptures;
    if (!image) return nullptr;
    const int32_t score = ++m_engines[size_t(m_currentIndex)].score;
    LOGF(Log::EVT, "Mark capture engine %u as good (%i)", m_currentId, score);
    if (m_currentIndex <= preferredPosition()) return image;
    for (int i = 0; i < m_currentIndex; ++i) {
        // An engine that served 50 captures has score 1 and drops to 0 at its first failure, so it
        // is tried again here after its successor's 50. An engine that failed before earning any
        // credit stands at -1 and is passed over.
        if (m_engines[size_t(i)].score < 0) continue;
        LOGF(Log::INF, "Retry engine %u (%i) on next capture", m_engines[size_t(i)].id, m_engines[size_t(i)].score);
        // Retired and not destroyed, because the image about to be returned belongs to it.
        retire(std::exchange(m_engine, nullptr));
        // One before the wanted position, as chooseEngine adds one.
        m_currentIndex = i - 1;
        break;
    }
    return image;
}

bool VZDesktopCapture::isDesktopPointShared(int x, int y) {
    Utils::LockGuard lock(m_mutex);
    if (!m_main->il_fixSelectedMonitor()) return false;
    const MonitorInfo& m = m_main->currentMonitor();
    // The point is in desktop coordinates, not relative to the monitor; outside the main
    // selection's monitor nothing counts as shared.
    if (x < m.left || x > m.right || y < m.top || y > m.bottom) return false;
    return m_items->isWindowSharedUnder(x, y);
}

bool VZDesktopCapture::isWindowShared(unsigned windowId) {
    Utils::LockGuard lock(m_mutex);
    return m_items->isWindowShared(windowId);
}

bool VZDesktopCapture::isActiveWindowShared() {
    Utils::LockGuard lock(m_mutex);
    // Renews the monitor copy first, since the list may have changed since the last capture;
    // without monitors the answer is no.
    if (!m_main->il_fixSelectedMonitor()) return false;
    return m_items->isActiveWindowShared(m_main->currentMonitor());
}
