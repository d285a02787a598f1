#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc_ui/UCC/UI/OGMetaLoader.h"

#include <string>

namespace UCC::UI {

class MsgPreProcessor;
class NetClient;

// The preview load of one link of one message, reporting to its pre-processor on the main thread. Made, seeded
// and started on the main thread; owner and done are main-thread state.
class LinkPreviewParser final : public OGMetaLoader {
public:
    explicit LinkPreviewParser(MsgPreProcessor* owner);

    // A preview that already rides in the message: no load.
    void setInfo(const std::string& url, const std::string& title, const std::string& description,
                 const std::string& img);
    void startIfNeed(const std::string& url);
    // Main thread.
    void ui_onFinished();

    // Not counted; cleared when the pre-processor goes.
    MsgPreProcessor* owner;
    bool done = false;
    // Among the message's current links.
    bool used = true;

protected:
    ~LinkPreviewParser() override;

    void onDone() override;
    void onFail() override;

private:
    RefObj::Ptr<NetClient> m_netClient;
};

}  // namespace UCC::UI
