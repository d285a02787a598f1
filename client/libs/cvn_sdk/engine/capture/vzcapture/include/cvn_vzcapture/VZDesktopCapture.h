#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_vzcapture/SILConfig.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace cvn::screencapture {
class ScreenSource;
}

// A captured image: 4 bytes a pixel, the alpha in the fourth byte. Owned by the engine that made it.
struct VZScreenImage {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerRow = 0;
    // The part holding shared content, in image coordinates; all 0 when nothing is shared.
    int32_t sharedLeft = 0;
    int32_t sharedTop = 0;
    int32_t sharedRight = 0;
    int32_t sharedBottom = 0;
    // Engine time sums in µs and the captures they cover; read and reset by the capture thread's report.
    uint64_t grabUs = 0;
    uint64_t mapUs = 0;
    uint64_t clipUs = 0;
    uint64_t samples = 0;
};

struct CursorInfo {
    int32_t x = 0;
    int32_t y = 0;
    bool shapeChanged = false;
};

struct CSInof {
    int32_t width = 0;
    int32_t height = 0;
    int32_t width2 = 0;
    int32_t height2 = 0;
};

class IVZCapture {
public:
    struct EngineInfo {
        uint32_t id = 0;
        int32_t score = 0;
    };

    IVZCapture(uint32_t id, bool normalizeDPI) : m_normalizeDPI(normalizeDPI), m_id(id) {}
    virtual ~IVZCapture();
    virtual void destroyVZCapture();
    virtual VZScreenImage const* captureScreen(SharedItemsList* items, SILConfig* config) = 0;

    static void getSupportedEngines(std::vector<EngineInfo>& out);
    // Over the desktop the facade reads.
    static IVZCapture* createEngine(MonitorInfo const& monitor, unsigned id, bool normalizeDPI,
                                    cvn::screencapture::ScreenSource* source);
    static void initCSInfo(CSInof& info, MonitorInfo const& monitor);

    uint32_t id() const { return m_id; }
    bool m_normalizeDPI;
    bool m_keepOnFailure = false;

private:
    uint32_t m_id;
};

inline constexpr uint32_t kNoCaptureEngine = 0x10000;

// Turns share selections into images of one monitor holding only what is shared. Created by each capture thread;
// captures run there, everything else on application threads, all under the main mutex.
class VZDesktopCapture : public RefObj {
public:
    VZDesktopCapture();

    SILConfig* createNewConfig();
    void onConfigDestoyed(SILConfig* config);
    void setSelfMainWindow(unsigned windowId, bool keepMainWindow, bool hideOwnWindows);
    void addDrawToolWindow(unsigned windowId);
    void delDrawToolWindow(unsigned windowId);
    void refresh();
    void selectEngine(unsigned id);
    unsigned currentEngine();
    void resetEngine();
    void setNormalizeDPI(bool normalize);
    // Takes only the cursor mutex.
    void fixUpCursorPos(CursorInfo& cursor, bool flipY);
    // Null config: the main selection. The image stays valid until the next capture or engine reset.
    VZScreenImage const* captureScreen(SILConfig* config);
    bool isDesktopPointShared(int x, int y);
    bool isActiveWindowShared();
    // Takes the main mutex: the items change under it.
    bool isWindowShared(unsigned windowId);

    SILConfig* mainConfig() const { return m_main; }
    SharedItemsList* items() const { return m_items; }
    MonitorsList* monitors() const { return m_monitors; }
    // The desktop this facade reads; null without a display.
    cvn::screencapture::ScreenSource* screenSource() const { return m_source.get(); }
    Utils::Mutex& mainMutex() RETURN_CAPABILITY(m_mutex) { return m_mutex; }
    std::vector<IVZCapture::EngineInfo> engines();

    // Selections' bookkeeping, under the main mutex.
    std::vector<SILConfig*> const& configs() const { return m_configs; }
    void setCursorOrigin(MonitorInfo const& monitor);
    // Re-reads the monitors (under the main mutex) and keeps the primary one's bottom for the cursor.
    void refreshMonitors();
    // Keeps the primary monitor's bottom as the list holds it now.
    void keepPrimaryBottom();

    // The desktop for facades created from now on; the X display of the environment when empty.
    using SourceFactory = std::function<std::unique_ptr<cvn::screencapture::ScreenSource>()>;
    static void setSourceFactoryForTesting(SourceFactory factory);
    // Engines for facades created from now on, in place of the platform's.
    struct EngineFactory {
        std::vector<IVZCapture::EngineInfo> engines;
        std::function<IVZCapture*(MonitorInfo const&, unsigned, bool)> create;
    };
    static void setEngineFactoryForTesting(EngineFactory factory);

protected:
    ~VZDesktopCapture() override;

private:
    void reset() REQUIRES(m_mutex);
    void retire(IVZCapture* engine) REQUIRES(m_mutex);
    void deleteRetired() REQUIRES(m_mutex);
    bool chooseEngine(SILConfig* config) REQUIRES(m_mutex);
    int preferredPosition() const REQUIRES(m_mutex);
    void readMethodFromEnvironment();

    std::unique_ptr<cvn::screencapture::ScreenSource> m_source;
    EngineFactory m_engineFactory;
    Utils::Mutex m_mutex;
    std::vector<IVZCapture::EngineInfo> m_engines GUARDED_BY(m_mutex);
    uint32_t m_preferred GUARDED_BY(m_mutex) = 0;
    uint32_t m_currentId GUARDED_BY(m_mutex) = kNoCaptureEngine;
    int32_t m_currentIndex GUARDED_BY(m_mutex) = -1;
    int32_t m_goodCountdown GUARDED_BY(m_mutex) = -1;
    std::atomic<bool> m_normalizeDPI{true};
    SharedItemsList* m_items = nullptr;
    MonitorsList* m_monitors = nullptr;
    SILConfig* m_main = nullptr;
    std::vector<SILConfig*> m_configs;
    uint32_t m_lastMonitorId GUARDED_BY(m_mutex) = 0;
    IVZCapture* m_engine GUARDED_BY(m_mutex) = nullptr;
    IVZCapture* m_retired GUARDED_BY(m_mutex) = nullptr;
    Utils::Mutex m_cursorMutex;
    int32_t m_originLeft GUARDED_BY(m_cursorMutex) = 0;
    int32_t m_originTop GUARDED_BY(m_cursorMutex) = 0;
    int32_t m_originRight GUARDED_BY(m_cursorMutex) = 0;
    int32_t m_originBottom GUARDED_BY(m_cursorMutex) = 0;
    int32_t m_originDpi GUARDED_BY(m_cursorMutex) = 0;
    int32_t m_primaryBottom GUARDED_BY(m_cursorMutex) = 0;
    // Without a monitor there is no bottom to measure from, so nothing is flipped.
    bool m_havePrimary GUARDED_BY(m_cursorMutex) = false;
};
