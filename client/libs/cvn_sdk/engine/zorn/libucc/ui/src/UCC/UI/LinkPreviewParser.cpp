/*
 * Gets the preview of one link for a message preprocessor and tells it when the load is over.
 * startIfNeed begins the load, onDone and onFail post ui_onFinished through the UI client, and
 * that marks the preview done and has the preprocessor test whether it is complete. setInfo fills
 * the preview from given values without a load.
 */
#include "cvn_libucc_ui/UCC/UI/LinkPreviewParser.h"

#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/MsgPreProcessor.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace UCC::UI {

LinkPreviewParser::LinkPreviewParser(MsgPreProcessor* preProcessor)
    : OGMetaLoader(preProcessor->chat->persona()->netClient()->io()),
      owner(preProcessor),
      m_netClient(preProcessor->chat->persona()->netClient(), true) {}

LinkPreviewParser::~LinkPreviewParser() = default;

void LinkPreviewParser::setInfo(const std::string& url, const std::string& title, const std::string& description,
                                const std::string& img) {
    CVN_DCHECK_MAIN_THREAD();
    m_url = url;
    m_title = title;
    m_description = description;
    m_image = img;
    done = true;
}

void LinkPreviewParser::startIfNeed(const std::string& url) {
    CVN_DCHECK_MAIN_THREAD();
    // Once m_url is set, as setInfo does with a non-empty url, no load is started.
    if (m_url.empty()) start(url);
}

// A failed load reports as a finished one: its preview is empty.
void LinkPreviewParser::onDone() {
    OGMetaLoader::onDone();
    // The posted call holds a reference, so the parser lives until ui_onFinished has run.
    if (AClient* client = m_netClient->uiClient())
        client->ioPostUICall([self = RefObj::Ptr<LinkPreviewParser>(this, true)] { self->ui_onFinished(); });
}

void LinkPreviewParser::onFail() {
    OGMetaLoader::onFail();
    if (AClient* client = m_netClient->uiClient())
        client->ioPostUICall([self = RefObj::Ptr<LinkPreviewParser>(this, true)] { self->ui_onFinished(); });
}

void LinkPreviewParser::ui_onFinished() {
    CVN_DCHECK_MAIN_THREAD();
    done = true;
    if (!m_netClient->uiClient() || !owner) return;
    // Keeps the preprocessor alive until testIfCompleted returns.
    RefObj::Ptr<MsgPreProcessor> held(owner, true);
    held->testIfCompleted();
}

}  // namespace UCC::UI
