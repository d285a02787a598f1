/*
 * Moves the live record between memory, the document callbacks of the environment and the secure
 * store. Starting loads the record and then fills in a missing identifier; later changes stay in
 * memory until a save or the stop. Loading leaves behind two facts that saving depends on: the
 * text that could not be read, and which secrets hold a value. The state has no lock and relies on
 * main-thread use.
 */
#include "Preferences/PreferencesController.h"

#include "Preferences/Document/PreferencesDocument.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_secrets/SecretStore.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>

#include <memory>
#include <stdexcept>
#include <utility>

namespace Controllers {

PreferencesController::PreferencesController(Environment environment) : m_environment(std::move(environment)) {}

PreferencesController::~PreferencesController() = default;

std::shared_ptr<IPreferencesController> makePreferencesController(IPreferencesController::Environment environment) {
    return std::make_shared<PreferencesController>(std::move(environment));
}

void PreferencesController::start() {
    CVN_DCHECK_MAIN_THREAD();
    load();
    // Must follow the load, which replaces the whole record. A new identifier is not saved here;
    // it reaches the document with the next save.
    ensure_installation_id();
}

void PreferencesController::stop() {
    CVN_DCHECK_MAIN_THREAD();
    save();
}

void PreferencesController::load() {
    CVN_DCHECK_MAIN_THREAD();
    const std::string text = m_environment.loadPreferences ? m_environment.loadPreferences() : std::string();
    Application::DocumentRead read = Application::readDocument(text);
    // Empty text is not remembered, as there is nothing to keep aside.
    m_unreadableText = (read.unreadable && !text.empty()) ? text : std::string();
    const auto& secrets = Application::secretFields();
    for (size_t i = 0; i < secrets.size(); ++i) {
        std::string& field = secrets[i].in(read.prefs);
        // A secret found in the document wins over the stored one, and the next save puts it in
        // the store. If neither has it, the field keeps its default.
        if (!read.secretInDocument[i] && m_environment.secrets) {
            if (auto stored = m_environment.secrets->get(secrets[i].account)) field = std::move(*stored);
        }
        m_secretHeld[i] = !field.empty();
    }
    // Assigned into the same member, so a reference from prefs() stays valid but shows the new
    // contents.
    m_prefs = std::move(read.prefs);
}

void PreferencesController::ensure_installation_id() {
    CVN_DCHECK_MAIN_THREAD();
    std::string& guid = m_prefs.personal_number.guid;
    if (!guid.empty()) return;
    boost::uuids::random_generator generator;
    boost::uuids::uuid id = generator();
    // Sets the version 4 and variant bits of a UUID and leaves the other bits alone: 0x3A in byte
    // 6 becomes 0x4A, and 0xC5 in byte 8 becomes 0x85.
    id.data[6] = static_cast<uint8_t>((id.data[6] & 0x0F) | 0x40);
    id.data[8] = static_cast<uint8_t>((id.data[8] & 0x3F) | 0x80);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // Writes the high half of each byte first. Hyphens after bytes 3, 5, 7 and 9 give groups of 8,
    // 4, 4, 4 and 12 digits.
    for (size_t i = 0; i < 16; ++i) {
        text += digits[id.data[i] >> 4];
        text += digits[id.data[i] & 0x0F];
        if (i == 3 || i == 5 || i == 7 || i == 9) text += '-';
    }
    guid = std::move(text);
}

// One failure does not stop the loop, so the remaining secrets are still tried. A held flag
// changes only after the store confirms, so a failed removal is tried again at the next save.
// Having no store counts as success.
bool PreferencesController::storeSecrets() {
    if (!m_environment.secrets) return true;
    bool ok = true;
    const auto& secrets = Application::secretFields();
    for (size_t i = 0; i < secrets.size(); ++i) {
        const std::string& value = secrets[i].in(m_prefs);
        if (!value.empty()) {
            if (m_environment.secrets->set(secrets[i].account, value)) {
                m_secretHeld[i] = true;
            } else {
                LOGF(Log::WRN, "[prefs] could not store the secret of %s", secrets[i].account);
                ok = false;
            }
        } else if (m_secretHeld[i]) {
            // Emptied in this run (a sign-out): the stored item goes too. A field that never held a value leaves
            // the store alone, so a fallback to defaults deletes nothing.
            if (m_environment.secrets->remove(secrets[i].account)) {
                m_secretHeld[i] = false;
            } else {
                ok = false;
            }
        }
    }
    return ok;
}

bool PreferencesController::save() {
    CVN_DCHECK_MAIN_THREAD();
    bool ok = true;
    // Comes before any write. On the early return neither the store nor the document has been
    // touched, and the text is still remembered, so the next save tries again.
    if (!m_unreadableText.empty()) {
        const std::filesystem::path kept =
            m_environment.keepUnreadable ? m_environment.keepUnreadable(m_unreadableText) : std::filesystem::path();
        if (kept.empty()) {
            // Never replace the only copy of the user's settings.
            LOGF(Log::WRN, "[prefs] unreadable preferences could not be kept aside; stored text left in place");
            LOGF(Log::WRN, "Failed to save preferences !");
            return false;
        }
        LOGF(Log::WRN, "[prefs] unreadable preferences kept as %s", kept.c_str());
        // Forgotten once kept, so later saves do not put aside another copy.
        m_unreadableText.clear();
    }
    // The call stands left of && so that it runs whatever ok holds.
    ok = storeSecrets() && ok;
    const std::string text = Application::toString(m_prefs);
    // Written even when a secret failed, so the other settings are still stored; the result is
    // false all the same.
    if (!m_environment.savePreferences || !m_environment.savePreferences(text)) ok = false;
    if (!ok) LOGF(Log::WRN, "Failed to save preferences !");
    return ok;
}

std::string PreferencesController::getGeneralName() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_prefs.general.name;
}
std::string PreferencesController::getGeneralEmail() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_prefs.general.email;
}
std::string PreferencesController::getGeneralLang() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_prefs.general.lang;
}
void PreferencesController::setGeneralLang(const std::string& code) {
    CVN_DCHECK_MAIN_THREAD();
    m_prefs.general.lang = code;
}

}  // namespace Controllers
