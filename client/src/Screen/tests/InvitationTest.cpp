/*
 * Drives an Invitation through its copy states with a test account and a clipboard that only
 * writes to the fixture's log. A copy with no text at hand asks the account to load it and waits;
 * invitationChanged() then completes or fails that copy, and a timed reset takes the state back to
 * None. events() and calls() empty what they report, so a check covers just what happened since
 * the one before, and the bare calls to them throw earlier results away.
 */
#include "Screen/Boxes/Invitation.h"

#include "HomeFixture.h"

#include "WebAPI/Data/WebData.h"

namespace Screen {
namespace {

class InvitationTest : public testing::HomeFixture {
protected:
    InvitationTest() {
        // Signed in from the start, because an arrival while signed out is ignored and no text
        // would be taken over.
        account->loggedIn = true;
        invitation = std::make_unique<Invitation>([this] { return account; },
                                                  [this](const std::string& text) { log.record("clipboard " + text); });
    }
    ~InvitationTest() override { invitation.reset(); }

    void withTemplate(const std::string& text) {
        account->invitation = std::make_shared<web::ConferenceInvite>();
        account->invitation->email_template = text;
        account->invitation->email_template_html = "<p>" + text + "</p>";
    }
    Invitation::CopyState copyState() const { return invitation->getState().copyState; }

    std::unique_ptr<Invitation> invitation;
};

TEST_F(InvitationTest, CopyWithTemplateAtHandShowsCopiedForTwoSeconds) {
    withTemplate("Join me");
    account->invitationChanged(0);
    ASSERT_EQ(events("invitation-change"), 1);
    calls();

    invitation->copy("home");
    EXPECT_EQ(copyState(), Invitation::Copied);
    EXPECT_EQ(invitation->getState().from, "home");
    EXPECT_EQ(calls(), std::vector<std::string>{"clipboard Join me"});
    EXPECT_EQ(events("invitation-change"), 1);

    advanceMs(1900);
    EXPECT_EQ(copyState(), Invitation::Copied);
    // A second copy restarts the two seconds.
    invitation->copy("home");
    // This is 3800 ms after the first copy but 1900 ms after the second. A first timer left
    // running would have reset the state at 2000 ms.
    advanceMs(1900);
    EXPECT_EQ(copyState(), Invitation::Copied);
    EXPECT_EQ(events("invitation-change"), 1);
    // 1900 + 100 + 120 makes 2120 ms since the second copy, just past the two seconds.
    advanceMs(100 + 120);
    EXPECT_EQ(copyState(), Invitation::None);
    EXPECT_EQ(invitation->getState().from, "");
    EXPECT_EQ(events("invitation-change"), 1);
    EXPECT_EQ(invitation->getState().text, "Join me");
}

TEST_F(InvitationTest, CopyWhileLoading) {
    invitation->copy("profile");
    EXPECT_EQ(copyState(), Invitation::Copying);
    EXPECT_EQ(calls(), std::vector<std::string>{"account.loadInvitation"});
    EXPECT_EQ(events("invitation-change"), 1);

    // The same page again: nothing happens.
    invitation->copy("profile");
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(events("invitation-change"), 0);

    // Another page takes the copy over.
    invitation->copy("home");
    EXPECT_EQ(invitation->getState().from, "home");
    EXPECT_EQ(calls(), std::vector<std::string>{"account.loadInvitation"});

    // The record is stored before the signal, since the signal passes only a number and the text
    // has to be fetched from the account.
    withTemplate("Hello");
    account->invitationChanged(0);
    EXPECT_EQ(copyState(), Invitation::Copied);
    EXPECT_EQ(calls(), std::vector<std::string>{"clipboard Hello"});
    EXPECT_EQ(invitation->getState().html, "<p>Hello</p>");
}

TEST_F(InvitationTest, ArrivalWithoutTextFailsForFiveSeconds) {
    struct Case {
        const char* what;
        bool record;
    };
    for (const Case c : {Case{"empty template", true}, Case{"no record", false}}) {
        SCOPED_TRACE(c.what);
        invitation->copy(c.what);
        if (c.record)
            withTemplate("");
        else
            account->invitation.reset();
        account->invitationChanged(c.record ? 0 : 500);
        EXPECT_EQ(copyState(), Invitation::CopyFailed);
        advanceMs(4900);
        EXPECT_EQ(copyState(), Invitation::CopyFailed);
        advanceMs(100 + 120);
        EXPECT_EQ(copyState(), Invitation::None);
        calls();
    }
}

TEST_F(InvitationTest, AccountChangesAndSignedOutArrivals) {
    withTemplate("T");
    account->invitationChanged(0);
    invitation->copy("home");
    events("invitation-change");

    account->stateChanged();
    EXPECT_EQ(copyState(), Invitation::None);
    EXPECT_EQ(invitation->getState().text, "");
    EXPECT_EQ(invitation->getState().from, "");
    EXPECT_EQ(events("invitation-change"), 1);

    // A pending reset still fires later and only repeats the reset.
    advanceMs(2200);
    EXPECT_EQ(events("invitation-change"), 1);

    // The account still holds the text T, so the empty text and the missing event below come from
    // being signed out.
    account->loggedIn = false;
    account->invitationChanged(0);
    EXPECT_EQ(invitation->getState().text, "");
    EXPECT_EQ(events("invitation-change"), 0);
}

TEST_F(InvitationTest, DestroyedWithAResetPending) {
    withTemplate("T");
    account->invitationChanged(0);
    invitation->copy("home");
    // The copy has left its two-second reset pending. The 2500 ms below run past that moment, and
    // no task may remain.
    invitation.reset();
    // The reset job must not reach the destroyed object.
    advanceMs(2500);
    EXPECT_EQ(async::active_tasks(), 0u);
}

}  // namespace
}  // namespace Screen
