/*
 * Collects link previews for one chat message and writes them into its app metadata. setURLS gives
 * each link a LinkPreviewParser, testIfCompleted reports to the chat once every parser is done,
 * and commitMessage serializes the usable previews. The chat pointer doubles as the open state:
 * completion and cancel both clear it, and nothing is reported after that.
 */
#include "cvn_libucc_ui/UCC/UI/MsgPreProcessor.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AppMetaMgr.h"
#include "cvn_libucc_ui/UCC/UI/ChatMessageAction.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace UCC::UI {

MsgPreProcessor::MsgPreProcessor(AChat* c, AMessage* m) : chat(c), message(m, true) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::MA1, "UCC::UI::MsgPreProcessor[%p]::MsgPreProcessor(%p, %p)", static_cast<void*>(this),
         static_cast<void*>(c), static_cast<void*>(m));
    // Links that already have a preview are not loaded again.
    AppMetaMgr current;
    current.load(m->appMeta);
    for (const auto& info : current.urls())
        needParser(info.url)->setInfo(info.url, info.title, info.description, info.img);
}

MsgPreProcessor::~MsgPreProcessor() {
    LOGF(Log::MA1, "UCC::UI::MsgPreProcessor[%p]::~MsgPreProcessor(%p, %p)", static_cast<void*>(this),
         static_cast<void*>(chat), static_cast<void*>(message.get()));
    // The map owns one reference to each parser. A parser that is held elsewhere can outlive this
    // object, so its back pointer is cleared before the reference goes.
    for (auto& [url, parser] : parsers) {
        parser->owner = nullptr;
        parser->releaseRef();
    }
}

LinkPreviewParser* MsgPreProcessor::needParser(const std::string& url) {
    CVN_DCHECK_MAIN_THREAD();
    auto it = parsers.find(url);
    if (it != parsers.end()) return it->second;
    auto* parser = new LinkPreviewParser(this);
    parsers.emplace(url, parser);
    return parser;
}

void MsgPreProcessor::setURLS(const std::vector<std::string>& links) {
    CVN_DCHECK_MAIN_THREAD();
    // A parser stays in the map when its link leaves the list; only the used mark moves. With {a,
    // b} followed by {b}, a ends up unused and b keeps the parser it had.
    for (auto& [url, parser] : parsers) parser->used = false;
    urls = links;
    for (const std::string& link : urls) {
        LinkPreviewParser* parser = needParser(link);
        parser->used = true;
        parser->startIfNeed(link);
    }
    // After the current work: every link may already be done.
    AClient* client = chat ? chat->persona()->netClient()->uiClient() : nullptr;
    if (client) client->uiPostUICall([self = RefObj::Ptr<MsgPreProcessor>(this, true)] { self->testIfCompleted(); });
}

void MsgPreProcessor::testIfCompleted() {
    CVN_DCHECK_MAIN_THREAD();
    // A null chat means cancelled or already reported, so late calls end here.
    if (!chat) return;
    for (const auto& [url, parser] : parsers) {
        if (!parser->done) {
            LOGF(Log::DBG, "UCC::UI::MsgPreProcessor[%p] url [%s] not ready", static_cast<void*>(this), url.c_str());
            return;
        }
    }
    LOGF(Log::MA1, "UCC::UI::MsgPreProcessor[%p] for message %p completed", static_cast<void*>(this),
         static_cast<void*>(message.get()));
    // Reported once; the manager may release this pre-processor in the call, the caller holds it.
    AChat* completedChat = std::exchange(chat, nullptr);
    completedChat->messages().onMsgPPCompleted(this);
}

void MsgPreProcessor::cancel() {
    CVN_DCHECK_MAIN_THREAD();
    chat = nullptr;
    // The parsers themselves stay in the map until the destructor releases them; they only lose
    // the way back to this object.
    for (auto& [url, parser] : parsers) parser->owner = nullptr;
}

void MsgPreProcessor::commitMessage() {
    CVN_DCHECK_MAIN_THREAD();
    AppMetaMgr previews;
    for (const std::string& link : urls) {
        auto it = parsers.find(link);
        if (it == parsers.end()) continue;
        const LinkPreviewParser* parser = it->second;
        // A link without a title gives no preview, whatever else its parser found.
        if (!parser->used || parser->title().empty()) continue;
        previews.addURL({link, parser->title(), parser->description(), parser->image()});
    }
    std::string result;
    previews.serialize(result);
    // Metadata already on the message is the base for the merge, which works on a copy so that the
    // message itself is not touched yet.
    if (!message->appMeta.empty()) {
        std::string merged = message->appMeta;
        AppMetaMgr::copyURLS(merged, result);
        result = std::move(merged);
    }
    // With an action pending, the new metadata goes to that action and the message keeps its
    // current value.
    if (auto* action = static_cast<ChatMessageAction*>(message->pendingAction))
        action->setNewAppMeta(result);
    else
        message->appMeta = result;
}

}  // namespace UCC::UI
