#pragma once

#include "cvn_platform_uikit/Kit.h"

#include <cstddef>
#include <memory>
#include <string>

namespace Controllers {
class SciterUIHost;
class UIHost;
}  // namespace Controllers

namespace cvn::testing {

// The program's UI host, made as the program makes it, for the page tests of other modules. Main thread only.
class ProgramUIHost {
public:
    ProgramUIHost();
    ~ProgramUIHost();
    ProgramUIHost(const ProgramUIHost&) = delete;
    ProgramUIHost& operator=(const ProgramUIHost&) = delete;

    std::shared_ptr<Controllers::UIHost> host() const;
    // Initialises the host, which opens the program's pages, then shows the test's archive of pages in their place
    // with the script object model over it; false when that archive does not open.
    bool showPages(const unsigned char* pages, size_t size);
    // Cleans the host and its script object model up, so that the pages let go of what they hold.
    void cleanup();
    // The lobby window the host opened, or null.
    HWINDOW lobbyWindow() const;

private:
    std::shared_ptr<Controllers::SciterUIHost> m_host;
};

// The proxy address the pages' HTTP requests go through; empty: none.
std::string pagesProxy();

}  // namespace cvn::testing
