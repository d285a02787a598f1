/*
 * Converts between the preferences record and its JSON text. Reading parses the text, checks the
 * shape of nested records against the adapted members, fills a new record and notes which secrets
 * the text held; a parse or conversion error yields defaults marked unreadable. Writing turns the
 * record into a value tree and blanks the secrets before producing text. Both directions use the
 * same table of secret fields.
 */
#include "Preferences/Document/PreferencesDocument.h"

#include "cvn_common/JSON/Document.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_uikit/ValueFieldSetter.h"
#include "cvn_webservices/rz/web/JsonFieldParser.h"

#include <rapidjson/document.h>

using Prefs = Application::Preferences;

// The adaptations give each struct a compile-time list of members, and the shape check uses the
// member names as JSON keys. Renaming a member therefore changes the key it looks for, and a
// member left out of the list is not checked. The macros specialise Boost.Fusion templates, so
// they stand at global scope ahead of their use.
BOOST_FUSION_ADAPT_STRUCT(Prefs::General, remember, email, name, first_run, lang, log_level, cobrand)
BOOST_FUSION_ADAPT_STRUCT(Prefs::PersonalNumber, number, guid, updated_at)
BOOST_FUSION_ADAPT_STRUCT(Prefs::Cobrand, web_site, version, title, sso, login, id)
BOOST_FUSION_ADAPT_STRUCT(Prefs::Identity, access_token, refresh_token, version, ws_token, subscription_id, managed)
BOOST_FUSION_ADAPT_STRUCT(Prefs::HostProfile, first_name, last_name, email)
BOOST_FUSION_ADAPT_STRUCT(Prefs::Presence::Recording, base_url, player_url)
BOOST_FUSION_ADAPT_STRUCT(Prefs::Presence::Server, host, port, ssl_domain, url)
BOOST_FUSION_ADAPT_STRUCT(Prefs::Presence::Settings, save_chat_history, chat_notifications, show_avatars, last_chat,
                          disable_in_conference_audio_notifications, last_view, file_save_folder, show_link_previews)
BOOST_FUSION_ADAPT_STRUCT(Prefs::Presence, login, password, recording, server, load_config, settings)
BOOST_FUSION_ADAPT_STRUCT(Prefs::Audio, speakers, speakers_volume, mic, mic_volume, custom_mic, custom_mic_volume,
                          temp_unmute_enabled, auto_adjust_level, krisp_enabled)
BOOST_FUSION_ADAPT_STRUCT(Prefs::AudioMethod, audio_option, audio_remember)
BOOST_FUSION_ADAPT_STRUCT(Prefs::Video::VirtualBackgroundEffect, id)
BOOST_FUSION_ADAPT_STRUCT(Prefs::Video, device_id, disabled, effect)
BOOST_FUSION_ADAPT_STRUCT(Prefs::VirtualBackgroundAddon, installed_version, downloaded_version)
BOOST_FUSION_ADAPT_STRUCT(Prefs::Viewer, mode)
BOOST_FUSION_ADAPT_STRUCT(Prefs::Connection, proxy_type, host, port, proxy_login, proxy_pass)
BOOST_FUSION_ADAPT_STRUCT(Prefs::ScreenSharing, capture_method, share_sound, autoshare, show_preview)
BOOST_FUSION_ADAPT_STRUCT(Prefs::MeetingId, last, history)
BOOST_FUSION_ADAPT_STRUCT(Prefs::Phone, url, accept_incoming_calls, show_activation)
BOOST_FUSION_ADAPT_STRUCT(Prefs::Shortcuts::Shortcut, id, keyCode, modifiers)
BOOST_FUSION_ADAPT_STRUCT(Prefs::Shortcuts, shortcuts, enabled)
BOOST_FUSION_ADAPT_STRUCT(Prefs::OSPermissions, screenRecording)
BOOST_FUSION_ADAPT_STRUCT(Prefs::Feedback, shown_date)
BOOST_FUSION_ADAPT_STRUCT(Prefs::PostmeetingPopup, last_unlogged_popup, last_survey_runs, last_low_ARPU_runs)
BOOST_FUSION_ADAPT_STRUCT(Prefs::Update, check_timeout, check_on_start)
BOOST_FUSION_ADAPT_STRUCT(Prefs, general, personal_number, cobrand, identity, hostprofile, presence, audio,
                          audio_method, video, vb_addon, viewer, connection, screen_sharing, meetingId, phone,
                          shortcuts, permissions, feedback, postmeeting_popup, update)

