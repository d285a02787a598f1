// Every setting the program writes, by its key in the stored document: its default, and a value of its own that the
// preferences save, keep and read back when the program starts again on the same profile. The table is checked
// against the program's sources: a key that a page's controller or a wiring writes and the table does not name fails.
#include "Preferences/PreferencesController.h"
#include "Preferences/Record/Preferences.h"
#include "cvn_platform_secrets/MemorySecretStore.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace Application {
namespace {

namespace fs = std::filesystem;

// A key, its default and the value the checks write, both as the document's JSON.
struct Setting {
    const char* key;
    const char* byDefault;
    const char* written;
};

const std::vector<Setting>& settingsTable() {
    static const std::vector<Setting> table = {
        {"audio.auto_adjust_level", "false", "true"},
        {"audio.custom_mic", R"("")", R"("Walk mic")"},
        {"audio.custom_mic_volume", "0", "40"},
        {"audio.krisp_enabled", "true", "false"},
        {"audio.mic", R"("")", R"("walk-mic")"},
        {"audio.mic_volume", "100", "35"},
        {"audio.speakers", R"("")", R"("walk-speakers")"},
        {"audio.speakers_volume", "100", "65"},
        {"audio.temp_unmute_enabled", "true", "false"},
        {"audio_method.audio_option", R"("")", R"("voip")"},
        {"audio_method.audio_remember", "false", "true"},
        {"cobrand.id", R"("")", R"("cb-7")"},
        {"cobrand.login", "false", "true"},
        {"cobrand.sso", "false", "true"},
        {"cobrand.title", R"("")", R"("Walk")"},
        {"cobrand.version", R"("")", R"("3")"},
        {"cobrand.web_site", R"("")", R"("https://walk.example")"},
        {"connection.host", R"("")", R"("proxy.example")"},
        {"connection.port", "0", "8080"},
        {"connection.proxy_type", "0", "1"},
        {"feedback.shown_date", R"("")", R"("2026-12-31")"},
        {"general.cobrand", R"("")", R"("walk")"},
        {"general.email", R"("")", R"("ann@example.com")"},
        {"general.lang", R"("")", R"("de")"},
        {"general.name", R"("")", R"("Ann Lee")"},
        {"general.remember", "false", "true"},
        {"hostprofile.email", R"("")", R"("ann@example.com")"},
        {"hostprofile.first_name", R"("")", R"("Ann")"},
        {"hostprofile.last_name", R"("")", R"("Lee")"},
        {"identity.managed", "false", "true"},
        {"identity.subscription_id", R"("")", R"("sub-7")"},
        {"personal_number.guid", R"("")", R"("guid-7")"},
        {"personal_number.number", R"("")", R"("15550100")"},
        {"personal_number.updated_at", R"("")", R"("2026-01-01")"},
        {"phone.accept_incoming_calls", R"("auto")", R"("on")"},
        {"phone.url", R"("")", R"("wss://phone.example")"},
        {"postmeeting_popup.last_survey_runs", "0", "3"},
        {"postmeeting_popup.last_unlogged_popup", "0", "2"},
        {"presence.recording.base_url", R"("")", R"("https://rec.example")"},
        {"presence.recording.player_url", R"("")", R"("https://play.example")"},
        {"presence.server.host", R"("")", R"("chat.example")"},
        {"presence.server.port", "0", "443"},
        {"presence.server.ssl_domain", R"("")", R"("example")"},
        {"presence.server.url", R"("")", R"("wss://chat.example")"},
        {"presence.settings.chat_notifications", R"("All")", R"("None")"},
        {"presence.settings.disable_in_conference_audio_notifications", "true", "false"},
        {"presence.settings.last_chat", R"("")", R"("7001:2002")"},
        {"presence.settings.show_avatars", "true", "false"},
        {"presence.settings.show_link_previews", "true", "false"},
        {"screen_sharing.autoshare", "true", "false"},
        {"screen_sharing.capture_method", R"("default")", R"("dup")"},
        {"screen_sharing.show_preview", "false", "true"},
        {"shortcuts.enabled", "false", "true"},
        {"vb_addon.downloaded_version", R"("")", R"("1.2")"},
        {"vb_addon.installed_version", R"("")", R"("1.1")"},
        {"video.device_id", R"("auto")", R"("cam-2")"},
        {"video.disabled", "false", "true"},
        {"video.effect.id", R"("")", R"("blur")"},
        {"viewer.mode", R"("")", R"("gallery")"},
    };
    return table;
}

std::vector<std::string> parts(const std::string& key) {
    std::vector<std::string> out;
    std::stringstream in(key);
    for (std::string part; std::getline(in, part, '.');) out.push_back(part);
    return out;
}

// The value at the key as JSON text; none when the document has no such key.
std::optional<std::string> valueAt(const std::string& text, const std::string& key) {
    rapidjson::Document document;
    document.Parse(text.c_str());
    if (document.HasParseError()) return std::nullopt;
    const rapidjson::Value* at = &document;
    for (const auto& part : parts(key)) {
        if (!at->IsObject()) return std::nullopt;
        const auto member = at->FindMember(part.c_str());
        if (member == at->MemberEnd()) return std::nullopt;
        at = &member->value;
    }
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    at->Accept(writer);
    return std::string(out.GetString());
}

// The document with the key's value replaced by the JSON text.
std::string withValue(const std::string& text, const std::string& key, const std::string& json) {
    rapidjson::Document document;
    document.Parse(text.c_str());
    rapidjson::Document value(&document.GetAllocator());
    value.Parse(json.c_str());
    rapidjson::Value* at = &document;
    for (const auto& part : parts(key)) at = &(*at)[part.c_str()];
    at->CopyFrom(value, document.GetAllocator());
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    document.Accept(writer);
    return out.GetString();
}

// A profile on disk as the program's preferences see it, in memory.
struct Profile {
    std::string document;
    cvn::secrets::MemorySecretStore secrets;

    std::shared_ptr<Controllers::PreferencesController> start() {
        Controllers::PreferencesController::Environment env;
        env.loadPreferences = [this] { return document; };
        env.savePreferences = [this](const std::string& text) {
            document = text;
            return true;
        };
        env.keepUnreadable = [](const std::string&) { return fs::path(); };
        env.secrets = &secrets;
        auto controller = std::make_shared<Controllers::PreferencesController>(env);
        controller->load();
        return controller;
    }
};

TEST(WrittenSettingsTest, EachSettingHasItsDefaultAndIsKeptAndReadBackAfterARestart) {
    const std::string defaults = toString(Preferences());
    for (const Setting& s : settingsTable()) {
        SCOPED_TRACE(s.key);
        EXPECT_EQ(valueAt(defaults, s.key).value_or("(no such key)"), s.byDefault) << "the default of " << s.key;
        ASSERT_NE(std::string(s.byDefault), s.written) << "the written value must differ from the default";
        // Written into the record, saved, and read by the program started again on the profile.
        Profile profile;
        profile.document = withValue(defaults, s.key, s.written);
        const auto first = profile.start();
        const Preferences written = first->prefs();
        ASSERT_TRUE(first->save());
        const auto again = profile.start();
        EXPECT_EQ(valueAt(toString(again->prefs()), s.key).value_or("(no such key)"), s.written)
            << s.key << " is not read back after a restart";
        EXPECT_TRUE(again->prefs() == written) << "another key changed beside " << s.key;
        EXPECT_FALSE(written == Preferences()) << s.key << " was not read into the record";
    }
}

// The keys the program's sources write: "prefs().a.b = ", "preferences().a.b = ", "prefs->a.b = " and writes
// through a reference taken to the record or a part of it ("auto& p = prefs().presence;" then "p.server.url = ")
// within its block. A whole section written at once stands for every key under it.
std::map<std::string, std::string> keysWritten(const fs::path& root) {
    static const std::string record = R"((?:prefs\(\)\.|preferences\(\)\.|prefs->|\bprefs\.|m_prefs\.))";
    static const std::regex direct(record + R"(([a-z_]+(?:\.[a-z_]+)*)\s*(?:=[^=]|\.add\())");
    static const std::regex alias(
        R"(auto&\s+([a-z_]+)\s*=\s*[A-Za-z_:.>()\-]*?(?:prefs\(\)|preferences\(\))((?:\.[a-z_]+)*);)");
    std::map<std::string, std::string> keys;
    for (const auto& entry : fs::recursive_directory_iterator(root / "client" / "src")) {
        const fs::path& path = entry.path();
        if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h")) continue;
        if (path.string().find("/tests/") != std::string::npos) continue;
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        if (source.find("prefs") == std::string::npos && source.find("preferences()") == std::string::npos) continue;
        const std::string where = fs::relative(path, root).string();
        for (auto it = std::sregex_iterator(source.begin(), source.end(), direct); it != std::sregex_iterator(); ++it)
            keys.emplace((*it)[1].str(), where);
        for (auto it = std::sregex_iterator(source.begin(), source.end(), alias); it != std::sregex_iterator(); ++it) {
            // A read-only reference writes nothing.
            const size_t at = size_t(it->position(0));
            if (at >= 6 && source.compare(at - 6, 6, "const ") == 0) continue;
            const std::string base = (*it)[2].str().empty() ? "" : (*it)[2].str().substr(1) + ".";
            // The reference's block: the lines after it up to the first one indented less.
            const size_t lineStart = source.rfind('\n', at) == std::string::npos ? 0 : source.rfind('\n', at) + 1;
            const size_t indent = source.find_first_not_of(' ', lineStart) - lineStart;
            size_t end = source.find('\n', at);
            while (end != std::string::npos) {
                const size_t next = source.find_first_not_of(' ', end + 1);
                if (next == std::string::npos || (source[next] != '\n' && next - end - 1 < indent)) break;
                end = source.find('\n', end + 1);
            }
            const std::string after = source.substr(at, end == std::string::npos ? std::string::npos : end - at);
            const std::regex through(R"(\b)" + (*it)[1].str() + R"(\.([a-z_]+(?:\.[a-z_]+)*)\s*(?:=[^=]|\.add\())");
            for (auto w = std::sregex_iterator(after.begin(), after.end(), through); w != std::sregex_iterator(); ++w)
                keys.emplace(base + (*w)[1].str(), where);
        }
    }
    return keys;
}

TEST(WrittenSettingsTest, EveryKeyTheProgramWritesIsInTheTable) {
    std::set<std::string> table;
    for (const Setting& s : settingsTable()) table.insert(s.key);
    const auto written = keysWritten(CVN_SOURCE_ROOT);
    ASSERT_FALSE(written.empty()) << "no writes found under " << CVN_SOURCE_ROOT;
    for (const auto& [key, where] : written) {
        SCOPED_TRACE(key);
        // A section written whole (the account's identity at a sign-in) is the keys under it.
        const auto under = table.lower_bound(key + ".");
        const bool section = under != table.end() && under->rfind(key + ".", 0) == 0;
        EXPECT_TRUE(table.count(key) != 0 || section)
            << where << " writes the setting " << key << ", which the settings table does not name";
    }
}

}  // namespace
}  // namespace Application
