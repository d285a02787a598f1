#pragma once

#include "cvn_platform_remoteinput/RemoteInput.h"

#include <mutex>
#include <string>
#include <vector>

namespace cvn::remoteinput {

// Records what it is asked to inject; the test plays the person's own input.
class TestRemoteInput final : public RemoteInput {
public:
    struct Injection {
        enum class Kind { Motion, Button, Key, Activate, Post };
        Kind kind = Kind::Motion;
        int32_t x = 0;
        int32_t y = 0;
        uint32_t code = 0;  // the button, the key symbol or the window
        bool down = false;
        uint32_t window = 0;  // Post only
        bool operator==(const Injection&) const = default;
    };

    void motion(int32_t x, int32_t y) override;
    void button(unsigned button, bool down) override;
    bool key(uint32_t keysym, bool down) override;
    void activate(uint32_t window) override;
    void postButton(uint32_t window, int32_t x, int32_t y, unsigned button, bool down) override;
    bool watchLocalInput(std::function<void(LocalInput)> handler) override;
    void stopWatching() override;

    // The person at this machine moves, clicks or types; reported only while watched.
    void playLocalInput(LocalInput input);
    bool watching() const { return static_cast<bool>(m_handler); }

    std::vector<Injection> injections;
    // Key symbols for which key() fails.
    std::vector<uint32_t> missingKeys;
    bool watchRefused = false;

private:
    std::function<void(LocalInput)> m_handler;
};

// A clipboard in memory: writes land at once and count as a change.
class TestClipboard final : public Clipboard {
public:
    std::optional<std::string> text() const override;
    void setText(std::string text) override;
    uint64_t changeCount() const override;

    // Another application copies something (nothing: content that is not text).
    void copyElsewhere(std::optional<std::string> text);
    std::vector<std::string> writes() const;

private:
    mutable std::mutex m_mutex;
    std::optional<std::string> m_text;
    uint64_t m_count = 0;
    std::vector<std::string> m_writes;
};

}  // namespace cvn::remoteinput
