/*
 * Joins the UI client on the main thread to the UCC client and the resolvers on the io thread.
 * Requests cross to the io side through boost::asio::post, and results come back through
 * io_post2ui or the list of held tasks. m_resolvers[0] serves the own account, later entries serve
 * other personas. m_uiClient doubles as the alive flag: closeOnce nulls it, and callbacks that
 * find it null drop their work. The destructor expects ui_close to have run, and posted calls
 * carry a reference that keeps the object alive until they are done.
 */
#include "cvn_libucc_ui/UCC/UI/NetClient.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/ClientImpl.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UCCDbgPlugin.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/ASearchRequest.h"
#include "cvn_libucc_ui/UCC/UI/AcessTokenManager.h"
#include "cvn_libucc_ui/UCC/UI/AttachmentDownloader.h"
#include "cvn_libucc_ui/UCC/UI/AttachmentUploader.h"
#include "cvn_libucc_ui/UCC/UI/CntUserPriorityManager.h"
#include "cvn_libucc_ui/UCC/UI/NCPlugin.h"
#include "cvn_libucc_ui/UCC/UI/ResolvTask.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"
#include "cvn_libucc_ui/UCC/UI/SubChannelTask.h"
#include "cvn_libucc_ui/UCC/UI/UCCListener.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <ctime>
#include <exception>
#include <memory>

