#pragma once

// The process registry's fields as a test sets them: what it installs (a UI host, a web-service facade, a link)
// holds until restore() or the end of the scope, and then the fields hold what they held before, so that nothing a
// test made outlives it in the registry. Main thread only, as the registry is.
#include "Composition/Composition.h"

#include <functional>
#include <utility>
#include <vector>

namespace cvn::testing {

class ScopedRegistry {
public:
    ScopedRegistry() = default;
    ScopedRegistry(const ScopedRegistry&) = delete;
    ScopedRegistry& operator=(const ScopedRegistry&) = delete;
    ~ScopedRegistry() { restore(); }

    // A field of the registry: set(&Application::Registry::uiHost, host).
    template <class Field, class Value>
    ScopedRegistry& set(Field Application::Registry::*field, Value&& value) {
        return keep(Application::registry().*field, std::forward<Value>(value));
    }
    // One of the registry's links: set(&Application::Registry::Links::connectMeetingStatus, connect).
    template <class Field, class Value>
    ScopedRegistry& set(Field Application::Registry::Links::*link, Value&& value) {
        return keep(Application::registry().links.*link, std::forward<Value>(value));
    }

    // Puts back what each field held before its first set, the last set first; once only.
    void restore() {
        while (!m_undo.empty()) {
            auto undo = std::move(m_undo.back());
            m_undo.pop_back();
            undo();
        }
    }

private:
    template <class Field, class Value>
    ScopedRegistry& keep(Field& slot, Value&& value) {
        m_undo.push_back(
            [&slot, before = std::exchange(slot, std::forward<Value>(value))]() mutable { slot = std::move(before); });
        return *this;
    }

    std::vector<std::function<void()>> m_undo;
};

}  // namespace cvn::testing
