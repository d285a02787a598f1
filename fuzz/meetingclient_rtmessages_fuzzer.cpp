// Runs arbitrary received in-call messages through the two readers a meeting client's transport entry hands every
// message to (the raw pass-through, then the protocol controller), with commands pending, then releases what is
// left as the end of a call does; also reads and masks the text as the log lines do. A meeting client whose store
// already holds three attendees (two of them one participant) reads the same message through its conference
// handler.
#include "cvn_common/Log/InCallMask.h"
#include "cvn_meetingclient/rz/BroadcastHandlers.h"
#include "cvn_meetingclient/rz/CallLink.h"
#include "cvn_meetingclient/rz/ConferenceDescriptor.h"
#include "cvn_meetingclient/rz/ConferenceTimersController.h"
#include "cvn_meetingclient/rz/RTNotificationsController.h"
#include "cvn_meetingclient/rz/RTParser.h"
#include "cvn_meetingclient/rz/RawRTMessageNotificationsDelegate.h"
#include "cvn_meetingclient/rz/RawRTMessagesController.h"
#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"
#include "cvn_meetingclient/rz/TimerAction.h"
#include "cvn_meetingclient_testing/InCallMessageReader.h"

#include <boost/make_shared.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The meeting client's side of the controllers: ids from 1, a transport that takes every line.
struct Link : cvn::incall::CallLink {
    uint32_t nextRtCommandId() override { return ++lastId; }
    void sendRTMessage(const std::string&) override {}
    rz::IRawRTMessageNotificationsDelegate* getRawRTMessageNotificationsDelegate() const override {
        return const_cast<rz::RawRTMessageNotificationsNullDelegate*>(&raw);
    }
    rz::ISessionNotificationsDelegate* getSessionNotificationsDelegate() const override {
        return const_cast<rz::SessionNotificationsNullDelegate*>(&session);
    }
    boost::shared_ptr<rz::RTNotificationsController> getRTNotificationsController() const override { return rt; }

    uint32_t lastId = 0;
    rz::RawRTMessageNotificationsNullDelegate raw;
    rz::SessionNotificationsNullDelegate session;
    boost::shared_ptr<rz::RTNotificationsController> rt;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string message(reinterpret_cast<const char*>(bytes), size);
    Link link;
    link.rt = boost::make_shared<rz::RTNotificationsController>(link, boost::make_shared<rz::ConferenceDescriptor>(),
                                                                nullptr);
    // The player and softphone-recording readers, without a call to hand their values to.
    link.rt->addOwnedHandler(boost::make_shared<rz::RTRecordingBroadcastHandler>(nullptr, nullptr));
    link.rt->addOwnedHandler(boost::make_shared<rz::RTPresentationBroadcastHandler>(nullptr, nullptr));
    link.rt->addOwnedHandler(boost::make_shared<rz::RTSPCRecordingHandler>(nullptr, nullptr));
    auto raw = boost::make_shared<rz::RawRTMessagesController>(link);
    auto timers = boost::make_shared<rz::ConferenceTimersController>(link);
    unsigned answered = 0;
    const auto count = [&answered](uint32_t, rz::types::RTResponseCodes code, const std::string&) {
        if (code > 5 && code != rz::types::RT_RESPONSE_UNKNOWN) std::abort();
        ++answered;
    };
    // Ids 1 to 3 are pending, so responses in the input find callbacks.
    link.rt->sendRTCommand("QA-TALK-NEXT", "", count);
    timers->setTimer(boost::make_shared<rz::DropCallTimerAction>(30, 12));
    link.rt->sendRTCommand("PASSWORD", "pw", count);

    raw->onRawRTMessageReceived(message);
    link.rt->onRTMessageReceived(message);
    link.rt->cleanup();
    if (answered > 2) std::abort();  // each callback runs at most once
    timers->onTimerExecuted(17);

    rz::RTParser parser(message);
    for (int lines = 0; parser.getNextLine(); ++lines) {
        if (lines > int(size)) std::abort();  // every line takes at least one character
        for (const std::string& token : parser.getTokens())
            if (token.find_first_of("\r\n") != std::string::npos) std::abort();
    }
    if (cvn::incall::maskText(message).size() > 2 * message.size() + 3) std::abort();
    link.rt.reset();
    static cvn::testing::InCallMessageReader reader;
    // Three attendees joined first; a message may drop them, not add more than one per line.
    if (reader.readAfterJoin(message) > 3 + size) std::abort();
    return 0;
}