namespace UCC::UI {

namespace {

// Counts up for the whole process, so instance numbers start at 1 and are not reused when a client
// goes away.
std::atomic<uint32_t> s_instances{0};

// Builds a random (version 4) UUID as 36 characters of lower-case text in 8-4-4-4-12 grouping.
std::string makeDeviceUUID(Utils::Random& random) {
    uint8_t bytes[16];
    random.fill(bytes, sizeof bytes);
    // The upper half of byte 6 holds the version and the top two bits of byte 8 the variant; the
    // other bits stay random. 0xAB becomes 0x4B in byte 6, and 0xFF becomes 0xBF in byte 8.
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    std::string text;
    for (int i = 0; i < 16; ++i) {
        Utils::strcatf(text, "%02x", bytes[i]);
        if (i == 3 || i == 5 || i == 7 || i == 9) text += '-';
    }
    return text;
}

}  // namespace

NCPlugin::~NCPlugin() = default;
// A plugin deletes itself here, so one that does not override this has to be allocated with new.
// The remaining hooks are empty, which lets a plugin override just the events it wants.
void NCPlugin::uccDestroyNCPlugin() { delete this; }
void NCPlugin::uccOnSessionReady() {}
void NCPlugin::uccOnCallStarted(AChat*, ACallInfo*) {}
void NCPlugin::uccOnStartCallFail(AChat*, ACallInfo*) {}
void NCPlugin::uccOnCallUpdated(AChat*, ACallInfo*) {}
void NCPlugin::uccOnCallFinished(AChat*, ACallInfo*) {}

NetClient::NetClient(boost::asio::io_context& io, AClient* uiClient, uint32_t options, const std::string& clientName)
    : m_instance(++s_instances),
      m_options(options),
      m_favorites(this),
      m_priorities(new CntUserPriorityManager(io)),
      m_tokenManager(new AcessTokenManager(this)),
      m_io(io),
      m_uiClient(nullptr) {
    LOGF(Log::MA1, "UCC::UI::NetClient[%p]::NetClient()", static_cast<void*>(this));
    m_deviceUUID = makeDeviceUUID(m_random);
    // Set before the UCC client and its listener exist, because callbacks that find no UI client
    // are dropped.
    m_uiClient = uiClient;
    m_client = RefObj::Ptr<UCC::Client>(new UCC::Client(io, createUccClientListener(this), clientName));
    m_client->requestUserData(1);
    UCCDbgPlugin::addClient(this);
}

NetClient::~NetClient() {
    LOGF(Log::MA1, "UCC::UI::NetClient[%p]::~NetClient()", static_cast<void*>(this));
    UCCDbgPlugin::removeClient(this);
    m_tokenManager->stop();
    // closeOnce empties all three of these, so each message points to an object destroyed without
    // a completed ui_close.
    if (m_client) LOGF(Log::PNC, "Destroy UCC::UI::NetClient client with live UCC client");
    if (m_uiClient.load()) LOGF(Log::PNC, "Destroy UCC::UI::NetClient with live UI client");
    if (!m_resolvers.empty()) LOGF(Log::PNC, "Destroy UCC::UI::NetClient with live resolver");
}

void NetClient::ui_createMainResolver() {
    CVN_DCHECK_MAIN_THREAD();
    AClient* client = m_uiClient.load();
    // Index 0 must be the main resolver, since the lookups elsewhere start their search for other
    // personas at 1. A second call therefore leaves the list alone.
    if (!client || !m_resolvers.empty()) return;
    m_resolvers.push_back({0, RefObj::Ptr<Resolver>(client->io_createResolver(this))});
    m_resolvers[0].resolver->initPersona(m_myUID.load(), 0);
}

void NetClient::ui_putCreatedPCM(APhoneCallManager* manager) {
    CVN_DCHECK_MAIN_THREAD();
    // Reaches the resolvers that exist at this moment; one created later does not get the manager
    // from here.
    for (ResolverEntry& entry : m_resolvers) entry.resolver->pcm().setUI(manager);
}

void NetClient::initMyUID(uint64_t uid) {
    CVN_DCHECK_MAIN_THREAD();
    m_myUID = uid;
    // The main resolver may have been created while the UID was still 0, so it is told the new
    // value.
    if (!m_resolvers.empty()) m_resolvers[0].resolver->initPersona(uid, 0);
}

// Channel 0 is the main resolver. An unknown channel also falls back to it after a log line, so
// null comes back only while the list is empty.
Resolver* NetClient::io_resolver4chn(uint32_t channel) {
    if (m_resolvers.empty()) return nullptr;
    if (channel != 0) {
        for (size_t i = 1; i < m_resolvers.size(); ++i)
            if (m_resolvers[i].channel == channel) return m_resolvers[i].resolver.get();
        LOGF(Log::PNC, "UCC::UI resolver for channel %u not found", channel);
    }
    return m_resolvers[0].resolver.get();
}

// Finds the resolver of a persona and creates it on demand, so a non-null result may be a resolver
// that has no channel yet. The raw pointer is backed by the reference in m_resolvers and is good
// until closeOnce clears the list.
Resolver* NetClient::io_resolver4uid(uint64_t uid) {
    CVN_DCHECK_IO_THREAD(m_io);
    AClient* client = m_uiClient.load();
    if (m_resolvers.empty() || !client) return nullptr;
    if (uid == m_myUID.load()) return m_resolvers[0].resolver.get();
    for (size_t i = 1; i < m_resolvers.size(); ++i)
        if (m_resolvers[i].resolver->owner() == uid) return m_resolvers[i].resolver.get();
    LOGF(Log::PNC, "UCC::UI resolver for persona %llu not found, create it", static_cast<unsigned long long>(uid));
    RefObj::Ptr<Resolver> resolver(client->io_createResolver(this));
    // 0xFFFFFFFF stands for no channel, the same mark io_closeSubChannel leaves. io_startResolver
    // replaces it in the list entry when the persona gets a channel.
    resolver->initPersona(uid, 0xFFFFFFFF);
    m_resolvers.push_back({0xFFFFFFFF, resolver});
    return resolver.get();
}

Resolver* NetClient::io_resolverAt(size_t index) const {
    return index < m_resolvers.size() ? m_resolvers[index].resolver.get() : nullptr;
}

// Takes the channel from a persona but keeps its resolver in the list, so a later io_startResolver
// finds it by owner and reuses it. The own account is left out because it runs on the main
// channel.
void NetClient::io_closeSubChannel(uint64_t uid) {
    CVN_DCHECK_IO_THREAD(m_io);
    if (!m_uiClient.load() || m_resolvers.empty() || uid == m_myUID.load()) return;
    for (size_t i = 1; i < m_resolvers.size(); ++i) {
        if (m_resolvers[i].resolver->owner() != uid) continue;
        m_resolvers[i].channel = 0xFFFFFFFF;
        m_resolvers[i].resolver->onClientDisconnected();
    }
    // The main resolver carries the task, with channel 0 and an empty text, even if no resolver
    // for the persona was found above.
    m_resolvers[0].resolver->putTask(new SubChannelTask(uid, 0, std::string()));
}

// Gives a persona its channel. A resolver known from an earlier channel or from io_resolver4uid is
// reconnected, otherwise a new one is made; for the own UID the main resolver comes back
// unchanged.
Resolver* NetClient::io_startResolver(uint64_t uid, uint32_t channel) {
    CVN_DCHECK_IO_THREAD(m_io);
    AClient* client = m_uiClient.load();
    if (m_resolvers.empty() || !client) return nullptr;
    if (uid == m_myUID.load()) return m_resolvers[0].resolver.get();
    for (size_t i = 1; i < m_resolvers.size(); ++i) {
        if (m_resolvers[i].resolver->owner() != uid) continue;
        m_resolvers[i].channel = channel;
        m_resolvers[i].resolver->onClientConnected(channel);
        return m_resolvers[i].resolver.get();
    }
    LOGF(Log::INF, "UCC::UI create resolver for persona %llu with channel %u", static_cast<unsigned long long>(uid),
         channel);
    RefObj::Ptr<Resolver> resolver(client->io_createResolver(this));
    resolver->initPersona(uid, channel);
    // Listed before onClientConnected, so a lookup made during that call already finds the
    // resolver.
    m_resolvers.push_back({channel, resolver});
    resolver->onClientConnected(channel);
    return resolver.get();
}

void NetClient::io_onPersonaReady(uint64_t uid) {
    CVN_DCHECK_IO_THREAD(m_io);
    if (!m_uiClient.load()) return;
    if (!m_connected.load()) {
        LOGF(Log::WRN, "UCC::UI NetClient::io_onPersonaReady() client is not connected");
        return;
    }
    // The search includes index 0, so the own account becomes ready by the same path as the other
    // personas.
    for (ResolverEntry& entry : m_resolvers) {
        if (entry.resolver->owner() != uid) continue;
        entry.resolver->onPersonaReady();
        return;
    }
    LOGF(Log::PNC, "UCC::UI persona %llu ready, but resolver not found", static_cast<unsigned long long>(uid));
}

void NetClient::ui_connect(const UCC::ConnectionInfo& info) {
    CVN_DCHECK_MAIN_THREAD();
    // Guest mode means both login and password are empty; either of them alone makes it a normal
    // sign-in.
    m_guest = info.login.empty() && info.password.empty();
    RefObj::Ptr<AcessTokenManager> tokens = m_tokenManager;
    // The token manager is set up on the io thread. The lambda holds its own reference and a copy
    // of info, so neither depends on the caller.
    boost::asio::post(m_io, [tokens, info] { tokens->init(info); });
    if (m_client) m_client->connect(info);
}

// Closes the client and returns only when the io side has finished. After that no UI client is set
// and the plugin is gone. The early return also protects m_closed, because a promise hands out its
// future only once.
void NetClient::ui_close() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_uiClient.load()) {
        LOGF(Log::DBG, "UCC::UI::NetClient[%p]::uiClose() already closed, ignore", static_cast<void*>(this));
        return;
    }
    LOGF(Log::DBG, "UCC::UI::NetClient[%p]::uiClose() ....", static_cast<void*>(this));
    // What this turn sent goes ahead of the close.
    if (RefObj::Ptr<UCC::ClientImpl> held = std::move(m_heldWork)) held->endHold();
    std::future<void> closed = m_closed.get_future();
    boost::asio::post(m_io, [self = RefObj::Ptr<NetClient>(this, true)] { self->io_close(); });
    // An io thread that has ended never runs the posted close: it is done here instead of waiting for ever.
    while (closed.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (ASIO::Processor::callerMayUse(m_io)) closeOnce();
    }
    // The plugin goes last, after the io side has stopped. The member is cleared before the call,
    // so nothing reached from the plugin's teardown sees the old pointer.
    if (m_plugin) std::exchange(m_plugin, nullptr)->uccDestroyNCPlugin();
    LOGF(Log::DBG, "UCC::UI::NetClient[%p]::uiClose() no more callbacks expected", static_cast<void*>(this));
}

