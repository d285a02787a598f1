/*
 * Holds the state of the virtual background screen (tiles, selection, install progress, error) and
 * turns the user's choice into an add-on effect. A choice goes from UISelectVirtualBackground
 * straight to selectVirtualBackground or, if the add-on is not installed, through installAddon and
 * back by the installer's complete report. selectVirtualBackground applies, stores and announces
 * it. The state belongs to the main thread: installer and add-on reports are moved there by
 * onMain, which needs the controller to be owned by a shared pointer.
 */
#include "Video/Addon/VirtualBackgroundController.h"

#include "Utils/Signals/SignalSlots.h"
#include "Video/Addon/CityHash.h"
#include "Video/IVideoAddonController.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/connection.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <thread>

namespace Video {

namespace fs = std::filesystem;

namespace {

constexpr const char* kReinstallText =
    "Something went wrong. Please reinstall the virtual background or contact customer support if the problem "
    "persists";
constexpr const char* kHardwareText =
    "Virtual Background doesn\u2019t seem to be compatible with your hardware and/or OS. Please contact customer "
    "service if the problem persists.";
constexpr const char* kImageText =
    "Something went wrong. Please try another image or contact customer support if the problem persists";

bool isImage(const fs::path& path) {
    std::string ext = path.extension().string();
    // tolower needs a value in the range of unsigned char, so the lambda takes each character as
    // one. Photo.JPG gives .jpg and passes; the file's content is not read.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

std::string translated(const VirtualBackgroundServices& s, const char* text) {
    return s.translate ? s.translate(text) : std::string(text);
}

}  // namespace

struct VirtualBackgroundController::Connections {
    std::vector<boost::signals2::scoped_connection> list;
};

VirtualBackgroundController::VirtualBackgroundController(VirtualBackgroundServices services)
    : m_services(std::move(services)), m_connections(std::make_unique<Connections>()) {}

VirtualBackgroundController::~VirtualBackgroundController() {
    // A controller released without stop must not stay behind as a listener.
    if (m_listening && m_services.removeVideoListener) m_services.removeVideoListener(this);
}

const VirtualBackgroundController::State& VirtualBackgroundController::getState() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_state;
}

// The text can outlive its error: several paths set the code to 0 and leave the message, and only
// clearErrors empties it. Read it together with a non-zero code.
const std::string& VirtualBackgroundController::errorMessage() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_errorMessage;
}

void VirtualBackgroundController::notify() { stateChanged(); }

// Runs fn only if the controller still exists by then; the locked pointer keeps it alive while fn
// runs. Without a toMainThread service fn runs at once on the calling thread.
void VirtualBackgroundController::onMain(std::function<void(VirtualBackgroundController&)> fn) {
    // Empty unless a shared pointer owns the controller, and then fn would never run.
    std::weak_ptr<VirtualBackgroundController> weak = weak_from_this();
    auto run = [weak, fn = std::move(fn)] {
        if (const auto self = weak.lock()) fn(*self);
    };
    if (m_services.toMainThread)
        m_services.toMainThread(std::move(run));
    else
        run();
}

// Each call adds another set of connections, so a second call would handle every report twice.
void VirtualBackgroundController::initialize() {
    CVN_DCHECK_MAIN_THREAD();
    auto& c = m_connections->list;
    if (const auto& installer = m_services.installer) {
        // The reports of the installer and of the add-on controller hop to the main thread, holding us weakly.
        c.emplace_back(installer->load.connect([this](bool ok) {
            onMain([ok](VirtualBackgroundController& self) { self.onAddonInstallerLoadSignal(ok); });
        }));
        c.emplace_back(installer->complete.connect([this](bool ok) {
            onMain([ok](VirtualBackgroundController& self) { self.onAddonInstallerCompleteSignal(ok); });
        }));
        c.emplace_back(installer->loadProgress.connect([this](uint64_t loaded, uint64_t total) {
            onMain([loaded, total](VirtualBackgroundController& self) {
                self.onAddonInstallerLoadProgressSignal(loaded, total);
            });
        }));
        c.emplace_back(installer->startFailure.connect(
            [this] { onMain([](VirtualBackgroundController& self) { self.onAddonInstallerCompleteSignal(false); }); }));
        // A new account may change what the service offers.
        if (m_services.logInChanged)
            c.emplace_back(m_services.logInChanged->connect([this](bool) { UIUpdateVirtualBackground(); }));
        if (m_services.subscriptionChanged)
            c.emplace_back(m_services.subscriptionChanged->connect([this] { UIUpdateVirtualBackground(); }));
    }
    if (const auto& addon = m_services.addon) {
        // Clearing ui_started keeps a later refresh from bringing the effect back before the user
        // turns to the feature again.
        c.emplace_back(addon->signals().stopped.connect(
            [this] { onMain([](VirtualBackgroundController& self) { self.m_state.ui_started = false; }); }));
        c.emplace_back(addon->signals().error.connect(
            [this](int value) { onMain([value](VirtualBackgroundController& self) { self.onAddonError(value); }); }));
    }
    connectStreamReports();
}

