/*
 * A probe at construction decides once whether later calls go to libsecret at all. Each change to
 * the fallback file is a locked read, edit and atomic replace. Keyring writes and removals run
 * through that file code too, because a stale copy there would surface again on the next lookup
 * that finds nothing in the keyring.
 */
#include "cvn_platform_secrets/SystemSecretStore.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_appkit/AtomicFile.h"
#include "cvn_platform_appkit/DefaultsFile.h"

#include "cvn_platform_cholders/Glib.h"

#include <libsecret/secret.h>

namespace cvn::secrets {

namespace {

using ErrorPtr = cholders::GErrorPtr;

// The owner-only fallback file: one JSON object from account name to secret.
class SecretFile {
public:
    explicit SecretFile(std::filesystem::path path) : m_path(std::move(path)) {}

    const std::filesystem::path& path() const { return m_path; }

    std::optional<std::string> get(const std::string& account) const {
        appkit::DefaultsValues values = read();
        auto it = values.find(account);
        // A value that is not a string counts as absent; std::get would throw on it.
        if (it == values.end() || !std::holds_alternative<std::string>(it->second)) return std::nullopt;
        return std::get<std::string>(it->second);
    }

    // An empty optional removes the account, so storing and removing share one path under one
    // lock.
    bool set(const std::string& account, const std::optional<std::string>& secret) {
        if (!appkit::ensurePrivateFolder(m_path.parent_path())) return false;
        appkit::FileLock lock(m_path);
        if (!lock.locked()) return false;
        // Read only once the lock is held: two writers that both start from {a} and add b and c
        // would otherwise end with {a, c}, the later write losing b.
        appkit::DefaultsValues values = read();
        if (secret) {
            values[account] = *secret;
        } else {
            // Nothing to remove means nothing to write, so removing an absent account succeeds
            // without creating or replacing the file.
            if (values.erase(account) == 0) return true;
        }
        return appkit::writeFileAtomically(m_path, appkit::writeDefaultsFile(values));
    }

private:
    appkit::DefaultsValues read() const {
        const auto text = appkit::readWholeFile(m_path);
        if (!text) return {};
        auto values = appkit::parseDefaultsFile(*text);
        return values ? std::move(*values) : appkit::DefaultsValues{};
    }

    std::filesystem::path m_path;
};

class SystemSecretStore final : public SecretStore {
public:
    SystemSecretStore(std::string service, std::filesystem::path file, bool useSecretService)
        : m_service(std::move(service)), m_file(std::move(file)) {
        // DONT_MATCH_NAME makes lookups compare the two attributes only, not the schema name. The
        // null ends the attribute list.
        m_schema.reset(secret_schema_new((m_service + ".Secret").c_str(), SECRET_SCHEMA_DONT_MATCH_NAME, "service",
                                         SECRET_SCHEMA_ATTRIBUTE_STRING, "account", SECRET_SCHEMA_ATTRIBUTE_STRING,
                                         nullptr));
        // The probe passes m_schema to libsecret, so it has to come after the reset. With
        // useSecretService false the short circuit skips the lookup altogether.
        m_serviceAnswers = useSecretService && probe();
        if (!m_serviceAnswers)
            LOGF(Log::WRN,
                 "[secrets] no Secret Service answers on the session bus; secrets kept in the owner-only file %s",
                 m_file.path().c_str());
    }

    std::optional<std::string> get(const std::string& account) override {
        if (m_serviceAnswers) {
            GError* raw = nullptr;
            gchar* secret = secret_password_lookup_sync(m_schema.get(), nullptr, &raw, "service", m_service.c_str(),
                                                        "account", account.c_str(), nullptr);
            ErrorPtr error(raw);
            if (secret != nullptr) {
                std::string value(secret);
                // value holds a copy, so libsecret's own buffer can be freed here.
                secret_password_free(secret);
                return value;
            }
            if (error)
                LOGF(Log::WRN, "[secrets] lookup failed account=%s error=\"%s\"", account.c_str(), error->message);
        }
        // Reached both when the keyring has no such item and when the lookup failed.
        return m_file.get(account);
    }

    bool set(const std::string& account, const std::string& secret) override {
        if (!m_serviceAnswers) return m_file.set(account, secret);
        GError* raw = nullptr;
        const std::string label = m_service + " " + account;
        const gboolean stored = secret_password_store_sync(m_schema.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                           secret.c_str(), nullptr, &raw, "service", m_service.c_str(),
                                                           "account", account.c_str(), nullptr);
        ErrorPtr error(raw);
        if (!stored) {
            // A keyring that answers but cannot keep it (no default collection, as a keyring started without a
            // login has none): the owner-only file keeps it, which get reads after the keyring.
            LOGF(Log::WRN, "[secrets] store failed account=%s error=\"%s\"; kept in the owner-only file",
                 account.c_str(), error ? error->message : "unknown");
            return m_file.set(account, secret);
        }
        // False here can mean that the keyring has the secret but the file's copy could not be
        // dropped.
        return m_file.set(account, std::nullopt);  // the keyring holds it now
    }

    bool remove(const std::string& account) override {
        bool ok = true;
        if (m_serviceAnswers) {
            GError* raw = nullptr;
            // Success is judged by the error, not by the result: the call also returns false when
            // no item matched, and removing a missing account counts as done.
            secret_password_clear_sync(m_schema.get(), nullptr, &raw, "service", m_service.c_str(), "account",
                                       account.c_str(), nullptr);
            ErrorPtr error(raw);
            if (error) ok = false;
        }
        // The file call stands first so that && cannot skip it: after a keyring failure the file's
        // copy is still dropped, and the answer is false.
        return m_file.set(account, std::nullopt) && ok;
    }

private:
    // A lookup that finds nothing without an error means the service is there.
    bool probe() {
        GError* raw = nullptr;
        gchar* secret = secret_password_lookup_sync(m_schema.get(), nullptr, &raw, "service", m_service.c_str(),
                                                    "account", "", nullptr);
        ErrorPtr error(raw);
        if (secret != nullptr) secret_password_free(secret);
        return !error;
    }

    const std::string m_service;
    SecretFile m_file;
    cholders::Unique<SecretSchema, secret_schema_unref> m_schema;
    // Fixed at construction: a keyring that appears later is not picked up by this store.
    bool m_serviceAnswers = false;
};

}  // namespace

std::unique_ptr<SecretStore> openSystemSecretStore(const std::string& service, const std::filesystem::path& file,
                                                   bool useSecretService) {
    return std::make_unique<SystemSecretStore>(service, file, useSecretService);
}

}  // namespace cvn::secrets