void NetClient::io_close() {
    CVN_DCHECK_IO_THREAD(m_io);
    closeOnce();
}

// Can be reached from the io thread and from the waiting ui_close. The exchange lets exactly one
// caller through, which matters because setting m_closed twice would throw.
void NetClient::closeOnce() {
    if (m_closeClaimed.exchange(true)) return;
    LOGF(Log::DBG, "UCC::UI::NetClient[%p]::io_close() ....", static_cast<void*>(this));
    // Nulled first, so that state changes caused by the disconnect below are ignored instead of
    // reaching a UI client that is closing.
    m_uiClient = nullptr;
    if (RefObj::Ptr<UCC::Client> client = std::move(m_client)) client->disconnect();
    for (ResolverEntry& entry : m_resolvers) entry.resolver->stop();
    m_resolvers.clear();
    m_priorities->io_stop();
    m_tokenManager->stop();
    // Must stay the last step: it ends the wait in ui_close, whose caller may then take everything
    // above as done.
    m_closed.set_value();
}

// Updates the session flags and resolvers on the io thread and then passes the state on to the UI.
// Established returns early, so it is the one state not posted from here.
void NetClient::io_connectionChanged(UCC::ConnectionState state) {
    CVN_DCHECK_IO_THREAD(m_io);
    if (!m_uiClient.load()) return;
    switch (state) {
        case UCC::Disconnected:
            // Established has already taken a successful attempt off the IO count, so only an
            // attempt that failed before it is taken off here. Doing both would count one attempt
            // twice.
            if (m_connected.load()) {
                m_signedIn = false;
                m_connected = false;
            } else {
                // The connect attempt the UI client counted ended before the session was up.
                io_decIO();
            }
            for (ResolverEntry& entry : m_resolvers) entry.resolver->onClientDisconnected();
            m_favorites.onClientDisconnected();
            break;
        case UCC::LoggedIn: {
            const uint64_t coreUID = m_client ? m_client->myUID() : 0;
            // The first login fixes the UID for the life of this object. If it became 7 and a
            // later login reports 9, the mismatch branch raises an error and disconnects instead
            // of mixing two accounts.
            if (m_myUID.load() == 0) {
                m_myUID = coreUID;
                LOGF(Log::INF, "UCC::NetClient assign UID %llu", static_cast<unsigned long long>(coreUID));
                if (!m_resolvers.empty()) m_resolvers[0].resolver->initPersona(coreUID, 0);
            }
            if (m_myUID.load() == coreUID) {
                m_signedIn = true;
                // Option bit 0x2 turns off the roster preparation for all resolvers.
                if (!(m_options & 0x2))
                    for (ResolverEntry& entry : m_resolvers) entry.resolver->prepareRosterToSync();
            } else {
                LOGF(Log::PNC, "My UID changed from %llu to %llu", static_cast<unsigned long long>(m_myUID.load()),
                     static_cast<unsigned long long>(coreUID));
                RefObj::Ptr<UCC::Error> error(new UCC::Error(UCC::ErrorLevel(3)));
                error->category = 1;
                error->title = "UID verification";
                error->code = 0x10005;
                error->details = "UID changed for client object";
                io_onError(error.get());
                if (m_client) m_client->disconnect();
            }
            break;
        }
        case UCC::Established:
            LOGF(Log::INF, "UCC::UI::NetClient[%p] client established", static_cast<void*>(this));
            m_signedIn = true;
            m_connected = true;
            // Only the main resolver is connected here, on channel 0. Other personas get theirs
            // through io_startResolver.
            if (!m_resolvers.empty()) m_resolvers[0].resolver->onClientConnected(0);
            m_favorites.onClientConnected();
            io_decIO();
            // The UI side learns of it from the persona's task queue, after the roster.
            return;
        default:
            break;
    }
    io_post2ui(0, [self = RefObj::Ptr<NetClient>(this, true), state] { self->ui_connectionChanged(state); });
}