void VirtualBackgroundController::connectStreamReports() {
    // Both initialize and start come here; an existing holder makes the second call do nothing, so
    // reports are not doubled.
    if (m_streamReports || !m_services.connectStreams) return;
    // The holder is ours, so the reports stop before we go.
    m_streamReports = m_services.connectStreams([this](uint32_t id) { onFirstFrame(id); },
                                                [this](uint32_t id) { onStreamStopped(id); },
                                                [this](uint32_t id, bool black) { onBlackScreenChanged(id, black); });
}

void VirtualBackgroundController::start() {
    CVN_DCHECK_MAIN_THREAD();
    // The streams controller may have started only after initialize.
    connectStreamReports();
    if (!m_listening && m_services.addVideoListener) {
        m_services.addVideoListener(this);
        m_listening = true;
    }
    m_state.selected = m_services.readChoice ? m_services.readChoice() : std::string();
}

void VirtualBackgroundController::stop() {
    CVN_DCHECK_MAIN_THREAD();
    m_state.ready = false;
    notify();
    if (m_services.storeChoice) m_services.storeChoice(m_state.selected);
    if (m_listening && m_services.removeVideoListener) m_services.removeVideoListener(this);
    m_listening = false;
    // A later start connects to the streams controller running then.
    m_streamReports.reset();
    // With the stream reports gone nothing else would clear this flag, and a stale true could let
    // a later black screen report count.
    m_previewActive = false;
}

// The stored choice is read only to resolve the id default. True can mean that the add-on is still
// starting; a later failure can then arrive in onAddonError.
bool VirtualBackgroundController::applyEffect(const std::string& id) {
    const std::string stored = m_services.readChoice ? m_services.readChoice() : std::string();
    return m_services.addon && m_services.addon->applyEffect(Effect::create(id, stored));
}

void VirtualBackgroundController::selectVirtualBackground(const std::string& id) {
    if (applyEffect(id)) {
        m_state.selected = id;
        // An error survives a choice of none: onAddonError and onBlackScreenChanged set the code
        // first and then select none, and clearing it here would hide the reason from the user.
        if (id != "none") m_state.error = 0;
    } else {
        m_state.selected = "none";
    }
    if (m_services.storeChoice) m_services.storeChoice(m_state.selected);
    notify();
}

void VirtualBackgroundController::UISelectVirtualBackground(const std::string& id) {
    CVN_DCHECK_MAIN_THREAD();
    const bool installed = m_services.installer && m_services.installer->isInstalled();
    if (!installed && id != "none") {
        // Set before the installation begins, because onAddonInstallerCompleteSignal applies
        // whatever is selected by then.
        m_state.selected = id;
        installAddon();
        if (m_services.storeChoice) m_services.storeChoice(m_state.selected);
        return;
    }
    m_state.ui_started = true;
    m_state.error = 0;
    selectVirtualBackground(id);
}

void VirtualBackgroundController::installAddon() {
    if (!m_services.addon || !m_services.installer) return;
    // Once the add-on has stopped (stopAddon always reports it), so that no installation replaces a running one.
    auto holder = std::make_shared<boost::signals2::connection>();
    // The slot belongs to the add-on's signal and can outlast the controller, so it holds the
    // controller weakly.
    std::weak_ptr<VirtualBackgroundController> weak = weak_from_this();
    *holder = m_services.addon->signals().stopped.connect([weak, holder] {
        // Disconnects first, so this slot serves a single stop; otherwise each later stop of the
        // add-on would begin another installation.
        holder->disconnect();
        const auto self = weak.lock();
        if (!self) return;
        self->m_state.disabled = true;
        // Cleared before the installer is called, so a true value afterwards means that a cancel
        // came in during updateAddon.
        self->m_cancelRequested = false;
        self->m_state.error = 0;
        self->notify();
        const bool started = self->m_services.installer->updateAddon(true);
        // 1 is also what a progress report gives for zero bytes loaded, while 0 is the value set
        // when no installation is running.
        if (started && !self->m_cancelRequested && self->m_state.install_progress != 1) {
            self->m_state.install_progress = 1;
            self->notify();
        }
    });
    m_services.addon->stopAddon();
}

