/*
 * Feeds in-call messages to a meeting client that has no call, and checks that the attendee store
 * stays consistent. The client, its io_context and its delegates live in one static Reader, while
 * the meeting objects are made and destroyed around each round. readAfterJoin does a whole round
 * with a fixed opening; begin, read and end split it so that read can be repeated on the same
 * meeting objects. Each begin must be paired with an end, and read is valid only between them.
 */
#include "cvn_meetingclient_testing/InCallMessageReader.h"

#include "MeetingClient.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/RTNotificationsController.h"
#include "cvn_meetingclient_testing/RecordingDelegates.h"

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <cstdlib>

namespace cvn::testing {

namespace {

// The conference's start and two attendees, one with a presenting video.
constexpr char kJoined[] =
    "NOTIFY-VERSION 4.0.190\r\n"
    "NOTIFY-CONFERENCE 8005550100 31337 False False False 1700000000\r\n"
    "NOTIFY-JOIN 7 audio,video:p Private 7 Speaker Relaxed Relaxed None False False False False True 1700000000 "
    "800 555 \"Ann\" - - 1007 False 0\r\n"
    "NOTIFY-JOIN 9 audio Private 9 Moderator Strict None None True False False False False 1700000000 800 556 Bob "
    "- - 1009 False 2\r\n"
    "NOTIFY-JOIN 11 audio Other 7 Speaker None None None False False False False False 1700000000 800 557 \"Ann\" "
    "- - 1011 False 0\r\n";

// Every bundle's legs carry the key it is listed under; a participant's callbacks name stored or gone legs only.
void checkBundles(const rz::AttendeesManager& store) {
    // The snapshot and the count in readAfterJoin use the same argument, so the check and the
    // result cover the same selection of attendees.
    for (const rz::MeetingAttendee& leg : store.getAttendeesSnapshot(-2)) {
        const auto bundle = store.getBundledAttendee(leg.getId());
        // A leg without a bundle has nothing to compare.
        if (!bundle) continue;
        if (!bundle->isBundledWith(leg.getId())) std::abort();
        for (const auto& member : bundle->getAttendees())
            if (member->getAudioKey() != leg.getAudioKey()) std::abort();
    }
}

// One client per process: its VoIP client is made once and kept.
struct Reader {
    // The body runs after the member initializers, so the client declared last already exists
    // here.
    Reader() {
        client->setAttendeeNotificationsDelegate(delegates.getAttendeeDelegate());
        client->setBundledAttendeeNotificationsDelegate(delegates.getBundledAttendeeDelegate());
    }
    // Declared before the client, which keeps its address, and so destroyed after it.
    boost::asio::io_context io;
    RecordingDelegates delegates;
    boost::shared_ptr<rz::MeetingClient> client = boost::make_shared<rz::MeetingClient>(&io);
};

Reader& reader() {
    // Built at the first use, not at program start, and shared by all InCallMessageReader objects,
    // which hold no state themselves.
    static Reader instance;
    return instance;
}

}  // namespace

InCallMessageReader::InCallMessageReader() = default;
InCallMessageReader::~InCallMessageReader() = default;

size_t InCallMessageReader::readAfterJoin(const std::string& message) {
    Reader& r = reader();
    r.client->createMeetingObjects();
    const auto rt = r.client->getRTNotificationsController();
    const auto store = r.client->getAttendeesManager();
    rt->onRTMessageReceived(kJoined);
    // Stops at once if the opening was not understood; otherwise the message would be read against
    // an empty store and the run would test little.
    if (!store->getAbstractAttendee(rz::types::SessionId(9))) std::abort();
    // As a call delivers it: the raw-message controller first, then the protocol.
    r.client->onTransportMessage(message);
    checkBundles(*store);
    // Taken before the cleanup below, which ends the meeting objects the count comes from.
    const size_t count = size_t(store->getAttendeesCount(-2));
    // The Reader outlives the round, so recorded calls would pile up over many messages.
    r.delegates.clear();
    rt->cleanup();
    r.client->destroyMeetingObjects();
    // Work the message posted ends with it.
    r.io.restart();
    // poll runs the handlers that are ready and returns without waiting, so leftovers do not reach
    // the next round's objects.
    r.io.poll();
    return count;
}

void InCallMessageReader::begin(const std::string& opening) {
    Reader& r = reader();
    r.client->createMeetingObjects();
    r.client->getRTNotificationsController()->onRTMessageReceived(opening);
}

// Skips the bundle check and the io_context, so the time measured is mostly that of the message
// itself; posted work waits until end().
size_t InCallMessageReader::read(const std::string& message) {
    Reader& r = reader();
    r.client->onTransportMessage(message);
    r.delegates.clear();
    return size_t(r.client->getAttendeesManager()->getAttendeesCount(-2));
}

void InCallMessageReader::end() {
    Reader& r = reader();
    r.client->getRTNotificationsController()->cleanup();
    r.client->destroyMeetingObjects();
    r.io.restart();
    r.io.poll();
}

}  // namespace cvn::testing