void NetClient::io_onError(UCC::Error* error) {
    CVN_DCHECK_IO_THREAD(m_io);
    if (!m_uiClient.load() || !error) return;
    io_post2ui(0, [self = RefObj::Ptr<NetClient>(this, true), held = RefObj::Ptr<UCC::Error>(error, true)] {
        // Read again on the main thread, since the client may have been closed while the call was
        // waiting.
        AClient* client = self->m_uiClient.load();
        if (!client) return;
        // Bit 0x800000 marks an error from the server and is removed for the log: 0x800005 is
        // printed as 5. The UI client gets the error with the bit still in place.
        if (held->code & 0x800000)
            LOGF(Log::FLT, "UCC::NetClient[%p] server side error code %u, msg: %s", static_cast<void*>(self.get()),
                 held->code & ~0x800000u, held->details.c_str());
        client->notifyError(held.get());
    });
}

// The count itself lives in the UI client and changes only on the main thread; this and io_decIO
// merely post a step up or down, which must come in pairs.
void NetClient::io_incIO() {
    if (!m_uiClient.load()) return;
    io_post2ui(0, [self = RefObj::Ptr<NetClient>(this, true)] { self->ui_ioChanged(true); });
}

void NetClient::io_decIO() {
    if (!m_uiClient.load()) return;
    io_post2ui(0, [self = RefObj::Ptr<NetClient>(this, true)] { self->ui_ioChanged(false); });
}

