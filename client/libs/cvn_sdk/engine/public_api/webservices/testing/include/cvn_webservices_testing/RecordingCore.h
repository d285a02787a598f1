/*
 * Stands in for the services core in tests. Each service method funnels into record(), which
 * either refuses the call or stores its name, its token pair and its handlers; the test then looks
 * at calls() or names() and drives the stored handlers by index through answer(), progress() or
 * dropAll(). The list of calls is shared between the threads that record and the test, so it is
 * guarded by a mutex, and handlers are run and destroyed outside that lock.
 */
#pragma once

#include "cvn_webservices/rz/HTTPRequest.h"
#include "cvn_webservices/rz/web/CVN/ServicesStrategyImpl.h"

#include <boost/make_shared.hpp>

#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace cvn::testing {

// An in-process services core: records every operation it is asked for with the token pair it was given, and
// answers a recorded call only when the test says so, on the test's thread. Its cache and clock correction are
// the real ones of the strategy base.
class RecordingCore final : public rz::web::CVN::ServicesStrategyImpl {
public:
    struct Call {
        std::string operation;
        std::string accessToken;
        std::string refreshToken;
        rz::web::HandlerSet handlers;
    };

    RecordingCore() : ServicesStrategyImpl(Utils::Version(4, 0, 0)) {}

    // What the next calls return; a refused call records nothing.
    bool accept = true;
    // Operations refused whatever accept says.
    std::vector<std::string> refuse;

    // Returns a snapshot, so a test can walk it while other threads go on recording. The copy
    // includes the handler sets, and whatever they hold stays alive as long as the snapshot does,
    // even after dropAll().
    std::vector<Call> calls() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& call : calls()) out.push_back(call.operation);
        return out;
    }
    // Answers recorded call `index` (once) with the status and body.
    void answer(size_t index, int status, const std::string& body) {
        rz::web::HandlerSet handlers;
        {
            // The set is taken out under the lock but called after it is released: a handler may
            // start another call, and record() would then block on the same non-recursive mutex.
            // An index that was not recorded makes at() throw.
            std::lock_guard<std::mutex> guard(m_lock);
            handlers = std::move(m_calls.at(index).handlers);
            // A moved-from handler need not be empty, so it is cleared explicitly; this is what
            // makes a second answer() for the same index do nothing.
            m_calls.at(index).handlers = {};
        }
        if (!handlers.result) return;
        auto entity = boost::make_shared<rz::web::data_entity>();
        entity->status = status;
        entity->text = body;
        // Status 200 gives 0, statuses from 600 up give 2 and the rest give 1, so 404 and also 201
        // count as 1.
        entity->failure = status == 200 ? 0 : (status >= 600 ? 2 : 1);
        handlers.result(entity);
    }
    void progress(size_t index, unsigned long long done, unsigned long long total) {
        rz::web::HandlerSet handlers;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Copied, not moved, so progress can be reported repeatedly and the result handler is
            // still there for answer().
            handlers = m_calls.at(index).handlers;
        }
        if (handlers.progress) handlers.progress(done, total, {});
    }
    // Drops the handler sets of every pending call, as a destroyed core does.
    void dropAll() {
        // Declared outside the locked block so that the handlers are destroyed after the mutex is
        // released; their destructors may reach back into this core. The entries themselves stay
        // in m_calls, which keeps the indexes valid.
        std::vector<rz::web::HandlerSet> dropped;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (auto& call : m_calls) dropped.push_back(std::exchange(call.handlers, {}));
        }
    }

