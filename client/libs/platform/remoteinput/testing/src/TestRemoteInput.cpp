/*
 * In-memory doubles for tests. Injections are appended to a public list in call order, and the
 * stored handler hears only what playLocalInput() is given, so injected input does not come back
 * as the person's. The clipboard keeps its text, count and list of writes under one mutex, so a
 * reader on another thread sees each change whole.
 */
#include "cvn_platform_remoteinput/TestRemoteInput.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>

namespace cvn::remoteinput {

using Kind = TestRemoteInput::Injection::Kind;

void TestRemoteInput::motion(int32_t x, int32_t y) {
    CVN_DCHECK_MAIN_THREAD();
    injections.push_back({Kind::Motion, x, y, 0, false, 0});
}

void TestRemoteInput::button(unsigned button, bool down) {
    CVN_DCHECK_MAIN_THREAD();
    injections.push_back({Kind::Button, 0, 0, button, down, 0});
}

bool TestRemoteInput::key(uint32_t keysym, bool down) {
    CVN_DCHECK_MAIN_THREAD();
    // A missing key leaves no record, for press and release alike.
    if (std::find(missingKeys.begin(), missingKeys.end(), keysym) != missingKeys.end()) return false;
    injections.push_back({Kind::Key, 0, 0, keysym, down, 0});
    return true;
}

void TestRemoteInput::activate(uint32_t window) {
    CVN_DCHECK_MAIN_THREAD();
    injections.push_back({Kind::Activate, 0, 0, window, false, 0});
}

void TestRemoteInput::postButton(uint32_t window, int32_t x, int32_t y, unsigned button, bool down) {
    CVN_DCHECK_MAIN_THREAD();
    injections.push_back({Kind::Post, x, y, button, down, window});
}

bool TestRemoteInput::watchLocalInput(std::function<void(LocalInput)> handler) {
    CVN_DCHECK_MAIN_THREAD();
    // A refusal leaves the handler of an earlier watch in place.
    if (watchRefused) return false;
    m_handler = std::move(handler);
    return true;
}

void TestRemoteInput::stopWatching() {
    CVN_DCHECK_MAIN_THREAD();
    m_handler = nullptr;
}

void TestRemoteInput::playLocalInput(LocalInput input) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_handler) m_handler(input);
}

std::optional<std::string> TestClipboard::text() const {
    std::lock_guard lock(m_mutex);
    return m_text;
}

void TestClipboard::setText(std::string text) {
    std::lock_guard lock(m_mutex);
    m_writes.push_back(text);
    m_text = std::move(text);
    ++m_count;
}

uint64_t TestClipboard::changeCount() const {
    std::lock_guard lock(m_mutex);
    return m_count;
}

void TestClipboard::copyElsewhere(std::optional<std::string> text) {
    std::lock_guard lock(m_mutex);
    m_text = std::move(text);
    // Counted like an own write but kept out of writes(), so a test can tell the two apart.
    ++m_count;
}

std::vector<std::string> TestClipboard::writes() const {
    std::lock_guard lock(m_mutex);
    return m_writes;
}

}  // namespace cvn::remoteinput
