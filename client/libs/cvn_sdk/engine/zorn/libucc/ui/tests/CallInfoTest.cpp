/*
 * Checks how a TCCCallInfo reads an invitation and decides whether a later one belongs to the same
 * call. Each test builds invitations with the helper below, hands one to a call, then looks at the
 * parsed info, the result of sync() or the started and mine flags. The call keeps a reference to
 * the invitation it was given, so changes made to that object afterwards show through the call.
 */
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace CallInfoTest {

using UCC::UI::TCCCallInfo;

// The details string is passed on as it stands, so tests can hand in JSON, broken text or nothing.
// The returned pointer holds the only reference.
RefObj::Ptr<UCC::ConfInvite> invite(uint64_t callId, const std::string& name, const std::string& details,
                                    uint64_t messageId = 0) {
    RefObj::Ptr<UCC::ConfInvite> made(new UCC::ConfInvite);
    made->callId = callId;
    made->name = name;
    made->details = details;
    made->messageId = messageId;
    return made;
}

TEST(CallInfoTest, DetailsAreReadWithTheirFallbacks) {
    struct Case {
        const char* details;
        TCCCallInfo::TCCInfo expected;
    };
    // Expected values are listed as ciid, tccId, onlineId, accessCode, pin, token, confDid,
    // confSbc. An empty access_code counts as missing, so row two gives 333, while row three keeps
    // 555 over 333. Numbers and booleans become text: 7 reads as "7" and true as "true".
    const Case cases[] = {
        {R"({"ciid":"c1","tcc_id":"t","online_id":"room.1","access_code":"111","pin":"22","token":"k",)"
         R"("conf_did":"+15550100","conf_sbc":"sbc.example"})",
         {"c1", "t", "room.1", "111", "22", "k", "+15550100", "sbc.example"}},
        // The conference's own codes stand in for missing ones; the invitation's name for a missing id.
        {R"({"online_id":"room.2","access_code":"","conf_ac":"333","conf_pin":"44"})",
         {"call-name", "", "room.2", "333", "44", "", "", ""}},
        {R"({"access_code":"555","conf_ac":"333","pin":"66","conf_pin":"44"})",
         {"call-name", "", "", "555", "66", "", "", ""}},
        {R"({"online_id":7,"pin":true})", {"call-name", "", "7", "", "true", "", "", ""}},
        {"not json", {"call-name", "", "", "", "", "", "", ""}},
        {"", {"call-name", "", "", "", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.details);
        RefObj::Ptr<TCCCallInfo> call(new TCCCallInfo(invite(9, "call-name", c.details).get()));
        const auto& got = call->info();
        const auto& want = c.expected;
        EXPECT_EQ(got.ciid, want.ciid);
        EXPECT_EQ(got.tccId, want.tccId);
        EXPECT_EQ(got.onlineId, want.onlineId);
        EXPECT_EQ(got.accessCode, want.accessCode);
        EXPECT_EQ(got.pin, want.pin);
        EXPECT_EQ(got.token, want.token);
        EXPECT_EQ(got.confDid, want.confDid);
        EXPECT_EQ(got.confSbc, want.confSbc);
    }
}

TEST(CallInfoTest, AnInvitationOfTheSameCallIsTakenOverAnotherOneIsNot) {
    struct Case {
        const char* what;
        const char* heldDetails;  // empty: the call is not placed yet, so its name identifies it
        uint64_t newId;
        const char* newName;
        bool same;
    };
    const Case cases[] = {
        {"placed, same id", R"({"online_id":"old"})", 100, "other-name", true},
        {"placed, other id", R"({"online_id":"old"})", 101, "call-name", false},
        {"not placed, same name", "", 101, "call-name", true},
        {"not placed, other name", "", 100, "other-name", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto held = invite(100, "call-name", c.heldDetails);
        RefObj::Ptr<TCCCallInfo> call(new TCCCallInfo(held.get()));
        const auto next = invite(c.newId, c.newName, R"({"online_id":"new"})", 5);
        // A refused sync must leave the call as it was: the held invitation, its online id, and
        // still unplaced. Construction alone does not place a call, even with details; an accepted
        // sync does.
        EXPECT_EQ(call->sync(next.get()), c.same);
        EXPECT_EQ(call->invite(), c.same ? next.get() : held.get());
        EXPECT_EQ(call->isPlaced(), c.same);
        EXPECT_EQ(call->info().onlineId, c.same ? "new" : (*c.heldDetails ? "old" : ""));
        // Once placed, the id decides: a later invitation under another name is still this call.
        if (c.same) {
            // The new details carry no ciid, so it falls back to the new name, which shows that
            // the info is parsed again.
            const auto renamed = invite(c.newId, "renamed", "{}");
            EXPECT_TRUE(call->sync(renamed.get()));
            EXPECT_EQ(call->info().ciid, "renamed");
        }
    }
}

TEST(CallInfoTest, StartedAndMineComeFromTheInvitation) {
    const auto held = invite(1, "n", "{}");
    RefObj::Ptr<TCCCallInfo> call(new TCCCallInfo(held.get()));
    EXPECT_FALSE(call->isStarted());
    EXPECT_FALSE(call->isMine());
    // Changed after the call was built, so these checks fail if the call copies the values early.
    held->startValue = 1234;
    held->mine = true;
    EXPECT_TRUE(call->isStarted());
    EXPECT_TRUE(call->isMine());
    // The call holds its own reference to the invitation.
    EXPECT_EQ(held->refCount(), 2);
}

}  // namespace CallInfoTest
