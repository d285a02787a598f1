/*
 * Runs the preferences controller on in-memory stores to pin down what start(), save() and stop()
 * do with the document and the secrets. A test sets up a Stores, takes a controller from it,
 * starts it, changes the record through prefs(), and then looks at what reached the document, the
 * secret store or the set-aside list. A second controller from the same Stores plays a restart,
 * because the stores are all that the two share. The fail switches make one kind of write fail
 * while the others still work.
 */
#include "Preferences/PreferencesController.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_secrets/MemorySecretStore.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <vector>

namespace Controllers {
namespace {

// The user's defaults and secure store as the controller sees them, in memory.
struct Stores {
    // No value means that nothing was ever saved. The controller gets that as empty text, the same
    // as a stored empty document.
    std::optional<std::string> document;
    bool failSave = false;
    bool failKeepAside = false;
    std::vector<std::string> keptAside;
    cvn::secrets::MemorySecretStore secrets;

    // The callbacks hold this and the environment holds a plain pointer to secrets, so the Stores
    // must outlive the controllers it hands out.
    std::shared_ptr<PreferencesController> controller() {
        PreferencesController::Environment env;
        env.loadPreferences = [this] { return document.value_or(""); };
        env.savePreferences = [this](const std::string& text) {
            // A refused save leaves the earlier document as it was, so a test can compare it
            // afterwards.
            if (failSave) return false;
            document = text;
            return true;
        };
        env.keepUnreadable = [this](const std::string& text) -> std::filesystem::path {
            // An empty path tells the controller that the text was not kept.
            if (failKeepAside) return {};
            keptAside.push_back(text);
            // Numbered after the push, so the first text kept gets "-1".
            return "/cfg/preferences.unreadable-" + std::to_string(keptAside.size()) + ".json";
        };
        env.secrets = &secrets;
        return std::make_shared<PreferencesController>(env);
    }
};

TEST(PreferencesControllerTest, FirstRunMakesAnInstallationIdThatIsKept) {
    Stores stores;
    auto first = stores.controller();
    first->start();
    const std::string guid = first->prefs().personal_number.guid;
    // The form of a random (version 4) UUID in lower case: the third group starts with 4 and the
    // fourth with 8, 9, a or b.
    EXPECT_TRUE(
        std::regex_match(guid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << guid;
    // Only the new id is copied into a default record, so equality shows that a first run changes
    // nothing else.
    Application::Preferences expected;
    expected.personal_number.guid = guid;
    EXPECT_EQ(first->prefs(), expected);
    // No save() is called in this test: stopping has to write the new id by itself.
    first->stop();
    ASSERT_TRUE(stores.document);
    EXPECT_NE(stores.document->find(guid), std::string::npos);

    // An id that is no UUID still counts as an id. Several runs are made because a replacement
    // written by one stop() would only show at the next start.
    stores.document = R"({"personal_number":{"guid":"not a uuid"}})";
    for (int run = 0; run < 3; ++run) {
        auto next = stores.controller();
        next->start();
        EXPECT_EQ(next->prefs().personal_number.guid, "not a uuid");
        next->stop();
    }
}

TEST(PreferencesControllerTest, SecretsLiveInTheStoreAndComeBack) {
    Stores stores;
    {
        auto c = stores.controller();
        c->start();
        c->prefs().identity.access_token = "AT";
        c->prefs().connection.proxy_pass = "PP";
        EXPECT_TRUE(c->save());
    }
    // The search is case sensitive, so a lower-case key such as access_token cannot match "AT".
    EXPECT_EQ(stores.document->find("AT"), std::string::npos);
    EXPECT_EQ(stores.document->find("PP"), std::string::npos);
    EXPECT_EQ(stores.secrets.items.at("identity.access_token"), "AT");
    EXPECT_EQ(stores.secrets.items.at("connection.proxy_pass"), "PP");

    auto c = stores.controller();
    c->start();
    EXPECT_EQ(c->prefs().identity.access_token, "AT");
    EXPECT_EQ(c->prefs().connection.proxy_pass, "PP");
    // Emptied in this run (a sign-out): the item goes.
    c->prefs().identity.access_token.clear();
    EXPECT_TRUE(c->save());
    EXPECT_EQ(stores.secrets.items.count("identity.access_token"), 0u);
    // The save deletes only the secret that was emptied; the one left alone stays.
    EXPECT_EQ(stores.secrets.items.count("connection.proxy_pass"), 1u);
}

TEST(PreferencesControllerTest, AnOlderDocumentsSecretsMoveToTheStore) {
    Stores stores;
    // The store already holds another password, so the test also shows which side wins: the
    // document's "pw" replaces "stale".
    stores.secrets.items["presence.password"] = "stale";
    stores.document = R"({"identity":{"refresh_token":"RT"},"presence":{"password":"pw"}})";
    auto c = stores.controller();
    c->start();
    EXPECT_EQ(c->prefs().identity.refresh_token, "RT");
    EXPECT_EQ(c->prefs().presence.password, "pw");
    c->stop();
    EXPECT_EQ(stores.document->find("RT"), std::string::npos);
    // Looks for the quoted key, so a password key left behind with an empty value would fail too.
    EXPECT_EQ(stores.document->find("\"password\""), std::string::npos);
    EXPECT_EQ(stores.secrets.items.at("identity.refresh_token"), "RT");
    EXPECT_EQ(stores.secrets.items.at("presence.password"), "pw");
}

TEST(PreferencesControllerTest, UnreadableDocumentIsKeptAsideAndNoSecretIsDeleted) {
    struct Case {
        const char* stored;
        bool keptAside;
    };
    // A value of a wrong type, a text cut short, and an empty text. The last has nothing worth
    // keeping, so no copy is expected.
    const Case cases[] = {
        {R"({"general":{"remember":1},"identity":{}})", true},
        {R"({"general":)", true},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Stores stores;
        stores.document = c.stored;
        stores.secrets.items["identity.access_token"] = "AT";
        cvn::testing::LogCapture log;
        auto controller = stores.controller();
        controller->start();
        // Only this section is compared: the whole record would differ from the defaults by the
        // token from the store.
        EXPECT_EQ(controller->prefs().general, Application::Preferences::General());
        EXPECT_EQ(controller->prefs().identity.access_token, "AT");
        EXPECT_TRUE(controller->save());
        // The second save must not set the text aside again; the list is expected to hold exactly
        // one entry below.
        EXPECT_TRUE(controller->save());
        EXPECT_EQ(stores.secrets.items.at("identity.access_token"), "AT");
        if (c.keptAside) {
            EXPECT_EQ(stores.keptAside, std::vector<std::string>{c.stored});
            EXPECT_TRUE(log.contains(Log::WRN, "/cfg/preferences.unreadable-1.json"));
        } else {
            EXPECT_TRUE(stores.keptAside.empty());
        }
    }
}

TEST(PreferencesControllerTest, FailedWritesAreReported) {
    struct Case {
        bool failSave;
        bool failSecrets;
        bool failKeepAside;
        const char* stored;
        bool documentReplaced;
    };
    // A failed document write leaves the old text. A failed secret write still lets the document
    // be replaced. When the unreadable text cannot be set aside, the document must not be
    // overwritten, since it is the only copy.
    const Case cases[] = {
        {true, false, false, "{}", false},
        {false, true, false, "{}", true},
        {false, false, true, "not json", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.failSave << c.failSecrets << c.failKeepAside);
        Stores stores;
        stores.document = c.stored;
        auto controller = stores.controller();
        controller->start();
        controller->prefs().presence.password = "pw";
        // The switches go on after start(), so the third row needs the text to be set aside during
        // save(). A document written by start() would show up in the first row as replaced.
        stores.failSave = c.failSave;
        stores.secrets.failWrites = c.failSecrets;
        stores.failKeepAside = c.failKeepAside;
        cvn::testing::LogCapture log;
        EXPECT_FALSE(controller->save());
        EXPECT_TRUE(log.contains(Log::WRN, "Failed to save preferences !"));
        EXPECT_EQ(*stores.document != c.stored, c.documentReplaced);
        // Searches for the password with the closing quote that JSON text would put after it, to
        // catch a logged document or value.
        for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("pw\""), std::string::npos) << line.text;
    }
}

TEST(PreferencesControllerTest, RecordSaveWritesTheLiveRecord) {
    Stores stores;
    auto controller = stores.controller();
    // Must come before Application::prefs(), which throws while no controller is registered. The
    // slot is a weak pointer, so the local shared pointer is what keeps the controller alive.
    setPreferencesController(controller);
    controller->start();
    Application::prefs().general.name = "Live";
    Application::Preferences other;
    other.general.name = "Other";
    // save() on any record writes the registered controller's record, so "Other" never reaches the
    // document.
    other.save();
    EXPECT_NE(stores.document->find("\"Live\""), std::string::npos);
    EXPECT_EQ(stores.document->find("\"Other\""), std::string::npos);
    EXPECT_EQ(controller->getGeneralName(), "Live");
    // The slot belongs to the whole process; clearing it keeps this registration out of later
    // tests.
    setPreferencesController(nullptr);
}

}  // namespace
}  // namespace Controllers