void NetClient::io_onServerTime(uint64_t serverTime, uint32_t localMs) {
    CVN_DCHECK_IO_THREAD(m_io);
    const uint64_t now = Utils::HRClock::msec64();
    io_post2ui(0, [self = RefObj::Ptr<NetClient>(this, true), serverTime, localMs] {
        self->ui_onServerTime(serverTime, localMs);
    });
    // The upper 32 bits hold whole seconds. They are stored with the local clock reading of the
    // same moment, so io_serverTimeSec can add the time passed since.
    m_serverSec = static_cast<uint32_t>(serverTime >> 32);
    m_localSecAtServerTime = static_cast<uint32_t>(now / 1000);
}

// With server second 1000 stored at local second 50, a call at local second 53 gives 1000 + 53 -
// 50 = 1003. Until a server time has arrived, the system clock is used instead.
uint32_t NetClient::io_serverTimeSec() {
    if (m_serverSec != 0)
        return m_serverSec + static_cast<uint32_t>(Utils::HRClock::msec64() / 1000) - m_localSecAtServerTime;
    LOGF(Log::PNC, "UCC::UI:: return local time as server time");
    return static_cast<uint32_t>(std::time(nullptr));
}

uint64_t NetClient::io_channel2uid(uint32_t channel) const { return m_client ? m_client->channel2uid(channel) : 0; }

// The upload and download notifications from here on run on the main thread and are dropped once
// the client is closed.
void NetClient::ui_onNewUploader(AttachmentUploader* uploader) {
    CVN_DCHECK_MAIN_THREAD();
    if (AClient* client = m_uiClient.load()) client->onNewUploader(uploader);
}

void NetClient::ui_onUploadProgress(AttachmentUploader* uploader, uint64_t bytes) {
    CVN_DCHECK_MAIN_THREAD();
    if (AClient* client = m_uiClient.load()) client->onUploadProgress(uploader, bytes);
}

void NetClient::ui_onUploadError(AttachmentUploader* uploader, uint32_t kind, int code, const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    if (AClient* client = m_uiClient.load()) client->onUploadError(uploader, kind, code, text);
}

void NetClient::ui_onUploaderFinished(AttachmentUploader* uploader) {
    CVN_DCHECK_MAIN_THREAD();
    if (AClient* client = m_uiClient.load()) client->onUploaderFinished(uploader);
}

void NetClient::ui_onDownloaderError(AttachmentDownloader* downloader, uint32_t kind, int code,
                                     const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    if (AClient* client = m_uiClient.load()) client->onDownloadError(downloader, kind, code, text);
}

void NetClient::ui_onDownloaderFinished(AttachmentDownloader* downloader) {
    CVN_DCHECK_MAIN_THREAD();
    if (AClient* client = m_uiClient.load()) client->onDownloadFinished(downloader);
}

void NetClient::ui_onDownloaderProgress(AttachmentDownloader* downloader, uint64_t bytes) {
    CVN_DCHECK_MAIN_THREAD();
    if (AClient* client = m_uiClient.load()) client->onDownloadProgress(downloader, bytes);
}

void NetClient::ui_closeDownloader(AttachmentDownloader* downloader) {
    CVN_DCHECK_MAIN_THREAD();
    AClient* client = m_uiClient.load();
    const auto& key = downloader->key();
    // The map key is the message timestamp plus the attachment index. The log line also appears
    // when the client is already closed, as nothing is erased then.
    if (!client || client->m_downloaders.erase({key.messageTs, key.index}) == 0)
        LOGF(Log::PNC, "UCC:: Attachment downloader %p %llu %i not found in client map", static_cast<void*>(downloader),
             (unsigned long long)key.messageTs, key.index);
}

void NetClient::io_requestAccessTokenRefresh() { m_tokenManager->forceRefresh(); }

// Posts a call to the UI thread. Client id 0 is the only one served; calls for any other id are
// dropped.
void NetClient::io_post2ui(uint32_t clientId, const boost::function<void()>& call) {
    if (clientId != 0) return;
    // Held tasks are older than this call and have to reach the UI first: with A and B held,
    // posting C gives A, B, C. Only the io thread may flush, so a call from another thread skips
    // this.
    if (!m_heldTasks.empty() && m_io.get_executor().running_in_this_thread()) io_flush2ui();
    if (AClient* client = m_uiClient.load()) client->ioPostUICall(call);
}