// The method's own name, turned into a string, becomes the recorded operation, so tests compare
// with the exact method name.
#define CVN_RECORD(name, Params) \
    bool name(const Params& p, rz::web::HandlerSet h) override { return record(#name, p, std::move(h)); }
    CVN_RECORD(upgrade, rz::web::AccessTokenUpgradeParameters)
    CVN_RECORD(authorize, rz::web::AuthorizationParameters)
    CVN_RECORD(signup, rz::web::CreateSubscriptionParameters)
    CVN_RECORD(updateSubscription, rz::web::UpdateSubscriptionParameters)
    CVN_RECORD(getSubscription, rz::web::SubscriptionParameters)
    CVN_RECORD(getConference, rz::web::ConferenceParameters)
    CVN_RECORD(getEquipment, rz::web::EquipmentParameters)
    CVN_RECORD(getSharedConfig, rz::web::SharedConfigParameters)
    CVN_RECORD(getRecording, rz::web::RecordingParameters)
    CVN_RECORD(getShortUrl, rz::web::ShortUrlParameters)
    CVN_RECORD(getWall, rz::web::WallParameters)
    CVN_RECORD(getCustomerService, rz::web::CustomerServiceParameters)
    CVN_RECORD(getUser, rz::web::UserParameters)
    CVN_RECORD(getInvitationText, rz::web::InvitationParameters)
    CVN_RECORD(getSubscriptionsAvatar, rz::web::SubscriptionsAvatarParameters)
    CVN_RECORD(getBroadcastResources, rz::web::BroadcastParameters)
    CVN_RECORD(sendUserVote, rz::web::VotingParameters)
    CVN_RECORD(bindPhoneNumber, rz::web::PhoneNumberBindingParameters)
    CVN_RECORD(sendInvitation, rz::web::SendInvitationParameters)
    CVN_RECORD(getTimeZones, rz::web::TimeZoneParameters)
    CVN_RECORD(sendCredentials, rz::web::SendCredentialsParameters)
    CVN_RECORD(searchPhoneNumber, rz::web::SearchPhoneNumberParameters)
    CVN_RECORD(updateWall, rz::web::UpdateWallParameters)
    CVN_RECORD(checkMeetingPassword, rz::web::VerifyMeetingPassword)
    CVN_RECORD(lookupPhoneNumber, rz::web::LookupPhoneNumberParameters)
    CVN_RECORD(getSoftphoneCountries, rz::web::CountriesParameters)
    CVN_RECORD(getContacts, rz::web::ContactsParameters)
    CVN_RECORD(getContactsVersion, rz::web::ContactsParameters)
    CVN_RECORD(getBlockedContacts, rz::web::ContactsParameters)
    CVN_RECORD(blockContact, rz::web::BlockContactParameters)
    CVN_RECORD(blockNumber, rz::web::BlockNumberParameters)
    CVN_RECORD(updateContactPhoneNumber, rz::web::ContactPhoneNumberParameters)
    CVN_RECORD(getAvailableRates, rz::web::RatesParameters)
    CVN_RECORD(getEnabledRates, rz::web::RatesParameters)
    CVN_RECORD(getAdHocSubscription, rz::web::GetAdHocSubscriptionParameters)
    CVN_RECORD(getAdHocReferences, rz::web::GetAdHocRefParameters)
    CVN_RECORD(generateAdHocReferences, rz::web::GenerateAdHocRefParameters)
    CVN_RECORD(sendValidationEmail, rz::web::ValidationEmailParameters)
    CVN_RECORD(uploadFile, rz::web::FileResourceUploadParameters)
    CVN_RECORD(filesList, rz::web::FileResourceListParameters)
    CVN_RECORD(deleteFile, rz::web::FileResourceDeleteParameters)
    CVN_RECORD(getFile, rz::web::FileResourceGetParameters)
    CVN_RECORD(updateFile, rz::web::FileResourceUpdateParameters)
    CVN_RECORD(createPoll, rz::web::PollParameters)
#undef CVN_RECORD
    bool getCountryCode(rz::web::HandlerSet h) override { return record("getCountryCode", 0, std::move(h)); }

private:
    template <class P>
    bool record(const char* name, const P& params, rz::web::HandlerSet handlers) {
        // accept and refuse are read without the lock, so a test should change them while no other
        // thread is making calls.
        if (!accept) return false;
        for (const auto& refused : refuse)
            if (refused == name) return false;
        Call call{name, {}, {}, std::move(handlers)};
        // Parameter records without a token base are recorded with empty tokens; the 0 that
        // getCountryCode passes takes this path too.
        if constexpr (std::is_base_of_v<rz::web::AccessTokenCache, P>) {
            // The token pair the core would send: the record's own, or the cached one.
            P completed = params;
            // deserialize() works on a copy, because the caller's record is const and must stay as
            // it was passed.
            static_cast<rz::web::AccessTokenCache&>(completed).deserialize(getCache());
            call.accessToken = completed.access_token;
            call.refreshToken = completed.refresh_token;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back(std::move(call));
        return true;
    }

    // Mutable so that the const snapshot in calls() can lock it.
    mutable std::mutex m_lock;
    std::vector<Call> m_calls;  // Guarded by m_lock.
};

}  // namespace cvn::testing
