#pragma once

#include "Phone/Client/PhoneNotifications.h"
#include "Utils/Signals/Observable.h"

#include "cvn_radivo/SPC/Client.h"
#include "cvn_radivo/SPC/History.h"

#include <boost/asio/ts/netfwd.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace Phone {

class PhoneClient;

// The library's history, passing its events to the client that asked for it. Silent once the client let it go.
class History final : public SPC::AHistory {
public:
    explicit History(SPC::NetClient* net) : SPC::AHistory(net) {}
    ~History() override;

    void onItemAdded(SPC::AHistoryItem* item, unsigned index, bool listLoaded) override;
    void onItemRemoved(SPC::AHistoryItem* item, unsigned index) override;
    void onVoiceMailAdded(SPC::AVoiceMail* item, unsigned index, bool listLoaded) override;
    void onVoiceMailChanged(SPC::AVoiceMail* item, unsigned index) override;
    void onVoiceMailRemoved(SPC::AVoiceMail* item, unsigned index) override;
    void onRecordingAdded(SPC::ARecording* item, unsigned index, bool listLoaded) override;
    void onRecordingRemoved(SPC::ARecording* item, unsigned index) override;

    // The client that created it; null once a newer history or the client's end let it go.
    PhoneClient* client = nullptr;
};

// The application's softphone client: library callbacks go to the main thread and from there to every listener.
// Main thread only, but for io_postUICall.
class PhoneClient final : public SPC::AClient, public vz::Observable<PhoneNotificationsListener> {
public:
    explicit PhoneClient(boost::asio::io_context& io);
    // The owner calls destroy() first: until then the io thread may still post.
    ~PhoneClient() override;

    SPC::AHistory* createHistory(SPC::NetClient* net) override;
    void onStateChanged(State newState, State oldState) override;
    void onError(int type, int code, const std::string& text) override;
    void onSubscriptionChanged() override;
    void onNewCall(SPC::ACall* call) override;
    void onCallChanged(SPC::ACall* call) override;
    void onCallFinished(SPC::ACall* call, const std::string& reason) override;
    void onNumberLookupCompleted(const std::string& request, const std::string& response,
                                 const std::string& status) override;
    // Any thread.
    void io_postUICall(std::function<void()> fn) override;

    void onHistoryItemAdded(const SPP::HistoryItem* item, unsigned index, bool isNew);
    void onHistoryItemRemoved(const SPP::HistoryItem* item, unsigned index);
    void onVoiceMailAdded(const SPP::VoiceMail* item, unsigned index, bool isNew);
    void onVoiceMailRemoved(const SPP::VoiceMail* item, unsigned index);
    void onVoiceMailChanged(const SPP::VoiceMail* item, unsigned index);
    void onRecordingAdded(const SPP::Recording* item, unsigned index, bool listLoaded);
    void onRecordingRemoved(const SPP::Recording* item, unsigned index);

    // The user's requests; each does nothing before the library made its history.
    void deleteVoiceMail(const std::string& id);
    void deleteAllVoiceMails();
    void deleteRecording(const std::string& id);
    void deleteAllRecordings();
    void deleteCall(unsigned long long id);
    void deleteAllCalls();
    void markAllCallsOld();
    void markAllVmOld();

private:
    // Owned by the library, which destroys it; null until the first request.
    History* m_history = nullptr;
};

}  // namespace Phone
