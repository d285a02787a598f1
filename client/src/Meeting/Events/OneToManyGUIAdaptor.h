#pragma once

#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <utility>
#include <vector>

// Expands a parenthesised argument list after a leading argument: f(x MEETING_MORE_ARGS (a, b)) -> f(x, a, b).
#define MEETING_MORE_ARGS(...) __VA_OPT__(, ) __VA_ARGS__

namespace Meeting {

// The listeners of one notification adaptor, and the delivery of a notification to them on the main thread.
template <class D>
class OneToManyGUIAdaptor {
public:
    using Delegate = D;
    // Invokes one notification, with its stored argument copies, on a listener.
    using CallObject = std::function<void(D*)>;

    // Main thread only. Adding a listener twice or removing an absent one changes nothing. A listener may remove
    // itself or another from inside a handler; it must remove itself before it is destroyed.
    void addListener(D* listener) {
        CVN_DCHECK_MAIN_THREAD();
        listeners.insert(listener);
    }
    void removeListener(D* listener) {
        CVN_DCHECK_MAIN_THREAD();
        listeners.erase(listener);
    }
    // Adds (true) or removes (false) a listener, for a part that listens through a function of its environment; the
    // adaptor outlives the function.
    std::function<void(D*, bool)> listening() {
        return [this](D* listener, bool on) {
            if (on) {
                addListener(listener);
            } else {
                removeListener(listener);
            }
        };
    }

    // Any thread (the SDK thread). Queues the delivery on the main thread and returns at once.
    void call(const CallObject& callObject) {
        OneToManyGUIAdaptor* self = this;  // The adaptors live as long as the process.
        post_to_main_thread([self, callObject] { self->deliver(callObject); });
    }

private:
    // Main thread. Listeners present when the delivery starts are called in ascending pointer order, each only if
    // it is still subscribed when its turn comes.
    void deliver(const CallObject& callObject) {
        CVN_DCHECK_MAIN_THREAD();
        if (listeners.empty()) return;
        // The snapshot of the usual few listeners stays on the stack: a copied set would allocate a node per
        // listener on every notification.
        constexpr size_t kInline = 16;
        std::array<D*, kInline> inlineSnapshot;
        std::vector<D*> heapSnapshot;
        D* const* snapshot = inlineSnapshot.data();
        const size_t count = listeners.size();
        if (count <= kInline) {
            std::copy(listeners.begin(), listeners.end(), inlineSnapshot.begin());
        } else {
            heapSnapshot.assign(listeners.begin(), listeners.end());
            snapshot = heapSnapshot.data();
        }
        for (size_t i = 0; i < count; ++i)
            if (listeners.count(snapshot[i]) != 0) callObject(snapshot[i]);
    }

    std::set<D*> listeners;
};

template <class D, class Impl>
class DelegateAdaptorBase : public D, public Impl {
protected:
    // Copies the arguments into a call object for the notification fn and hands it to call(). A non-const
    // reference parameter binds to the one stored copy, shared by every listener of the notification.
    template <class... P, class... A>
    void makeCall(void (D::*fn)(P...), A... args) {
        this->call([fn, ... copies = std::move(args)](D* listener) mutable { (listener->*fn)(copies...); });
    }
};

}  // namespace Meeting