namespace Application {

namespace {

namespace ser = web::serialization;

// Null is accepted so that a section stored as null is no error; the checks below descend into
// real objects only.
bool isObjectOrNull(const rapidjson::Value& v) { return v.IsObject() || v.IsNull(); }

// The reader takes any value where a record is expected as an empty object; here a record (or a record element of
// a list) that is present and neither an object nor null is a wrong-kind error.
template <class R>
void checkRecordShape(const rapidjson::Value& json);

// The branch is picked at compile time from the type of the C++ field, not from the JSON. A plain
// field such as a string or a number matches no branch and passes unchecked here. For a record
// field, "general": 5 throws with the key "general", while "general": null passes.
template <class F>
void checkFieldShape(const rapidjson::Value& member, const char* key) {
    if constexpr (ser::is_record_v<F>) {
        if (!isObjectOrNull(member)) throw ser::wrongType(key);
        if (member.IsObject()) checkRecordShape<F>(member);
    } else if constexpr (ser::is_vector<F>::value) {
        using E = typename F::value_type;
        // Lists of plain values, such as the meeting history, are not examined; lists of records,
        // such as the shortcuts, are.
        if constexpr (ser::is_record_v<E>) {
            if (!member.IsArray()) return;  // not a list: ignored by the reader
            for (const auto& item : member.GetArray()) {
                // One bad element rejects the whole document: [{"id": 1}, 7] under "shortcuts"
                // throws at the 7.
                if (!isObjectOrNull(item)) throw ser::wrongType(key);
                if (item.IsObject()) checkRecordShape<E>(item);
            }
        }
    }
}

// The fold over the comma operator runs the lambda once per member index, in adapted order, until
// one throws. The walk is led by the record, so a key the document lacks is skipped and a key the
// record does not know is never looked at.
template <class R, size_t... I>
void checkRecordFields(const rapidjson::Value& json, std::index_sequence<I...>) {
    (
        [&] {
            const char* key = boost::fusion::extension::struct_member_name<R, I>::call();
            if (const rapidjson::Value* member = ser::findMember(json, key)) {
                using F = std::decay_t<decltype(boost::fusion::at_c<I>(std::declval<R&>()))>;
                // F has been stripped of the reference that at_c returns, so that the record and
                // vector traits can recognise the type.
                checkFieldShape<F>(*member, key);
            }
        }(),
        ...);
}

template <class R>
void checkRecordShape(const rapidjson::Value& json) {
    checkRecordFields<R>(json, std::make_index_sequence<boost::fusion::result_of::size<R>::value>());
}

}  // namespace

// The position in this table is also the index into secretInDocument and the controller's
// m_secretHeld, so the array sizes must change together. The account text is the key in the secure
// store; changing it would leave items stored under the old one unfound. Each accessor returns a
// reference into the record it is given, which serves for reading and for writing but lasts no
// longer than that record.
const std::array<SecretFieldRef, 5>& secretFields() {
    static const std::array<SecretFieldRef, 5> fields{{
        {"identity.access_token", "identity", "access_token",
         [](Preferences& p) -> std::string& { return p.identity.access_token; }},
        {"identity.refresh_token", "identity", "refresh_token",
         [](Preferences& p) -> std::string& { return p.identity.refresh_token; }},
        {"identity.ws_token", "identity", "ws_token",
         [](Preferences& p) -> std::string& { return p.identity.ws_token; }},
        {"presence.password", "presence", "password",
         [](Preferences& p) -> std::string& { return p.presence.password; }},
        {"connection.proxy_pass", "connection", "proxy_pass",
         [](Preferences& p) -> std::string& { return p.connection.proxy_pass; }},
    }};
    return fields;
}

DocumentRead readDocument(const std::string& text) {
    DocumentRead result;
    rapidjson::Document document;
    const JSON::DocumentResult parsed = JSON::parseDocument(text, document);  // up to the first zero byte
    if (!parsed) {
        LOGF(Log::WRN, "Config JSON parse error: %s at position: %zu", parsed.message().c_str(), parsed.offset());
        result.unreadable = true;
        return result;
    }
    try {
        // A bare null gets past this test; a list, string or number at the top does not.
        if (!isObjectOrNull(document)) throw ser::exception("the document is not an object");
        // Filled apart from the result and moved in last, so a failure halfway cannot hand out a
        // partly read record.
        Preferences prefs;
        checkRecordShape<Preferences>(document);
        ser::readRecord(document, prefs);
        const auto& secrets = secretFields();
        for (size_t i = 0; i < secrets.size(); ++i) {
            const rapidjson::Value* section = ser::findMember(document, secrets[i].section);
            const rapidjson::Value* member = section ? ser::findMember(*section, secrets[i].field) : nullptr;
            // An empty string counts as held, a null does not. With {"identity": {"access_token":
            // ""}} the flag is true, and the controller then does not ask the store for that
            // field.
            result.secretInDocument[i] = member != nullptr && !member->IsNull();
        }
        result.prefs = std::move(prefs);
    } catch (const ser::exception& e) {
        LOGF(Log::WRN, "Config converting error: %s", e.what());
        // Starts over so that no flag from the failed attempt survives.
        result = DocumentRead{};
        result.unreadable = true;
    }
    return result;
}

// Drops the unreadable flag, so a caller cannot tell bad text from a document of defaults; the
// controller uses readDocument for that reason.
Preferences fromString(const std::string& text) { return readDocument(text).prefs; }

std::string toString(const Preferences& prefs) {
    // The secrets are blanked in this converted tree, so the caller's record keeps them.
    sciter::value root = sciter::serialization::toValue(prefs);
    // Secret-bearing members leave the document: an undefined member is not written.
    for (const SecretFieldRef& secret : secretFields()) {
        sciter::value section = root.get_item(secret.section);
        section.set_item(secret.field, sciter::value());
        // Put back explicitly, so the change reaches the root whether or not get_item shares the
        // section with it.
        root.set_item(secret.section, section);
    }
    return root.to_json_literal();
}

}  // namespace Application
