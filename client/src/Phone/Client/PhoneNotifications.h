/*
 * Sets out the events a phone client sends to its listeners, first as a pure interface and then as
 * a base with empty bodies. The client's state, its calls and its three lists (history, voice
 * mail, recordings) report here, while number lookups come in through the second base. That base
 * is inherited virtually, so a class that also derives virtually from it along another path has
 * one shared copy of it.
 */
#pragma once

#include "Phone/Tasks/NumberLookupListener.h"
#include "cvn_libws2sip/SPP/Records.h"
#include "cvn_radivo/SPC/Client.h"

#include <string>

namespace Phone {

// What the phone client reports, on the main thread, in the order the library posted it. The records are valid only
// during the call.
class IPhoneNotifications {
public:
    virtual ~IPhoneNotifications() = default;
    virtual void onStateChanged(SPC::AClient::State newState, SPC::AClient::State oldState) = 0;
    virtual void onError(int type, int code, const std::string& message) = 0;
    virtual void onNewCall(SPC::ACall* call) = 0;
    virtual void onCallChanged(SPC::ACall* call) = 0;
    virtual void onCallFinished(SPC::ACall* call, const std::string& reason) = 0;
    virtual void onSubscriptionChanged() = 0;
    // The call history reads index 0 as its front and any other index as its back, so the index
    // tells the end rather than an exact place.
    virtual void onHistoryItemAdded(const SPP::HistoryItem* item, unsigned index, bool isNew) = 0;
    virtual void onHistoryItemRemoved(const SPP::HistoryItem* item, unsigned index) = 0;
    virtual void onVoiceMailAdded(const SPP::VoiceMail* item, unsigned index, bool isNew) = 0;
    virtual void onVoiceMailRemoved(const SPP::VoiceMail* item, unsigned index) = 0;
    virtual void onVoiceMailChanged(const SPP::VoiceMail* item, unsigned index) = 0;
    // The flag here is listLoaded, as in the library's own callback, and not the isNew of the two
    // adds above.
    virtual void onRecordingAdded(const SPP::Recording* item, unsigned index, bool listLoaded) = 0;
    virtual void onRecordingRemoved(const SPP::Recording* item, unsigned index) = 0;
};

// Every notification with an empty body, so that a listener overrides only what it needs.
class PhoneNotificationsListener : public IPhoneNotifications, public virtual NumberLookupListener {
public:
    void onStateChanged(SPC::AClient::State, SPC::AClient::State) override {}
    void onError(int, int, const std::string&) override {}
    void onNewCall(SPC::ACall*) override {}
    void onCallChanged(SPC::ACall*) override {}
    void onCallFinished(SPC::ACall*, const std::string&) override {}
    void onSubscriptionChanged() override {}
    void onHistoryItemAdded(const SPP::HistoryItem*, unsigned, bool) override {}
    void onHistoryItemRemoved(const SPP::HistoryItem*, unsigned) override {}
    void onVoiceMailAdded(const SPP::VoiceMail*, unsigned, bool) override {}
    void onVoiceMailRemoved(const SPP::VoiceMail*, unsigned) override {}
    void onVoiceMailChanged(const SPP::VoiceMail*, unsigned) override {}
    void onRecordingAdded(const SPP::Recording*, unsigned, bool) override {}
    void onRecordingRemoved(const SPP::Recording*, unsigned) override {}
};

}  // namespace Phone
