/*
 * Turns call operations requested on the interface thread into commands posted to the network
 * client, and merges server call records into local state. ACall keeps the flags, the master and
 * slave relations and the list links, and leaves the sending to its ACallImpl. SPCallImpl does
 * that with lambdas that capture ids and strings by value, so a command does not need the call
 * object to outlive it. Change notices go through the owner's UI queue and find the call again by
 * id. CallList is the intrusive list that conference operations walk to reach related calls.
 */
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_radivo/SPC/Client.h"
#include "cvn_radivo/SPC/Timing.h"

namespace SPC {

namespace {

// DT_CCONF is not counted here, so makeMaster moves such a call to a gcconf destination first, and
// hungup ends that call alone.
bool isConferenceType(DestinationType type) { return type == DT_MEETING || type == DT_GCCONF; }

unsigned long long callUll(uint64_t v) { return static_cast<unsigned long long>(v); }

// Takes the text when it is not empty and differs.
bool take(std::string& field, const std::string& value) {
    // An empty value means the record says nothing about this field, so a partial update cannot
    // erase what is known.
    if (value.empty() || value == field) return false;
    field = value;
    return true;
}

}  // namespace

const char* const SPCallImpl::kKind = "SPC";

ACallImpl::~ACallImpl() = default;

// An sbc stored on the call wins over the session one that came with the welcome; with no owner
// the result is an empty string.
void ACallImpl::getVoipSBC(NetClient* client, std::string& out) {
    if (!sbc.empty()) {
        out = sbc;
        return;
    }
    AClient* owner = client ? client->client() : nullptr;
    out = owner ? owner->sbc() : std::string();
}

// For a meeting with target 123 and pin 77 this gives "123_77", and without a pin just "123". For
// other types, a confDID of "c" and target 55 give "c_55_host"; the participant form lacks the
// suffix.
void ACallImpl::getVoipHostDID(NetClient* client, std::string& out) {
    if (destination.type() == DT_MEETING) {
        out = destination.target().toString();
        if (!hostPin.empty()) out += "_" + hostPin;
        return;
    }
    AClient* owner = client ? client->client() : nullptr;
    out = (owner ? owner->confDID() : std::string()) + "_" + destination.target().toString() + "_host";
}

void ACallImpl::getVoipParticipantDID(NetClient* client, std::string& out) {
    if (destination.type() == DT_MEETING) {
        out = destination.target().toString();
        return;
    }
    AClient* owner = client ? client->client() : nullptr;
    out = (owner ? owner->confDID() : std::string()) + "_" + destination.target().toString();
}

SPCallImpl::SPCallImpl(const SPP::CallInfo& info) : ACallImpl(kKind) {
    id = info.id;
    direction = info.dir;
    status = info.status;
    local = info.local;
    localUID = info.localUID;
    remote = info.remote;
    remoteName = info.remoteName;
    remoteProfile = info.remoteProfile;
    authKey = info.authKey;
    destination.set(info.destination);
    intent = info.intent == SPP::IntentMeet ? 2 : 1;
}

// Merges field by field and returns whether something changed, which decides if the application is
// notified. Direction, local and localUID are left as they were built.
bool SPCallImpl::sync(const SPP::CallInfo& info) {
    bool changed = false;
    // A call started here has id 0 until its first server record; an id once set is not replaced.
    if (id == 0) {
        id = info.id;
        changed = true;
    }
    if (info.status != 0 && info.status != status) {
        LOGF(Log::EVT, "SPC::ACall.%s[%p] status changed from %i to %i", kind, static_cast<void*>(this), int(status),
             int(info.status));
        status = info.status;
        changed = true;
    }
    changed |= take(remote, info.remote);
    changed |= take(remoteName, info.remoteName);
    changed |= take(remoteProfile, info.remoteProfile);
    changed |= take(authKey, info.authKey);
    if (!info.destination.empty() && info.destination != destination.text()) {
        const size_t colon = info.destination.find(':');
        const std::string typeName = colon == std::string::npos ? std::string() : info.destination.substr(0, colon);
        // A cconf destination does not displace a known one of another type, except DT_VMAIL. With
        // a DT_GCCONF destination held, "cconf:99" is logged and ignored, while "meeting:9_1" is
        // taken over.
        if (typeName == "cconf" && !destination.text().empty() && destination.type() != DT_CCONF &&
            destination.type() != DT_VMAIL) {
            LOGF(Log::EVT, "SPC::ACall.%s[%p] ignore new destination [%s] have [%s]", kind, static_cast<void*>(this),
                 info.destination.c_str(), destination.text().c_str());
        } else {
            LOGF(Log::EVT, "SPC::ACall.%s[%p] destination changed from [%s] to [%s]", kind, static_cast<void*>(this),
                 destination.text().c_str(), info.destination.c_str());
            destination.set(info.destination);
            changed = true;
        }
    }
    changed |= take(hostPin, info.hostPin);
    changed |= take(sbc, info.sbc);
    // Intent only moves towards 2; a later record without the meet intent does not turn a meeting
    // call back.
    if (info.intent == SPP::IntentMeet && intent != 2) {
        intent = 2;
        changed = true;
    }
    return changed;
}

// A given destination is stored at once, without waiting for the server. An empty one leaves the
// stored text alone and is sent empty.
void SPCallImpl::accept(NetClient* client, bool ttd, const std::string& dest) {
    if (!dest.empty()) destination.set(dest);
    SPP::AcceptCall call;
    call.id = id;
    call.destination = dest;
    call.mode = ttd ? SPP::AcceptModeTTD : SPP::AcceptModeNormal;
    // The phone is read on the io thread, where the network client keeps it.
    client->post([call](NetClient& nc) mutable {
        call.phone = nc.phoneNumber();
        nc.io_acceptCall(call);
    });
}

void SPCallImpl::transferToNumber(NetClient* client, const std::string& number) {
    const uint64_t callId = id;
    client->post([callId, number](NetClient& nc) { nc.io_blindTransfer(callId, number); });
}

void SPCallImpl::transferToCall(NetClient* client, uint64_t otherCallId) {
    const uint64_t callId = id;
    // The other call's id goes first and this one's second. Both are uint64_t, so the compiler
    // would not notice a swap.
    client->post([callId, otherCallId](NetClient& nc) { nc.io_completeWarmTransfer(otherCallId, callId); });
}

// Reuses the accept command with just id and destination filled in; mode and phone keep their
// defaults, unlike in accept.
void SPCallImpl::setDestination(NetClient* client, const std::string& dest) {
    destination.set(dest);
    SPP::AcceptCall call;
    call.id = id;
    call.destination = dest;
    client->post([call](NetClient& nc) { nc.io_acceptCall(call); });
}

void SPCallImpl::setMasterFlag(NetClient* client, bool master) {
    const SPP::UpdateCallInfo update{id, master ? 1 : 0};
    client->post([update](NetClient& nc) { nc.io_updateCall(update); });
}

void SPCallImpl::hungup(NetClient* client) {
    const uint64_t callId = id;
    client->post([callId](NetClient& nc) { nc.io_hungupCall(callId); });
}

// Removes nothing locally. The call stays in the client's lists until, for example, its finished
// record arrives through AClient::onCall.
void SPCallImpl::detach(NetClient* client, bool session) {
    const uint64_t callId = id;
    client->post([callId, session](NetClient& nc) {
        nc.io_detachCall(SPP::DropCall{callId, nc.phoneNumber()}, session);
    });
}

void SPCallImpl::drop(NetClient* client) {
    const uint64_t callId = id;
    client->post([callId](NetClient& nc) { nc.io_dropCall(SPP::DropCall{callId, nc.phoneNumber()}); });
}

ACall::ACall(NetClient* client, ACallImpl* impl) : m_client(client, true), m_impl(impl) {
    LOGF(Log::MA1, "SPC::ACall.%s[%p]::ACall(%llu, %i, %i, %s, %s, %s)", impl->kind, static_cast<void*>(this),
         callUll(impl->id), int(impl->direction), int(impl->status), impl->local.c_str(), impl->remote.c_str(),
         impl->destination.text().c_str());
    // A non-zero id means the call was built from a server record; one started here becomes
    // Confirmed in sync.
    if (impl->id != 0) set(Confirmed);
    if (impl->isMasterOnly()) set(Master);
    // Whole seconds cut to 32 bits, the same form AClient::onReadyReceived uses when it computes
    // the age of a pending call.
    created = uint32_t(Timing::nowMs() / 1000);
}

ACall::~ACall() {
    LOGF(Log::MA1, "SPC::ACall.%s[%p]::~ACall()", m_impl->kind, static_cast<void*>(this));
    m_impl->callImplDestroy();
}

AClient* ACall::client() const { return m_client->client(); }

bool ACall::sync(const SPP::CallInfo& info) {
    CVN_DCHECK_MAIN_THREAD();
    bool changed = false;
    // IsInstance guards the cast, since only an SPCallImpl can read a CallInfo. Another kind
    // merges nothing but is still marked Confirmed below.
    if (SPCallImpl::IsInstance(m_impl))
        changed = static_cast<SPCallImpl*>(m_impl)->sync(info);
    else
        LOGF(Log::PNC, "SPC::ACall.%s[%p] %llu try sync with SPP::CallInfo", m_impl->kind, static_cast<void*>(this),
             callUll(id()));
    // Becoming Confirmed is not part of the return value, so a call reported again unchanged after
    // a reconnect raises no change notice.
    if (!has(Confirmed)) {
        set(Confirmed);
        LOGF(Log::INF, "SPC::ACall.%s[%p] %llu confirmed", m_impl->kind, static_cast<void*>(this), callUll(id()));
    }
    return changed;
}

// Folds a burst of changes into one onCallChanged: while ChangePosted is set, further requests
// return early.
void ACall::postCallChanged() {
    CVN_DCHECK_MAIN_THREAD();
    if (has(ChangePosted)) {
        LOGF(Log::DBG, "SPC::ACall[%p] %llu on changed already posted", static_cast<void*>(this), callUll(id()));
        return;
    }
    AClient* owner = client();
    // Checked before the flag is set, because without an owner no task would run to clear it and
    // later notices would be swallowed.
    if (!owner) return;
    LOGF(Log::DBG, "SPC::ACall[%p] %llu post on changed call", static_cast<void*>(this), callUll(id()));
    set(ChangePosted);
    RefObj::Ptr<NetClient> nc = m_client;
    const uint64_t callId = id();
    // The task carries the id instead of the pointer, as the call may be released before it runs;
    // findCall then returns null.
    owner->ui_postUICall([nc, callId] {
        AClient* c = nc->client();
        if (!c) return;
        if (ACall* call = c->findCall(callId)) {
            // Cleared before the callback, so a change made inside onCallChanged can post a new
            // notice.
            call->clear(ChangePosted);
            c->onCallChanged(call);
        }
    });
}

void ACall::accept2(bool ttd, const std::string& destination) {
    CVN_DCHECK_MAIN_THREAD();
    m_impl->connectedHere = true;
    // A mark left from an earlier hangup would make askDisconnect take the next request for a
    // confirmation and not hang up.
    clear(HungupPending);
    m_impl->accept(m_client.get(), ttd, destination);
    postCallChanged();
}

void ACall::moveToMeeting(const std::string& number, const std::string& code) {
    CVN_DCHECK_MAIN_THREAD();
    // Number 123 and code 9 become "meeting:123_9", which accept also stores as this call's
    // destination.
    m_impl->accept(m_client.get(), false, "meeting:" + number + "_" + code);
}

// In a conference the related calls are turned into slaves of this one. A call of another type is
// first moved to a gcconf destination that keeps its target.
void ACall::makeMaster() {
    CVN_DCHECK_MAIN_THREAD();
    if (has(Master)) {
        LOGF(Log::WRN, "SPC::ACall.%s[%p] %016llX already master", m_impl->kind, static_cast<void*>(this),
             callUll(id()));
        return;
    }
    AClient* owner = client();
    if (isConferenceType(m_impl->destination.type())) {
        if (owner) {
            for (ACall* other = owner->activeCalls().first; other; other = other->next) {
                if (other == this) continue;
                // Picks siblings and the old master. If this is call 12 with masterId 10, call 10
                // matches by id and call 11 with masterId 10 by its master; both end up with
                // masterId 12.
                if (other->masterId != masterId && other->id() != masterId) continue;
                other->masterId = id();
                other->set(Slave);
                if (other->has(Master)) {
                    other->clear(Master);
                    other->m_impl->setMasterFlag(m_client.get(), false);
                }
                owner->onCallChanged(other);
            }
        }
    } else {
        m_impl->setDestination(m_client.get(), "gcconf:" + m_impl->destination.target().toString());
    }
    set(Master);
    m_impl->setMasterFlag(m_client.get(), true);
    // Reset only after the loop, which compares the others with the old value.
    masterId = 0;
    postCallChanged();
}

// Links one side only; AClient::tryStartPendingCall links the original call back once this one has
// an id.
void ACall::setTransferCallId(uint64_t callId) {
    CVN_DCHECK_MAIN_THREAD();
    transferCallId = callId;
    set(Transfer);
}

// Promotes the first slave in list order and points the rest at it: for master 10 with slaves 11
// and 12, call 11 gets masterId 0 and call 12 gets 11. Returns null without an owner or a slave,
// and this call then keeps its Master flag.
ACall* ACall::selectNewMaster() {
    CVN_DCHECK_MAIN_THREAD();
    AClient* owner = client();
    if (!owner) return nullptr;
    ACall* newMaster = nullptr;
    for (ACall* other = owner->activeCalls().first; other; other = other->next) {
        if (!other->has(Slave) || other->masterId != id()) continue;
        if (!newMaster) {
            newMaster = other;
            other->clear(Slave | Master);
            other->set(Master);
            other->m_impl->setMasterFlag(m_client.get(), true);
            other->masterId = 0;
        } else {
            other->masterId = newMaster->id();
        }
        owner->onCallChanged(other);
    }
    if (newMaster) {
        clear(Master);
        m_impl->setMasterFlag(m_client.get(), false);
    }
    return newMaster;
}

// A call with a server id is asked to end and stays listed until the server reports it finished.
// One without an id cannot be named to the server, so it is finished locally.
void ACall::doHungup(NetClient* client, ACall* call, bool local) {
    ACallImpl* impl = call->m_impl;
    if (local) impl->connectedHere = false;
    if (impl->id != 0) {
        impl->hungup(client);
        // The mark is skipped only for an established or finished call that is not connected here.
        // While connectedHere holds, askDisconnect reads the mark as the answer to this hangup.
        if (impl->connectedHere ||
            (impl->status != SPP::CallStatusEstablished && impl->status != SPP::CallStatusFinished))
            call->set(HungupPending);
        call->postCallChanged();
        return;
    }
    AClient* owner = client->client();
    if (!owner) return;
    // This unlinks without releasing, so the list's reference passes to the task below, which
    // gives it back after onCallFinished.
    owner->abortPendingCall(call);
    RefObj::Ptr<NetClient> nc(client, true);
    owner->ui_postUICall([nc, call] {
        if (AClient* c = nc->client()) c->onCallFinished(call, "canceled");
        call->releaseRef();
    });
}

// On the master of a conference this ends the master and the calls whose masterId is its id. A
// slave or a plain call ends alone.
void ACall::hungup(bool local) {
    CVN_DCHECK_MAIN_THREAD();
    AClient* owner = client();
    if (owner && isConferenceType(m_impl->destination.type()) && has(Master)) {
        RefObj::Ptr<ACall> hold(this, true);
        const uint64_t myId = id();
        for (ACall* other = owner->activeCalls().first; other;) {
            ACall* next = other->next;
            if (other == this || other->id() == myId || other->masterId == myId) doHungup(m_client.get(), other, local);
            other = next;
        }
        return;
    }
    doHungup(m_client.get(), this, local);
}

// Returns the call that took over as master, or null. With withSlaves the slaves are detached too
// and no successor is chosen; otherwise the role is handed over before this call leaves.
ACall* ACall::detach(bool withSlaves, bool session) {
    CVN_DCHECK_MAIN_THREAD();
    ACall* newMaster = nullptr;
    AClient* owner = client();
    if (has(Master) && withSlaves && owner) {
        for (ACall* other = owner->activeCalls().first; other; other = other->next)
            if (other != this && other->has(Slave) && other->masterId == id()) other->detach(false, false);
    } else if (has(Master)) {
        newMaster = selectNewMaster();
    }
    m_impl->detach(m_client.get(), session);
    return newMaster;
}

// The Dropped flag outlasts the command: if the connection goes down or is not ready yet,
// onConnetionLost and onReadyReceived use it to finish the call instead of restoring it.
ACall* ACall::drop(bool withSlaves) {
    CVN_DCHECK_MAIN_THREAD();
    set(Dropped);
    ACall* newMaster = nullptr;
    AClient* owner = client();
    if (has(Master)) {
        if (withSlaves && owner) {
            for (ACall* other = owner->activeCalls().first; other; other = other->next)
                if (other != this && other->has(Slave) && other->masterId == id()) other->drop(false);
        } else {
            newMaster = selectNewMaster();
        }
    }
    m_impl->drop(m_client.get());
    // No server record may come to end an unconfirmed call, so a queued task finishes it. The self
    // pointer holds the call until then, and the task's handler checks Confirmed again in case a
    // record arrived meanwhile.
    if (!has(Confirmed) && owner) {
        RefObj::Ptr<NetClient> nc = m_client;
        RefObj::Ptr<ACall> self(this, true);
        owner->ui_postUICall([nc, self] {
            if (AClient* c = nc->client()) c->onUnconfirmedCallDroped(self.get());
        });
    }
    return newMaster;
}

std::string ACall::voipSBC() {
    std::string out;
    m_impl->getVoipSBC(m_client.get(), out);
    return out;
}

std::string ACall::voipHostDID() {
    std::string out;
    m_impl->getVoipHostDID(m_client.get(), out);
    return out;
}

// The links live in the call itself, so a call can be in one list at a time and must be unlinked
// from the old list first.
void CallList::append(ACall* call) {
    call->prev = last;
    call->next = nullptr;
    if (last)
        last->next = call;
    else
        first = call;
    last = call;
}

// Does nothing to this list for a call that has no links and is neither first nor last, so
// repeating it is harmless. The reference is not released; that is left to the caller.
void CallList::unlink(ACall* call) {
    if (call->prev)
        call->prev->next = call->next;
    else if (first == call)
        first = call->next;
    if (call->next)
        call->next->prev = call->prev;
    else if (last == call)
        last = call->prev;
    call->prev = call->next = nullptr;
}

// Compares addresses only and does not read through the pointer.
bool CallList::contains(const ACall* call) const {
    for (const ACall* c = first; c; c = c->next)
        if (c == call) return true;
    return false;
}

}  // namespace SPC
