#pragma once

namespace UCC {

class ClientImpl;

// Work handed to the io thread through the client's queue (`ClientImpl::postExec`): requests and posted functions
// wait in one queue, in the order they were handed in, which one posted handler empties.
class QueuedWork {
public:
    QueuedWork() = default;
    QueuedWork(const QueuedWork&) = delete;
    QueuedWork& operator=(const QueuedWork&) = delete;

    // Io thread.
    virtual void runQueued() = 0;
    // The client goes with the work still queued: it never runs.
    virtual void dropQueued() = 0;

protected:
    ~QueuedWork() = default;

private:
    friend class ClientImpl;
    QueuedWork* m_nextQueued = nullptr;
};

}  // namespace UCC
