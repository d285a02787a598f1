/*
 * Gives callers one shared dispatcher that queues each call on the main thread through
 * post_to_main_thread; both objects are function-local statics, created on first use.
 */
#include "Contacts/Lists/ThreadDispatcher.h"

#include "cvn_platform_mainloop/MainThread.h"

#include <utility>

namespace {

class MainLoopDispatcher final : public IThreadDispatcher {
public:
    void dispatchCall(std::function<void()> call) override { post_to_main_thread(std::move(call)); }
};

}  // namespace

ThreadDispatcher& ThreadDispatcher::instance() {
    static ThreadDispatcher one;
    return one;
}

IThreadDispatcher* ThreadDispatcher::dispatcher() {
    static MainLoopDispatcher one;
    return &one;
}