namespace {
// Events of one hand-over: enough to spare the UI thread a call per message, few enough to keep it responsive.
constexpr size_t kHeldEventsMax = 512;
}  // namespace

// Queues a task for a shared hand-over, with events as its weight: two tasks of 300 reach 600,
// pass the limit of 512 and are flushed. Below the limit no flush is scheduled here, so the task
// waits for io_flush2ui, the next io_post2ui on the io thread or a flush posted by
// io_holdIOChange.
void NetClient::io_postTask2ui(ResolvTask* task, uint64_t uid, size_t events) {
    CVN_DCHECK_IO_THREAD(m_io);
    m_heldTasks.push_back(HeldTask{RefObj::Ptr<ResolvTask>(task, true), uid});
    m_heldEvents += events;
    if (m_heldEvents >= kHeldEventsMax) io_flush2ui();
}

// Queues a step of the IO count among the held tasks, so it keeps its place between them. An entry
// without a task is such a step.
void NetClient::io_holdIOChange(bool on) {
    CVN_DCHECK_IO_THREAD(m_io);
    if (!m_uiClient.load()) return;
    // A burst's requests start, and end, one after another: their changes share an entry.
    if (!m_heldTasks.empty() && !m_heldTasks.back().task && m_heldTasks.back().ioOn == on)
        ++m_heldTasks.back().ioChanges;
    else
        m_heldTasks.push_back(HeldTask{RefObj::Ptr<ResolvTask>(), 0, on, 1});
    if (++m_heldEvents >= kHeldEventsMax) {
        io_flush2ui();
        return;
    }
    // One posted flush covers everything held until it runs. If the limit empties the list
    // earlier, that flush finds nothing and returns.
    if (m_flushPosted) return;
    m_flushPosted = true;
    boost::asio::post(m_io, [self = RefObj::Ptr<NetClient>(this, true)] {
        self->m_flushPosted = false;
        self->io_flush2ui();
    });
}

void NetClient::io_flush2ui() {
    CVN_DCHECK_IO_THREAD(m_io);
    if (m_heldTasks.empty()) return;
    // The list moves into shared ownership, so copies of the posted callable all work on the same
    // entries.
    auto held = std::make_shared<std::vector<HeldTask>>(std::move(m_heldTasks));
    m_heldTasks.clear();
    m_heldEvents = 0;
    AClient* client = m_uiClient.load();
    // With the UI client gone, the held tasks are released here without being run.
    if (!client) return;
    client->ioPostUICall([held, net = RefObj::Ptr<NetClient>(this, true)] {
        for (HeldTask& entry : *held) {
            if (!entry.task) {
                for (uint32_t i = 0; i < entry.ioChanges; ++i) net->ui_ioChanged(entry.ioOn);
                continue;
            }
            // Caught per task, so that one failing task does not cost the rest of the batch their
            // turn.
            try {
                entry.task->ui_safeExec(net, entry.uid);
            } catch (const std::exception& e) {
                LOGF(Log::PNC, "UCC::UI::NetClient error in a task's UI part: %s", e.what());
            }
            // Each task goes once run, as it would have with a call of its own.
            entry.task.reset();
        }
    });
}

// Holds the UCC client's work until the current main-thread turn is over. Further calls in the
// same turn change nothing, because m_heldWork is already set. The posted call ends the hold,
// unless ui_close has taken the pointer and ended it before.
void NetClient::ui_holdWorkForTurn() {
    CVN_DCHECK_MAIN_THREAD();
    AClient* client = m_uiClient.load();
    if (m_heldWork || !client || !m_client) return;
    m_heldWork = RefObj::Ptr<UCC::ClientImpl>(m_client->impl(), true);
    m_heldWork->beginHold();
    client->uiPostUICall([self = RefObj::Ptr<NetClient>(this, true)] {
        if (RefObj::Ptr<UCC::ClientImpl> held = std::move(self->m_heldWork)) held->endHold();
    });
}

void NetClient::ui_connectionChanged(UCC::ConnectionState state) {
    CVN_DCHECK_MAIN_THREAD();
    AClient* client = m_uiClient.load();
    if (!client) return;
    // The UID is handed over before onConnectionChanged, so the handlers already see it. A guest,
    // or a client that has a UID, is left as it is.
    if (state == UCC::LoggedIn && client->myUID() == 0 && !m_guest.load()) client->setMyUID(m_myUID.load());
    client->onConnectionChanged(state);
    if (m_guest.load() && state == UCC::Established) client->onGustModeEstablished();
    if (state == UCC::Established)
        client->onConnected();
    else if (state == UCC::Disconnected)
        client->onDisconnected();
}