void VirtualBackgroundController::onAddonInstallerLoadProgressSignal(uint64_t loaded, uint64_t total) {
    // A late report after a cancel would raise the progress that UICancelInstall has set to 0.
    if (m_cancelRequested) return;
    // The result runs from 1 to 101: 0 of 200 gives 1, 50 of 200 gives 26 and 200 of 200 gives
    // 101. A total of 0 is replaced by 1 to avoid dividing by zero.
    const double value = double(loaded) * 100.0 / double(total == 0 ? 1 : total) + 1.0;
    const auto progress = int32_t(value);
    if (progress == m_state.install_progress) return;
    m_state.install_progress = progress;
    notify();
}

void VirtualBackgroundController::fail(int32_t code, const std::string& message) {
    m_state.error = code;
    m_errorMessage = message;
    notify();
}

void VirtualBackgroundController::onAddonInstallerLoadSignal(bool ok) {
    if (ok) {
        if (m_services.installer->isLaunching()) return;
        m_state.disabled = false;
        m_state.install_progress = 0;
        notify();
        return;
    }
    fail(2, kReinstallText);
    m_services.installer->cancel();
}

void VirtualBackgroundController::onAddonInstallerCompleteSignal(bool ok) {
    if (ok) {
        m_state.disabled = false;
        m_state.install_progress = 0;
        // Passed as a copy, because the parameter is a reference and selectVirtualBackground
        // writes m_state.selected itself.
        selectVirtualBackground(std::string(m_state.selected));
        return;
    }
    fail(2, kReinstallText);
    if (m_services.installer) m_services.installer->cancel();
}

void VirtualBackgroundController::UICancelInstall() {
    CVN_DCHECK_MAIN_THREAD();
    // Set before the installer is told, so that progress reports arriving in between are dropped.
    // It stays set until installAddon begins the next installation.
    m_cancelRequested = true;
    m_state.disabled = false;
    m_state.install_progress = 0;
    m_state.error = 0;
    selectVirtualBackground("none");
    if (m_services.installer) m_services.installer->cancel();
}

// The selection is left alone, so a successful reinstall applies the earlier choice again.
void VirtualBackgroundController::UIReinstallAddon() {
    CVN_DCHECK_MAIN_THREAD();
    m_state.error = 0;
    notify();
    installAddon();
}

void VirtualBackgroundController::clearErrors() {
    CVN_DCHECK_MAIN_THREAD();
    m_state.error = 0;
    m_errorMessage.clear();
    notify();
}

// Values 1 and 5 become state error 2 and leave the selection; 6 becomes error 1 and drops the
// effect. Other values are ignored.
void VirtualBackgroundController::onAddonError(int value) {
    if (value == 1 || value == 5) {
        fail(2, translated(m_services, kReinstallText));
    } else if (value == 6) {
        m_state.error = 1;
        m_errorMessage = translated(m_services, kHardwareText);
        selectVirtualBackground("none");
    }
}

size_t VirtualBackgroundController::customTiles() const {
    return size_t(std::count_if(m_state.tiles.begin(), m_state.tiles.end(), [](const Tile& t) { return t.isCustom; }));
}

// Rebuilds the tiles from disk on each call: images of the default subfolder first, then the
// user's from the folder itself. Within a folder the order is the directory iterator's, which the
// standard leaves open.
void VirtualBackgroundController::updateVirtualBackgroundList() {
    m_state.tiles.clear();
    const fs::path folder(m_services.folder);
    const auto list = [this](const fs::path& dir, bool custom) {
        size_t taken = 0;
        // A missing or unreadable folder makes the iterator throw. Tiles added so far stay, and a
        // failure in the first folder does not keep the second from being read.
        try {
            for (const auto& entry : fs::directory_iterator(dir)) {
                // This also skips the default subfolder, which lies inside the custom folder.
                if (entry.is_directory()) continue;
                if (!isImage(entry.path())) continue;
                if (custom && taken >= kCustomLimit) break;
                ++taken;
                m_state.tiles.push_back(Tile{custom, entry.path().string(), entry.path().string()});
                LOGF(Log::DBG, "[vb] updateVirtualBackgroundList - add tile %s", entry.path().c_str());
            }
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "[vb] updateVirtualBackgroundList - exception %s", e.what());
        }
    };
    list(folder / "default", false);
    list(folder, true);
    m_state.disabled_custom = customTiles() >= kCustomLimit;
    m_state.ready = m_services.addon && m_services.addon->isAllowed();
    notify();
}

// Callers must have checked that both the installer and the add-on exist. disabled also covers a
// passing state, a load or launch under way, while not_supported depends on isAllowed alone.
void VirtualBackgroundController::refreshAvailability() {
    IAddonInstaller& installer = *m_services.installer;
    const bool busy = installer.isLoading() || installer.isLaunching();
    const bool allowed = m_services.addon->isAllowed();
    m_state.not_supported = !allowed;
    m_state.disabled = !allowed || busy;
}

