/*
 * Drives OM::Account through the script toolkit's property and method calls, as a page would, and
 * checks what comes back. The object is given no account of its own: a test installs a
 * ProfileAccount with Application::setAccount, and the same object then answers from it. That
 * account belongs to the whole process, so the fixture resets the application after each test.
 */
#include "OM/Screen/Account.h"

#include "Composition/Composition.h"
#include "cvn_testing/app/ProfileAccount.h"

#include "cvn_platform_uikit/Backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using cvn::uikit::Kit;
using sciter::value;

class AccountObjectTest : public ::testing::Test {
protected:
    AccountObjectTest() : object(new OM::Account()) {}
    // Without the reset an account installed by one test would still be there for the next, and
    // the "no account at all" step needs none.
    ~AccountObjectTest() override { Application::resetForTesting(); }

    sciter::om::hasset<OM::Account> object;
};

TEST_F(AccountObjectTest, FlagsFollowTheAccountOfTheMomentAndContactsAreAlwaysVisible) {
    EXPECT_EQ(Kit::getProperty(object.ptr(), "presenceEnabled"), value(false));  // no account at all
    EXPECT_EQ(Kit::getProperty(object.ptr(), "contactsVisible"), value(true));

    auto account = std::make_shared<cvn::testing::ProfileAccount>();
    Application::setAccount(account);
    // A fresh account still answers false, so the true below comes from the flag changed after
    // installation; a value cached by setAccount would fail.
    EXPECT_EQ(Kit::getProperty(object.ptr(), "presenceEnabled"), value(false));
    account->presence = true;
    EXPECT_EQ(Kit::getProperty(object.ptr(), "presenceEnabled"), value(true));
    EXPECT_EQ(Kit::getProperty(object.ptr(), "contactsVisible"), value(true));
}

// What the pages see of the object: one method and two read-only properties.
TEST_F(AccountObjectTest, PassportNamesItsMethodAndProperties) {
    auto account = std::make_shared<cvn::testing::ProfileAccount>();
    // Both properties must start out true, so that a write of false that got through would show in
    // the second read.
    account->presence = true;
    Application::setAccount(account);
    for (const char* property : {"presenceEnabled", "contactsVisible"}) {
        SCOPED_TRACE(property);
        EXPECT_EQ(Kit::getProperty(object.ptr(), property), value(true));
        EXPECT_FALSE(Kit::setProperty(object.ptr(), property, value(false)));
        EXPECT_EQ(Kit::getProperty(object.ptr(), property), value(true));
    }
}

TEST_F(AccountObjectTest, UploadReadsPathAndTypeLenientlyAndReturnsAtOnce) {
    auto account = std::make_shared<cvn::testing::ProfileAccount>();
    Application::setAccount(account);
    value full = value::make_map();
    full.set_item("path", value("/tmp/a b.png"));
    full.set_item("type", value("avatar"));
    value wrongTypes = value::make_map();
    wrongTypes.set_item("path", value(7));
    struct Case {
        const char* name;
        value request;
        // The one entry expected in the account's list: path, a bar, type.
        std::string upload;
    };
    for (const Case& c : {Case{"full", full, "/tmp/a b.png|avatar"}, Case{"empty map", value::make_map(), "|"},
                          Case{"not a map", value(3), "|"}, Case{"number path", wrongTypes, "7|"}}) {
        SCOPED_TRACE(c.name);
        account->uploads.clear();
        EXPECT_TRUE(Kit::callMethod(object.ptr(), "uploadFile", {c.request}).is_undefined());
        EXPECT_EQ(account->uploads, std::vector<std::string>{c.upload});
    }

    // Without an account nothing starts and nothing fails.
    Application::setAccount(nullptr);
    EXPECT_TRUE(Kit::callMethod(object.ptr(), "uploadFile", {full}).is_undefined());
}

}  // namespace