// Reports only the edges of the count. On, on, off, off notifies at the first on and the last off;
// an off at zero is ignored, so the count cannot wrap.
void NetClient::ui_ioChanged(bool on) {
    CVN_DCHECK_MAIN_THREAD();
    AClient* client = m_uiClient.load();
    if (!client) return;
    if (on) {
        if (client->m_ioCount++ == 0) client->onIOChanged(true);
    } else if (client->m_ioCount > 0 && --client->m_ioCount == 0) {
        client->onIOChanged(false);
    }
}

void NetClient::ui_onServerTime(uint64_t serverTime, uint32_t localMs) {
    CVN_DCHECK_MAIN_THREAD();
    if (AClient* client = m_uiClient.load()) client->onServerTime(serverTime, localMs);
}

void NetClient::ui_onPhoneNumberLookupResponse(const UCC::PhoneNumberLookupResponse& response) {
    CVN_DCHECK_MAIN_THREAD();
    if (AClient* client = m_uiClient.load()) client->onPhoneNumberLookupResponse(response);
}

// Takes ownership of the plugin and destroys the previous one. Passing null just removes it.
void NetClient::ui_setPlugin(NCPlugin* plugin) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_plugin) m_plugin->uccDestroyNCPlugin();
    m_plugin = plugin;
}

void NetClient::ui_requestUserInfo(uint64_t byUid, uint64_t uid) {
    CVN_DCHECK_MAIN_THREAD();
    boost::asio::post(
        m_io, [self = RefObj::Ptr<NetClient>(this, true), byUid, uid] { self->io_requestUserInfo(byUid, uid); });
}

void NetClient::io_requestUserInfo(uint64_t byUid, uint64_t uid) {
    CVN_DCHECK_IO_THREAD(m_io);
    if (!m_uiClient.load()) return;
    LOGF(Log::DBG, "UCC::UI request resolve user %llu by %llu", static_cast<unsigned long long>(uid),
         static_cast<unsigned long long>(byUid));
    // The lookup goes through the asking persona's resolver, which is created if it does not exist
    // yet.
    if (Resolver* resolver = io_resolver4uid(byUid)) resolver->requestUser(uid);
}

void NetClient::ui_requestChatResolve(const UCC::UserChatID& chatId, bool onDemand) {
    CVN_DCHECK_MAIN_THREAD();
    boost::asio::post(m_io, [self = RefObj::Ptr<NetClient>(this, true), chatId, onDemand] {
        self->io_requestChatResolve(chatId, onDemand);
    });
}

void NetClient::io_requestChatResolve(const UCC::UserChatID& chatId, bool onDemand) {
    CVN_DCHECK_IO_THREAD(m_io);
    if (!m_uiClient.load()) return;
    LOGF(Log::DBG, "UCC::UI request resolve chat %s", AChatInfo::logId(chatId).c_str());
    if (Resolver* resolver = io_resolver4uid(chatId.uid)) resolver->requestChat(chatId, 0, onDemand);
}

// Marks the chat removed in its resolver and drops the history in the UCC client. The second step
// runs even if the resolver does not know the chat.
void NetClient::io_dropChat(const UCC::UserChatID& chatId) {
    CVN_DCHECK_IO_THREAD(m_io);
    if (!m_uiClient.load()) return;
    Resolver* resolver = io_resolver4uid(chatId.uid);
    if (AChatInfo* info = resolver ? resolver->findChat(chatId) : nullptr)
        info->markAsRemoved();
    else
        LOGF(Log::DBG, "UCC:: ChatInfo not found for drop chat %s", AChatInfo::logId(chatId).c_str());
    if (m_client) m_client->dropChatHistory(chatId, 0, true);
}

