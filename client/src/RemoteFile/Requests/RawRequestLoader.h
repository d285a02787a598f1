#pragma once

#include "RemoteFile/IRemoteFileContainer.h"

#include <map>
#include <memory>
#include <string>

namespace RemoteFile {

// Runs raw requests over the engine's HTTP loader on one io thread of its own ("HTTPRF"), started with the first
// request. Main thread only; destroying it cancels what is still loading (those requests stay loading).
class RawRequestLoader final : public IRemoteFileContainer {
public:
    RawRequestLoader();
    ~RawRequestLoader();
    RawRequestLoader(const RawRequestLoader&) = delete;
    RawRequestLoader& operator=(const RawRequestLoader&) = delete;

    bool load(std::shared_ptr<RawRequest> request) override;

private:
    struct Pending;
    struct Impl;

    void complete(const std::string& url, bool ok, std::string text);

    std::unique_ptr<Impl> m_impl;
};

}  // namespace RemoteFile
