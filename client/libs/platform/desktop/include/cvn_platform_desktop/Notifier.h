#pragma once

#include <functional>
#include <memory>
#include <string>

namespace cvn::desktop {

// Desktop notifications through the session's notification server. At most one of ours is on screen: showing a
// new one closes the previous one first. A click (the "default" action) runs the click handler on the main loop.
// Main thread only.
class Notifier {
public:
    virtual ~Notifier() = default;
    // Reports false when the server could not be reached; the reason is logged once, never the texts.
    virtual bool show(const std::string& title, const std::string& text, bool sound) = 0;
    // Closes ours, if one is on screen.
    virtual void closeAll() = 0;
    virtual void setClickHandler(std::function<void()> onClick) = 0;

    static std::unique_ptr<Notifier> create(const std::string& applicationName);
};

// The text with "&", "<" and ">" as entities: notification servers read markup in bodies (the summary is plain
// text), and our texts carry names people typed, which must show as typed. show escapes the body with it.
std::string escapeMarkup(const std::string& text);

}  // namespace cvn::desktop
