/*
 * Runs one set of SecretStore cases against the memory, file and keyring backends, so that callers
 * can expect the same behaviour from each. The fixture opens the backend under test over a fresh
 * temporary folder before a case and scans the captured log after it. A further backend joins the
 * cases through an entry in kBackends.
 */
#include "cvn_platform_secrets/MemorySecretStore.h"
#include "cvn_platform_secrets/SecretStore.h"
#include "cvn_platform_secrets/SystemSecretStore.h"

#include "cvn_testing/LogCapture.h"

#include "PrivateKeyring.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace cvn::secrets {
namespace {

class SecretsFolder {
public:
    SecretsFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "cvn-secret-store-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~SecretsFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

// A store over a folder of its own; service names differ per case, so that the one keyring of the process holds
// each case's items apart.
struct Backend {
    const char* name;
    std::unique_ptr<SecretStore> (*open)(const std::string& service, const std::filesystem::path& folder);
};

// The lambdas capture nothing, so they convert to the plain function pointer. The return type is
// spelled out where the body would otherwise not deduce unique_ptr<SecretStore>.
const Backend kBackends[] = {
    {"Memory",
     [](const std::string&, const std::filesystem::path&) -> std::unique_ptr<SecretStore> {
         return std::make_unique<MemorySecretStore>();
     }},
    {"File",
     [](const std::string& service, const std::filesystem::path& folder) {
         return openSystemSecretStore(service, folder / "Corvana" / "secrets.json", false);
     }},
    {"SecretService",
     [](const std::string& service, const std::filesystem::path& folder) -> std::unique_ptr<SecretStore> {
         // Null makes the assertion in SetUp fail the case; opening the store anyway could fall
         // back to the file and pass without testing the keyring.
         if (!PrivateKeyring::shared().ok()) return nullptr;
         return openSystemSecretStore(service, folder / "Corvana" / "secrets.json", true);
     }},
};

class SecretStoreConformanceTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        // The test name carries the parameter, so the service name ends in, for instance,
        // "AMissingSecretReadsAsNothing/SecretService".
        const std::string service = std::string("Corvana-") +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->test_case_name() + "-" +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name();
        store = GetParam().open(service, folder.path);
        ASSERT_NE(store, nullptr) << "the private keyring did not start";
    }
    // The check sees only secrets that contain "sekrit", so a text stored by a case has to include
    // it.
    void TearDown() override {
        // No secret reaches a log line, whichever backend wrote it.
        for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("sekrit"), std::string::npos) << line.text;
    }

    cvn::testing::LogCapture log;
    // Declared before store, so the store is destroyed before its folder is removed.
    SecretsFolder folder;
    std::unique_ptr<SecretStore> store;
};

TEST_P(SecretStoreConformanceTest, AMissingSecretReadsAsNothing) {
    EXPECT_FALSE(store->get("identity.access_token"));
    EXPECT_FALSE(store->get(""));
    EXPECT_TRUE(store->remove("never.stored"));
    EXPECT_FALSE(store->get("never.stored"));
}

TEST_P(SecretStoreConformanceTest, SecretsComeBackAsStoredAndAreOverwritten) {
    // Quotes and backslashes must survive the file's JSON escaping, and multi-byte UTF-8 must come
    // back byte for byte. The last text is shorter than the one before it, so leftovers of an
    // overwritten value would show.
    const std::string texts[] = {"sekrit-1", "sekrit \"quoted\" \\ back", "sekrit-\xc3\xa9\xe2\x82\xac", "sekrit-2"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(store->set("identity.refresh_token", text));
        EXPECT_EQ(store->get("identity.refresh_token"), text);
    }
}

TEST_P(SecretStoreConformanceTest, AccountsAreKeptApartAndRemovedOneByOne) {
    ASSERT_TRUE(store->set("identity.access_token", "sekrit-access"));
    ASSERT_TRUE(store->set("identity.refresh_token", "sekrit-refresh"));
    ASSERT_TRUE(store->set("presence.password", "sekrit-presence"));
    EXPECT_TRUE(store->remove("identity.refresh_token"));
    EXPECT_FALSE(store->get("identity.refresh_token"));
    EXPECT_EQ(store->get("identity.access_token"), "sekrit-access");
    EXPECT_EQ(store->get("presence.password"), "sekrit-presence");
    // Removed twice: still done.
    EXPECT_TRUE(store->remove("identity.refresh_token"));
    ASSERT_TRUE(store->set("identity.refresh_token", "sekrit-again"));
    EXPECT_EQ(store->get("identity.refresh_token"), "sekrit-again");
}

// The backend name becomes the suffix of the test name, so it must be unique and free of spaces
// and punctuation, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Backends, SecretStoreConformanceTest, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cvn::secrets
