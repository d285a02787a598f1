/*
 * Runs one real SciterUIHost on behalf of tests. The constructor hands it a factory for the script
 * root, showPages initialises it and then swaps the archive under it, and cleanup takes down the
 * host before the script objects. The member functions all check for the main thread.
 */
#include "cvn_app_ui_testing/ProgramUIHost.h"

#include "OM/ScriptOM.h"
#include "UI/Host/Frame.h"
#include "UI/Requests/SciterHTTPRequest.h"
#include "UI/SciterUIHost.h"

#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_uikit/Host.h"

namespace cvn::testing {

// The root script object as the program's composition makes it.
ProgramUIHost::ProgramUIHost()
    : m_host(std::make_shared<Controllers::SciterUIHost>([] {
          // The callback keeps a bare pointer and no reference, so it relies on the host's own
          // reference to the asset.
          auto* root = new ScriptOM();
          return Controllers::SciterUIHost::RootObject{root, [root] { root->onMeetingEnded(); }};
      })) {
    CVN_DCHECK_MAIN_THREAD();
}

ProgramUIHost::~ProgramUIHost() { CVN_DCHECK_MAIN_THREAD(); }

std::shared_ptr<Controllers::UIHost> ProgramUIHost::host() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_host;
}

bool ProgramUIHost::showPages(const unsigned char* pages, size_t size) {
    CVN_DCHECK_MAIN_THREAD();
    m_host->initialize();
    // The archive instance is shared, so the one opened by initialize has to be closed before the
    // test's bytes go in.
    sciter::archive::instance().close();
    if (!sciter::archive::instance().open(pages, size)) return false;
    m_host->setupOM();
    return true;
}

void ProgramUIHost::cleanup() {
    CVN_DCHECK_MAIN_THREAD();
    m_host->cleanup();
    m_host->cleanupOM();
}

HWINDOW ProgramUIHost::lobbyWindow() const {
    CVN_DCHECK_MAIN_THREAD();
    const auto* window = m_host->lobbyWindow();
    return window ? window->get_hwnd() : nullptr;
}

std::string pagesProxy() { return SciterHTTPRequest::global_proxy; }

}  // namespace cvn::testing