void NetClient::ui_getUUID(std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    // Stays 0 when there is no client or no contact info, so the text keeps its layout.
    uint32_t contactValue = 0;
    if (m_client)
        if (RefObj::Ptr<UCC::RosterContactInfo> me = m_client->myContactInfo()) contactValue = me->attribute;
    // Appends to text without clearing it. The fields are zero-padded to 4, 8, 4, 16 and 8 hex
    // digits: clock, contact attribute, random value, own UID and system time.
    Utils::strcatf(text, "%04x%08x%04x%016llx%08x", static_cast<unsigned>(Utils::HRClock::msec64() & 0xFFFF),
                   contactValue, m_random.next(), static_cast<unsigned long long>(m_myUID.load()),
                   static_cast<unsigned>(std::time(nullptr) & 0xFFFFFFFF));
}

// Puts the request at the head of a doubly linked list that owns one reference to it. The links
// live in the request itself, so it can be in one such list at a time.
void NetClient::ui_addSearchRequest(ASearchRequest* request) {
    CVN_DCHECK_MAIN_THREAD();
    request->addRef();
    request->prev = nullptr;
    request->next = m_firstSearch;
    if (m_firstSearch) m_firstSearch->prev = request;
    m_firstSearch = request;
}

void NetClient::ui_delSearchRequest(ASearchRequest* request) {
    CVN_DCHECK_MAIN_THREAD();
    // No predecessor and not the head means the request is not linked, so a repeated call returns
    // before the reference is released twice.
    if (!request->prev && m_firstSearch != request) return;
    if (request->prev)
        request->prev->next = request->next;
    else
        m_firstSearch = request->next;
    if (request->next) request->next->prev = request->prev;
    // Clearing both links is what makes the check at the top work for the next call.
    request->prev = request->next = nullptr;
    request->releaseRef();
}

void NetClient::ui_searchRequestsReady() {
    CVN_DCHECK_MAIN_THREAD();
    // A search may close itself when it hears of it.
    std::vector<RefObj::Ptr<ASearchRequest>> open;
    // The open requests are copied with references first, because a callback may unlink its own
    // request and break a walk along next.
    for (ASearchRequest* r = m_firstSearch; r; r = r->next) open.emplace_back(r, true);
    for (auto& r : open)
        if (!r->isClosed()) r->onClientReady();
}

// Closes from the head until the list is empty. The loop relies on close unlinking the request,
// which is what moves m_firstSearch on.
void NetClient::ui_closeSearchRequests() {
    CVN_DCHECK_MAIN_THREAD();
    while (ASearchRequest* r = m_firstSearch) r->close();
}

bool NetClient::ui_isReady() const {
    AClient* client = m_uiClient.load();
    return client && client->isReady();
}

// The map belongs to the UI client, so the pointer must not be kept beyond its life.
RequestTrackersMap* NetClient::ui_rtm() const {
    AClient* client = m_uiClient.load();
    return client ? &client->rtm() : nullptr;
}

void NetClient::dbg_showInfo(std::string& text) const {
    Utils::strcatf(text, "UCC::UI::NetClient[%p] id #%u\r\nFlags: 0x%08X, alive: %s, connected: %s\r\n",
                   static_cast<const void*>(this), m_instance, m_options, m_uiClient.load() ? "YES" : "NO",
                   m_connected.load() ? "YES" : "NO");
}

// Client id 0 means this client itself; other ids are reported as not alive.
bool NetClient::isClientAlive(uint32_t clientId) const { return clientId == 0 && m_uiClient.load() != nullptr; }

ANLCache* NetClient::nlCache(uint32_t clientId) const {
    AClient* client = m_uiClient.load();
    return clientId == 0 && client ? client->nlCache() : nullptr;
}

bool NetClient::isClientReady(uint32_t clientId) const { return clientId == 0 && ui_isReady(); }

// Gives null for a foreign client id, a closed client or an unknown persona, all with the same log
// line.
AContactsList* NetClient::contacts(uint32_t clientId, uint64_t uid) const {
    CVN_DCHECK_MAIN_THREAD();
    AClient* client = clientId == 0 ? m_uiClient.load() : nullptr;
    APersona* persona = client ? client->findPersona(uid) : nullptr;
    if (!persona) {
        LOGF(Log::PNC, "UCC::UI persona %llu not found for contacts client %u", static_cast<unsigned long long>(uid),
             clientId);
        return nullptr;
    }
    return persona->contactsList();
}

bool NetClient::withContacts(uint32_t clientId) const {
    // Other client ids get true without a look at the options; for id 0 bit 0x8 of the login
    // options decides, and a closed client gives false.
    if (clientId != 0) return true;
    AClient* client = m_uiClient.load();
    return client && (client->connectionInfo().loginOptions & 0x8);
}

}  // namespace UCC::UI
