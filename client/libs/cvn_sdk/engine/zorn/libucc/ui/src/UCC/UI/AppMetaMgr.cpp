/*
 * Reads an app metadata text into a list of links and optional voicemail details, writes the links
 * back as JSON, and edits the link list inside such a text. Loading fills the object's own state,
 * and serializing writes only the links from it. Dropping and copying links work on the given
 * texts alone and keep their other entries. A text that does not parse is logged by size and
 * otherwise ignored.
 */
#include "cvn_libucc_ui/UCC/UI/AppMetaMgr.h"

#include "cvn_common/Exception.h"
#include "cvn_common/JSON/Entry.h"
#include "cvn_common/JSON/Writer.h"
#include "cvn_common/Log/Logger.h"

#include <exception>

namespace UCC::UI {

namespace app_meta_detail {

const std::string kEmpty;

// Parses a metadata text into the object; false, with the log line, when it does not parse. The text comes from
// other clients and is never logged, nor the parser's account of it, which quotes it.
bool parseAppMeta(const std::string& text, JSON::Object& object) {
    try {
        object.parse(Utils::EString(text));
        return true;
    } catch (const Exception&) {
    } catch (const std::exception&) {
    }
    LOGF(Log::PNC, "UCC::UI::AppMetaMgr fail parse APP META (%zu bytes)", text.size());
    return false;
}

// The match is exact, so "Ready" or a missing value, which arrives as an empty text, gives
// Unknown.
uint32_t transcriptStatusOf(const std::string& text) {
    if (text == "pending") return AppMetaMgr::VMInfo::Pending;
    if (text == "ready") return AppMetaMgr::VMInfo::Ready;
    if (text == "failed") return AppMetaMgr::VMInfo::Failed;
    return AppMetaMgr::VMInfo::Unknown;
}

}  // namespace app_meta_detail

using app_meta_detail::kEmpty;
using app_meta_detail::parseAppMeta;
using app_meta_detail::transcriptStatusOf;

AppMetaMgr::AppMetaMgr() = default;

AppMetaMgr::~AppMetaMgr() {
    // load() sets the voicemail details and the Voicemail type together, so a mismatch here means
    // that one was changed without the other.
    if (m_voicemail && m_type != Voicemail)
        LOGF(Log::PNC, "UCC::AppMetaMgr info is NOT NULL but type %u is not supported", m_type);
}

// Every load starts from nothing: what an earlier text held never leaks into this one.
void AppMetaMgr::load(const std::string& text) {
    m_type = None;
    m_urls.clear();
    m_voicemail.reset();
    // An empty text means no metadata, so it is not logged as a parse failure.
    if (text.empty()) return;
    JSON::Object object;
    if (!parseAppMeta(text, object)) return;
    // The links are gathered aside and stored only at the end, so a text of an unsupported type
    // leaves the object with no links at all.
    std::vector<URLInfo> urls;
    if (const JSON::Array* list = object.array("urls")) {
        for (uint32_t i = 0; i < list->size(); ++i) {
            const JSON::Entry* e = list->entry(i);
            // The type check must come before the cast below; entries that are not objects are
            // skipped and the rest still load.
            if (!e || e->type() != JSON::ET_OBJECT) continue;
            const auto& item = static_cast<const JSON::Object&>(*e);
            urls.push_back(URLInfo{item.string("url", kEmpty), item.string("title", kEmpty),
                                   item.string("description", kEmpty), item.string("img", kEmpty)});
        }
    }
    const std::string& type = object.string("type", kEmpty);
    if (type == "voicemail") {
        // A text of type "voicemail" without a "voicemail" object still gives details, with empty
        // strings, duration 0 and status Unknown.
        static const JSON::Object kNone;
        const JSON::Object* vm = object.object("voicemail");
        if (!vm) vm = &kNone;
        auto info = std::make_unique<VMInfo>();
        info->id = vm->string("id", kEmpty);
        info->url = vm->string("url", kEmpty);
        info->duration = vm->u32("duration", 0);
        info->transcriptStatus = transcriptStatusOf(vm->string("transcript_status", kEmpty));
        info->transcriptUrl = vm->string("transcript_url", kEmpty);
        m_voicemail = std::move(info);
        m_type = Voicemail;
    } else if (!type.empty()) {
        LOGF(Log::PNC, "UCC:: app meta type [%.*s] not supported", int(type.size()), type.data());
        return;
    }
    m_urls = std::move(urls);
    // Voicemail wins over Links: a voicemail text with two urls keeps the type Voicemail and both
    // links.
    if (m_type == None && !m_urls.empty()) m_type = Links;
}

void AppMetaMgr::serialize(std::string& out) const {
    out.clear();
    // No links gives an empty text, not an object with an empty list.
    if (m_urls.empty()) return;
    JSON::ObjectWriter root(out);
    {
        // The inner block ends the list writer before the root object is closed.
        JSON::ArrayWriter list(root, Utils::EString("urls"));
        for (const URLInfo& u : m_urls) {
            JSON::ObjectWriter item(list);
            item.addValue(Utils::EString("url"), Utils::EString(u.url));
            item.addValue(Utils::EString("title"), Utils::EString(u.title));
            item.addValue(Utils::EString("description"), Utils::EString(u.description));
            item.addValue(Utils::EString("img"), Utils::EString(u.img));
        }
    }
    root.close();
}

void AppMetaMgr::addURL(const URLInfo& info) { m_urls.push_back(info); }

void AppMetaMgr::dropURLS(std::string& text) {
    if (text.empty()) return;
    JSON::Object object;
    // On a parse failure the caller's text stays as it was.
    if (!parseAppMeta(text, object)) return;
    object.delEntry("urls");
    std::string out;
    object.serialize(out);
    text = std::move(out);
}

void AppMetaMgr::copyURLS(std::string& target, const std::string& source) {
    if (target.empty() && source.empty()) return;
    JSON::Object to;
    JSON::Object from;
    // Both texts must parse before anything is changed, so a bad source cannot cost the target its
    // links.
    if (!target.empty() && !parseAppMeta(target, to)) return;
    if (!source.empty() && !parseAppMeta(source, from)) return;
    to.delEntry("urls");
    // The source's links replace the target's, they are not merged: {"type":"x","urls":[A]} with a
    // source of {"urls":[B]} gives type x and [B]. With an empty source only the type remains.
    if (const JSON::Array* urls = from.array("urls"); urls && urls->size() > 0)
        to.setArray(Utils::EString("urls"), *urls);
    // When nothing is left the target becomes an empty text, which load() takes as no metadata.
    if (to.size() == 0) {
        target.clear();
        return;
    }
    std::string out;
    to.serialize(out);
    target = std::move(out);
}

}  // namespace UCC::UI
