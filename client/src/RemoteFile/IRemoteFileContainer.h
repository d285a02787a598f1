#pragma once

#include <memory>
#include <string>

namespace RemoteFile {

// One plain GET of the remote-file manager. Main thread only: the container writes status and body there.
struct RawRequest {
    enum Status : int { fresh = 0, loading = 1, done = 2, failed = 3 };
    int status = fresh;
    std::string url;
    // The answer's text, kept on success when there is no local path.
    std::string body;
    // Not empty: the answer is written to this file.
    std::string localPath;
};

class IRemoteFileContainer {
public:
    // False when a request for the same address is still loading; otherwise marks it loading and starts it. It ends
    // on the main thread as done (a 2xx answer) or failed.
    virtual bool load(std::shared_ptr<RawRequest> request) = 0;

protected:
    ~IRemoteFileContainer() = default;
};

// The application's container; null when none is registered.
IRemoteFileContainer* getContainer();
// Not owned; the owner clears it before the container goes.
void setContainer(IRemoteFileContainer* container);

}  // namespace RemoteFile
