/*
 * Passes the library client's events on to PhoneNotificationsListener objects through raise, and
 * carries delete and mark requests the other way to the history. A History object sits between the
 * library's item callbacks and PhoneClient, handing over pointers to the records inside the items.
 * The two point at each other: PhoneClient holds m_history, and History holds a plain client
 * pointer that is cleared when the client goes or a new history replaces the old one. Requests
 * made while there is no history do nothing.
 */
#include "Phone/Client/PhoneClient.h"

#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"

#include <utility>

namespace Phone {

History::~History() = default;

void History::onItemAdded(SPC::AHistoryItem* item, unsigned index, bool) {
    // The item's own flag tells whether it is new; the library's flag only tells whether the list was loaded.
    if (client) client->onHistoryItemAdded(&item->record, index, item->record.isNew);
}

void History::onItemRemoved(SPC::AHistoryItem* item, unsigned index) {
    if (client) client->onHistoryItemRemoved(&item->record, index);
}

void History::onVoiceMailAdded(SPC::AVoiceMail* item, unsigned index, bool) {
    if (client) client->onVoiceMailAdded(&item->record, index, item->record.isNew);
}

void History::onVoiceMailChanged(SPC::AVoiceMail* item, unsigned index) {
    if (client) client->onVoiceMailChanged(&item->record, index);
}

void History::onVoiceMailRemoved(SPC::AVoiceMail* item, unsigned index) {
    if (client) client->onVoiceMailRemoved(&item->record, index);
}

void History::onRecordingAdded(SPC::ARecording* item, unsigned index, bool listLoaded) {
    // Without a client nobody listens, so the copy and the address lookup are skipped.
    if (!client) return;
    // Listeners play the recording by its sound-file address.
    SPP::Recording record = item->record;
    // Only the local copy gets the address; the library's record stays as it was. The copy dies
    // when this method returns, so a listener that needs the recording later must copy it and not
    // keep the pointer.
    record.url = item->mp3();
    client->onRecordingAdded(&record, index, listLoaded);
}

void History::onRecordingRemoved(SPC::ARecording* item, unsigned index) {
    if (client) client->onRecordingRemoved(&item->record, index);
}

PhoneClient::PhoneClient(boost::asio::io_context& io) : SPC::AClient(io) {}

PhoneClient::~PhoneClient() {
    // The history may be held elsewhere and outlive this client. With the pointer cleared, its
    // later callbacks return early instead of calling into a destroyed object.
    if (m_history) m_history->client = nullptr;
    m_history = nullptr;
}

SPC::AHistory* PhoneClient::createHistory(SPC::NetClient* net) {
    CVN_DCHECK_MAIN_THREAD();
    // Cuts off the previous history, so that late events from it do not mix with those of the new
    // one.
    if (m_history) m_history->client = nullptr;
    auto* history = new History(net);
    // Set before the history is returned, so that the first items it reports already reach the
    // listeners.
    history->client = this;
    m_history = history;
    return history;
}

void PhoneClient::onStateChanged(State newState, State oldState) {
    raise([=](PhoneNotificationsListener* l) { l->onStateChanged(newState, oldState); });
}

void PhoneClient::onError(int type, int code, const std::string& text) {
    // The capture copies the string itself, not the reference, so the lambda does not depend on
    // the caller's text.
    raise([=](PhoneNotificationsListener* l) { l->onError(type, code, text); });
}

void PhoneClient::onSubscriptionChanged() {
    raise([](PhoneNotificationsListener* l) { l->onSubscriptionChanged(); });
}

void PhoneClient::onNewCall(SPC::ACall* call) {
    // Only the pointer is captured and no reference is taken here. A listener that keeps the call
    // must take its own, as the PhoneCall constructor does with addRef.
    raise([=](PhoneNotificationsListener* l) { l->onNewCall(call); });
}

void PhoneClient::onCallChanged(SPC::ACall* call) {
    raise([=](PhoneNotificationsListener* l) { l->onCallChanged(call); });
}

void PhoneClient::onCallFinished(SPC::ACall* call, const std::string& reason) {
    raise([=](PhoneNotificationsListener* l) { l->onCallFinished(call, reason); });
}

void PhoneClient::onNumberLookupCompleted(const std::string& request, const std::string& response,
                                          const std::string& status) {
    raise([=](PhoneNotificationsListener* l) { l->onNumberLookupCompleted(request, response, status); });
}

// Brings the library's work to the main thread, where createHistory and the calls check that they
// run.
void PhoneClient::io_postUICall(std::function<void()> fn) { post_to_main_thread(std::move(fn)); }

void PhoneClient::onHistoryItemAdded(const SPP::HistoryItem* item, unsigned index, bool isNew) {
    // The record is not copied, unlike the strings above: the pointer leads into the library's
    // item, and a listener should copy what it wants to keep.
    raise([=](PhoneNotificationsListener* l) { l->onHistoryItemAdded(item, index, isNew); });
}

void PhoneClient::onHistoryItemRemoved(const SPP::HistoryItem* item, unsigned index) {
    raise([=](PhoneNotificationsListener* l) { l->onHistoryItemRemoved(item, index); });
}

void PhoneClient::onVoiceMailAdded(const SPP::VoiceMail* item, unsigned index, bool isNew) {
    raise([=](PhoneNotificationsListener* l) { l->onVoiceMailAdded(item, index, isNew); });
}

void PhoneClient::onVoiceMailRemoved(const SPP::VoiceMail* item, unsigned index) {
    raise([=](PhoneNotificationsListener* l) { l->onVoiceMailRemoved(item, index); });
}

void PhoneClient::onVoiceMailChanged(const SPP::VoiceMail* item, unsigned index) {
    raise([=](PhoneNotificationsListener* l) { l->onVoiceMailChanged(item, index); });
}

void PhoneClient::onRecordingAdded(const SPP::Recording* item, unsigned index, bool listLoaded) {
    // The last argument tells whether the list was loaded, whereas for calls and voice mails it
    // tells whether the item is new. Listeners must not treat the two alike.
    raise([=](PhoneNotificationsListener* l) { l->onRecordingAdded(item, index, listLoaded); });
}

void PhoneClient::onRecordingRemoved(const SPP::Recording* item, unsigned index) {
    raise([=](PhoneNotificationsListener* l) { l->onRecordingRemoved(item, index); });
}

void PhoneClient::deleteVoiceMail(const std::string& id) {
    // Before createHistory has run there is nothing to delete from, and the request is silently
    // ignored; the caller gets no result either way. The other requests below follow the same
    // rule.
    if (m_history) m_history->deleteVoiceMail(id);
}

void PhoneClient::deleteAllVoiceMails() {
    if (m_history) m_history->deleteAllVoiceMails();
}

void PhoneClient::deleteRecording(const std::string& id) {
    if (m_history) m_history->deleteRecording(id);
}

void PhoneClient::deleteAllRecordings() {
    if (m_history) m_history->deleteAllRecordings();
}

void PhoneClient::deleteCall(unsigned long long id) {
    if (m_history) m_history->deleteCall(id);
}

void PhoneClient::deleteAllCalls() {
    if (m_history) m_history->deleteAllCalls();
}

void PhoneClient::markAllCallsOld() {
    if (m_history) m_history->markOldAllCalls();
}

void PhoneClient::markAllVmOld() {
    if (m_history) m_history->markVMAll();
}

}  // namespace Phone