void VirtualBackgroundController::UIUpdateVirtualBackground() {
    CVN_DCHECK_MAIN_THREAD();
    updateVirtualBackgroundList();
    if (!m_services.addon || !m_services.installer) return;
    refreshAvailability();
    m_state.visible = m_services.addon->isVisible();
    const bool installed = m_services.installer->isInstalled();
    // Until the user has turned to the feature nothing is applied, so a refresh alone does not
    // start the add-on.
    if (m_state.ready && m_state.ui_started) {
        const bool usable = m_state.visible && !m_state.disabled && !m_state.not_supported && installed;
        // An unusable state selects none, which is stored too and so replaces the earlier choice.
        selectVirtualBackground(usable ? std::string(m_state.selected) : std::string("none"));
    }
    notify();
}

void VirtualBackgroundController::UIUpdateVirtualBackgroundState() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_services.addon && m_services.installer) refreshAvailability();
}

void VirtualBackgroundController::UIUseVirtualBackground() {
    CVN_DCHECK_MAIN_THREAD();
    m_state.ui_started = true;
    UIUpdateVirtualBackground();
}

void VirtualBackgroundController::UIAddCustomVirtualBackground(const std::string& path) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::INF, "[addCustomVirtualBackground] Selected custom image %s", path.c_str());
    const fs::path source(path);
    // The name is the hash of the source's file name, not of its path or content: two different
    // files called beach.png share one destination, and the later replaces the earlier. The
    // extension is kept because isImage goes by it.
    const fs::path destination = fs::path(m_services.folder) /
                                 (std::to_string(CityHash64(source.filename().string())) + source.extension().string());
    std::error_code ec;
    fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        LOGF(Log::INF, "[addCustomVirtualBackground] copy custom image failed: %s", ec.message().c_str());
        return;
    }
    const auto same = std::find_if(m_state.tiles.begin(), m_state.tiles.end(),
                                   [&](const Tile& t) { return fs::path(t.img_url) == destination; });
    if (same != m_state.tiles.end()) {
        m_state.tiles.erase(same);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    m_state.tiles.push_back(Tile{true, destination.string(), destination.string()});
    m_state.ui_started = true;
    if (customTiles() >= kCustomLimit) m_state.disabled_custom = true;
    // Clears the tiles and reads the folders again, so the list that listeners get comes from
    // disk.
    updateVirtualBackgroundList();
}

void VirtualBackgroundController::UIRemoveCustomVirtualBackground(const std::string& id) {
    CVN_DCHECK_MAIN_THREAD();
    const auto tile =
        std::find_if(m_state.tiles.begin(), m_state.tiles.end(), [&](const Tile& t) { return t.effect == id; });
    if (tile == m_state.tiles.end()) return;
    // Only the user's own images go: a built-in one stays in its folder.
    if (!tile->isCustom) return;
    std::error_code ec;
    // fs::remove returns false without an error when the file was already gone, so both results
    // are checked and the log line supplies its own code for that case. The tile stays after a
    // failure.
    if (!fs::remove(tile->img_url, ec) || ec) {
        LOGF(Log::INF, "[removeCustomVirtualBackground] remove custom image failed: %s",
             (ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory)).message().c_str());
        return;
    }
    // Must come before the list is rebuilt, because tile points into m_state.tiles, which the
    // rebuild clears. A removed image that was in use gives way to blur.
    if (tile->effect == m_state.selected) selectVirtualBackground("blur");
    updateVirtualBackgroundList();
    if (customTiles() <= kCustomLimit - 1) m_state.disabled_custom = false;
    notify();
}

void VirtualBackgroundController::onFirstFrame(uint32_t streamId) {
    CVN_DCHECK_MAIN_THREAD();
    // Only the self view matters. The flag makes onBlackScreenChanged ignore black reports that
    // come before the preview has shown a frame.
    if (streamId == kSelfView) m_previewActive = true;
}

void VirtualBackgroundController::onStreamStopped(uint32_t streamId) {
    CVN_DCHECK_MAIN_THREAD();
    if (streamId == kSelfView) m_previewActive = false;
}

void VirtualBackgroundController::onBlackScreenChanged(uint32_t streamId, bool black) {
    CVN_DCHECK_MAIN_THREAD();
    const bool shown = m_services.settingsShown && m_services.settingsShown();
    const bool capturing = m_services.captureStarted && m_services.captureStarted();
    // Black counts against the effect only for an active self-view preview, with the settings
    // shown, the capture started and something other than none selected.
    if (streamId != kSelfView || !m_previewActive || !shown || !capturing || !black || m_state.selected == "none")
        return;
    // Set before none is selected: that call keeps a standing error and notifies once error, text
    // and selection are all in place.
    m_state.error = 4;
    m_errorMessage = translated(m_services, kImageText);
    selectVirtualBackground("none");
}

}  // namespace Video
