/*
 * Holds a chat's title and its raw appMeta JSON, with the description kept as a copy pulled out of
 * that JSON. Text flows one way through parseAppMeta, which refreshes description from appMeta,
 * and the other way through rebuildMeta, which writes an edited description back. The sync methods
 * report whether anything differed, so a caller can skip work when nothing did.
 */
#include "cvn_libucc_ui/UCC/UI/ChatProfile.h"

#include "cvn_common/Exception.h"
#include "cvn_common/JSON/Entry.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/ChatManager.h"

#include <utility>

namespace UCC::UI {

namespace {

constexpr const char* kDescription = "description";

// Parses what it can into the object; false, with the line logged, when the text does not parse.
bool parseMeta(const std::string& text, JSON::Object& out) {
    try {
        out.parse(Utils::EString(text.data(), uint32_t(text.size())));
        return true;
    } catch (const Exception& e) {
        LOGF(Log::PNC, "UCC::UI:: failed parse chat profile appMeta [%s]: %s", text.c_str(), e.what());
    } catch (const std::exception& e) {
        LOGF(Log::PNC, "UCC::UI:: failed parse chat profile appMeta [%s]: %s", text.c_str(), e.what());
    }
    return false;
}

}  // namespace

void ChatProfile::setTitleAndAppMeta(const std::string& newTitle, const std::string& newAppMeta) {
    title = newTitle;
    appMeta = newAppMeta;
    parseAppMeta();
}

void ChatProfile::parseAppMeta() {
    // Clearing first means that empty, unparsable or non-string metadata leaves an empty
    // description, not the previous one.
    description.clear();
    if (appMeta.empty()) return;
    JSON::Object meta;
    if (!parseMeta(appMeta, meta)) return;
    const JSON::Value* value = meta.value(kDescription);
    if (value && value->type() == JSON::ET_STRING) description = value->text();
}

void ChatProfile::rebuildMeta() {
    // With both empty, appMeta stays empty and does not become an object holding a blank
    // description.
    if (appMeta.empty() && description.empty()) return;
    JSON::Object meta;
    // Existing metadata is loaded first so that its other keys survive when description is
    // replaced.
    if (!appMeta.empty()) parseMeta(appMeta, meta);
    meta.setString(Utils::EString(kDescription), Utils::EString(description.data(), uint32_t(description.size())));
    std::string rebuilt;
    meta.serialize(rebuilt);
    appMeta = std::move(rebuilt);
}

bool ChatProfile::sync(const ChatProfile& other) {
    bool changed = false;
    if (title != other.title) title = other.title, changed = true;
    if (description != other.description) description = other.description, changed = true;
    // An empty appMeta on the other side keeps ours, while an empty title or description is
    // copied.
    if (!other.appMeta.empty() && appMeta != other.appMeta) appMeta = other.appMeta, changed = true;
    return changed;
}

bool ChatProfile::syncWithUCCChat(const UCC::GroupChatImpl& room) {
    bool changed = false;
    if (std::string t = room.title(); t != title) title = std::move(t), changed = true;
    if (std::string m = room.appMeta(); m != appMeta) appMeta = std::move(m), changed = true;
    if (changed) parseAppMeta();
    return changed;
}

void ChatProfile::swap(ChatProfile& other) {
    title.swap(other.title);
    description.swap(other.description);
    appMeta.swap(other.appMeta);
}

}  // namespace UCC::UI
