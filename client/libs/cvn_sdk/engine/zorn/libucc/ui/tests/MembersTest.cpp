/*
 * Covers two things: reading an upload announcement from JSON into an UploadInfo, and the state a
 * member keeps about its uploads, its typing and the objects it refers to. The parsing test needs
 * no client; the member tests build their member on the fixture's network client. Deadlines are
 * whole seconds and 0 stands for none. The object counters are static, so the lifetime test
 * compares them with values taken at its start.
 */
#include "cvn_libucc_ui/UCC/UI/AMember.h"

#include "UITesting.h"
#include "cvn_common/JSON/Entry.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_libucc_ui/UCC/UI/AGuest.h"
#include "cvn_libucc_ui/UCC/UI/AGuestInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/UploadInfo.h"
#include "cvn_testing/LogCapture.h"

#include <string>
#include <vector>

namespace cvn::testing {
namespace members_test {

using UCC::UI::AMember;
using UCC::UI::UploadInfo;

// Members missing from the JSON stay at what a fresh UploadInfo and load give them; the deadline
// of 0 expected for texts without a time-out rests on this.
UploadInfo loadUpload(const std::string& json) {
    JSON::Object object;
    object.parse(Utils::EString(json));
    UploadInfo info;
    info.load(object);
    return info;
}

// Cuts milliseconds down to whole seconds: 1999 ms gives 1.
uint32_t nowSec() { return static_cast<uint32_t>(Utils::HRClock::msec64() / 1000); }

class MembersTest : public UIClientFixture {
protected:
    // The local pointers to the info and the user let go on return, so the member's own reference
    // is all that keeps the user alive for the caller.
    RefObj::Ptr<AMember> makeMember(uint64_t uid) {
        RefObj::Ptr<UCC::UI::AUserInfo> info(new UCC::UI::AUserInfo(uid));
        RefObj::Ptr<UCC::UI::AUser> user(new UCC::UI::AUser(info.get(), client->netClient(), 1));
        return RefObj::Ptr<AMember>(new AMember(user.get()));
    }
};

TEST(UploadInfoTest, ReadsAnnouncementsAndKeepsStatusOnUnknownText) {
    // The clock is read on both sides of the load because the second may turn in between. With 100
    // read before and 101 during the load, the deadline is 111, inside the range from 110 to 111.
    const uint32_t before = nowSec();
    UploadInfo pending = loadUpload(
        R"({"type":"upload", "uuid": "u1", "status": "pending", "size": 900, "completed": 300, "timeout":10})");
    EXPECT_EQ(pending.uuid, "u1");
    EXPECT_EQ(pending.size, 900u);
    EXPECT_EQ(pending.completed, 300u);
    EXPECT_EQ(pending.status, UploadInfo::Pending);
    EXPECT_GE(pending.deadline, before + 10);
    EXPECT_LE(pending.deadline, nowSec() + 10);

    struct Case {
        const char* status;
        uint32_t expected;
    } cases[] = {{"completed", UploadInfo::Completed}, {"failed", UploadInfo::Failed}, {"paused", UploadInfo::None}};
    for (const auto& c : cases) {
        // A new capture for each row keeps a line logged by one status from answering for another.
        LogCapture log;
        UploadInfo info = loadUpload(std::string(R"({"uuid":"u1","status":")") + c.status + "\"}");
        EXPECT_EQ(info.status, c.expected) << c.status;
        EXPECT_EQ(info.deadline, 0u) << "no time-out, no deadline";
        // Checks both directions at once: the line must appear for "paused" and must be absent for
        // the two known statuses.
        EXPECT_EQ(log.contains(Log::PNC, "UCC::UI unsuported upload info status [paused]"),
                  c.expected == UploadInfo::None);
    }
}

TEST_F(MembersTest, UploadAnnouncementsFollowTheirUuid) {
    auto member = makeMember(7);
    // Hands back the info as it stands after the call, since updateUploadInfo also fills in its
    // argument; the finishing checks below read size and completed from there.
    auto announce = [&](const char* uuid, uint32_t status, uint64_t size, uint64_t completed, uint32_t deadline) {
        UploadInfo info;
        info.uuid = uuid;
        info.status = status;
        info.size = size;
        info.completed = completed;
        info.deadline = deadline;
        const bool changed = member->updateUploadInfo(info);
        return std::make_pair(changed, info);
    };

    EXPECT_FALSE(announce("a", UploadInfo::Completed, 0, 0, 0).first) << "unknown uuid finishing is ignored";
    EXPECT_TRUE(member->uploads.empty());
    EXPECT_TRUE(announce("a", UploadInfo::Pending, 100, 10, 50).first);
    // Returns false because size and completed are as before, yet the stored deadline still moves
    // from 50 to 60.
    EXPECT_FALSE(announce("a", UploadInfo::Pending, 100, 10, 60).first) << "same figures only move the deadline";
    ASSERT_EQ(member->uploads.size(), 1u);
    EXPECT_EQ(member->uploads[0].deadline, 60u);
    EXPECT_TRUE(announce("a", UploadInfo::Pending, 100, 40, 70).first);
    EXPECT_TRUE(announce("b", UploadInfo::Pending, 200, 20, 70).first);

    // The announcement itself carries zeros; 100 and 40 come from the entry stored under "a",
    // which is then dropped.
    auto failed = announce("a", UploadInfo::Failed, 0, 0, 0);
    EXPECT_TRUE(failed.first);
    EXPECT_EQ(failed.second.size, 100u);
    EXPECT_EQ(failed.second.completed, 40u) << "a failure shows how far it got";
    // Stored as 20 of 200, so the size is taken from the entry and completed is raised to it.
    auto done = announce("b", UploadInfo::Completed, 0, 0, 0);
    EXPECT_TRUE(done.first);
    EXPECT_EQ(done.second.size, 200u);
    EXPECT_EQ(done.second.completed, 200u) << "a completion shows the whole size";
    EXPECT_TRUE(member->uploads.empty());
}

TEST_F(MembersTest, RemovingAnUploadMovesTheLastIntoItsPlace) {
    auto member = makeMember(7);
    for (const char* uuid : {"first", "second", "third"}) {
        UploadInfo info;
        info.uuid = uuid;
        info.status = UploadInfo::Pending;
        member->uploads.push_back(info);
    }
    // Removal does not keep the order: "third" moves from slot 2 to slot 0 and the list shrinks by
    // one. An index held across a removal may therefore name another upload.
    member->removeUploadInfo(0);
    ASSERT_EQ(member->uploads.size(), 2u);
    EXPECT_EQ(member->uploads[0].uuid, "third");
    EXPECT_EQ(member->uploads[1].uuid, "second");
    member->removeUploadInfo(5);
    EXPECT_EQ(member->uploads.size(), 2u) << "an index past the end removes nothing";
}

TEST_F(MembersTest, TypingStartsOnceAndEndsAtItsDeadline) {
    auto member = makeMember(7);
    EXPECT_TRUE(member->fixTypingTimout(100)) << "no deadline counts as over";
    EXPECT_TRUE(member->setTypingTimeout(105)) << "just started";
    // False means typing had already begun, but the deadline is still pushed from 105 to 107,
    // which is why 106 is not yet over.
    EXPECT_FALSE(member->setTypingTimeout(107)) << "already typing";
    EXPECT_FALSE(member->fixTypingTimout(106));
    EXPECT_EQ(member->typingDeadline, 107u);
    // The deadline's own second counts as over, and ending resets it to 0 so that the next start
    // reports true again.
    EXPECT_TRUE(member->fixTypingTimout(107));
    EXPECT_EQ(member->typingDeadline, 0u);
}

TEST_F(MembersTest, MembersAndGuestsKeepWhatTheyHoldAlive) {
    const int members = AMember::s_objectsCount;
    const int guests = UCC::UI::AGuest::s_objectsCount;
    {
        auto member = makeMember(7);
        EXPECT_EQ(member->user->uid(), 7u) << "the member holds its user after the caller let go";
        EXPECT_EQ(AMember::s_objectsCount, members + 1);

        UCC::UserChatID chat;
        RefObj::Ptr<UCC::UI::AGuestInfo> first(new UCC::UI::AGuestInfo(chat, 3));
        UCC::GuestInfo wire;
        // Larger than 4294967295, the highest 32-bit value; cut to 32 bits it would read as
        // 205032827.
        wire.identifier = "4500000123";
        wire.name = "Guest";
        first->syncInfo(wire);
        RefObj::Ptr<UCC::UI::AGuest> guest(new UCC::UI::AGuest(first.get()));
        EXPECT_EQ(guest->numericId, 4500000123u) << "read as a 64-bit number";

        RefObj::Ptr<UCC::UI::AGuestInfo> second(new UCC::UI::AGuestInfo(chat, 3));
        wire.identifier = "17";
        second->syncInfo(wire);
        // Swaps the info the guest points to, while numericId stays as read from the first one and
        // does not become 17.
        guest->syncInfo(second.get());
        EXPECT_EQ(guest->info.get(), second.get());
        EXPECT_EQ(guest->numericId, 4500000123u) << "kept from creation";
        EXPECT_EQ(UCC::UI::AGuest::s_objectsCount, guests + 1);
    }
    EXPECT_EQ(AMember::s_objectsCount, members);
    EXPECT_EQ(UCC::UI::AGuest::s_objectsCount, guests);
}

}  // namespace members_test
}  // namespace cvn::testing
