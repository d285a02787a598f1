/*
 * Runs the GTK clipboard against a second X client on the same private display. OtherApplication
 * owns or requests the CLIPBOARD selection through Xlib, and its spin() alternates GLib iterations
 * with its own event handling, because both sides live on one thread and each must get to answer
 * the other. The tests cover copies made elsewhere, text set from another thread, and reads from
 * another thread while a copy arrives.
 */
#include "cvn_platform_remoteinput/RemoteInput.h"

#include "XDesktop.h"
#include "cvn_platform_mainloop/MainLoop.h"

// GoogleTest first: the X headers define macros (None, Bool) that its names would collide with.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <glib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace cvn::remoteinput {
namespace {

using namespace std::chrono_literals;

// Another application on the display, which copies to and pastes from CLIPBOARD through Xlib alone.
class OtherApplication {
public:
    // The fixture makes it before its SetUp: the private X server has to come up here first.
    OtherApplication() : m_display(xDesktop().empty() ? XOpenDisplay(nullptr) : nullptr) {
        if (!m_display) return;
        // Not mapped: the window only serves as owner and requestor of the selection.
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        m_targets = XInternAtom(m_display, "TARGETS", False);
        m_png = XInternAtom(m_display, "image/png", False);
        m_property = XInternAtom(m_display, "CVN_PASTE", False);
    }
    ~OtherApplication() {
        if (m_display) XCloseDisplay(m_display);
    }

    // Copies text, or (nothing) content offered only as a picture.
    void copy(std::optional<std::string> text) {
        // Set before the selection is taken, since requests are answered from m_offer from then
        // on.
        m_offer = std::move(text);
        XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
        XSync(m_display, False);
    }

    // Pastes as UTF-8 text while the GLib loop serves the owner; nothing when no text came in 10 s.
    std::optional<std::string> paste() {
        // Both are reset so that an earlier paste cannot pass for the answer to this one.
        m_pasted.reset();
        m_answered = false;
        XConvertSelection(m_display, m_clipboard, m_utf8, m_property, m_window, CurrentTime);
        XSync(m_display, False);
        spin([&] { return m_answered; });
        return m_pasted;
    }

    // Runs the GLib loop and serves this application's selection until done() holds, at most 10 s.
    void spin(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            // Takes what GLib has ready without blocking, so the X side gets its turn; the 2 ms
            // sleep keeps the wait from using a whole processor.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            serve();
            g_usleep(2000);
        }
    }

private:
    void serve() {
        XSync(m_display, False);
        while (XPending(m_display) > 0) {
            XEvent ev;
            XNextEvent(m_display, &ev);
            if (ev.type == SelectionNotify) {
                // A refusal is an answer too: property 0 means the owner could not convert, and
                // paste() returns nothing at once instead of after 10 s.
                m_answered = true;
                if (ev.xselection.property == 0) continue;
                Atom type = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                // The length is in units of 4 bytes, so up to 262144 bytes are read; True deletes
                // the property once it has been read to its end.
                if (XGetWindowProperty(m_display, m_window, m_property, 0, 1 << 16, True, AnyPropertyType, &type,
                                       &format, &count, &after, &data) == Success &&
                    data) {
                    m_pasted = std::string(reinterpret_cast<char*>(data), count);
                    XFree(data);
                }
            } else if (ev.type == SelectionRequest) {
                answer(ev.xselectionrequest);
            }
        }
    }

    void answer(const XSelectionRequestEvent& req) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = req.requestor;
        reply.xselection.selection = req.selection;
        reply.xselection.target = req.target;
        reply.xselection.time = req.time;
        // Property 0 tells the requestor that the conversion was refused; it stays so unless a
        // branch below stores data.
        reply.xselection.property = 0;
        if (req.target == m_targets) {
            // A picture is offered without UTF8_STRING, so the clipboard under test finds content
            // but no text. Xlib takes format 32 data as an array of longs, which fits Atom.
            const Atom offered[] = {m_targets, m_offer ? m_utf8 : m_png};
            XChangeProperty(m_display, req.requestor, req.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 2);
            reply.xselection.property = req.property;
        } else if (req.target == m_utf8 && m_offer) {
            XChangeProperty(m_display, req.requestor, req.property, m_utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(m_offer->data()), static_cast<int>(m_offer->size()));
            reply.xselection.property = req.property;
        }
        // Sent on refusal as well, since the requestor is waiting for it.
        XSendEvent(m_display, req.requestor, False, 0, &reply);
        XFlush(m_display);
    }

    Display* m_display;
    Window m_window = 0;
    Atom m_clipboard = 0, m_utf8 = 0, m_targets = 0, m_png = 0, m_property = 0;
    std::optional<std::string> m_offer;
    std::optional<std::string> m_pasted;
    bool m_answered = false;
};

class GtkClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xDesktop().empty()) << xDesktop();
        clipboard = Clipboard::createGtk();
        ASSERT_TRUE(clipboard);
    }

    // Declared before the clipboard, so the loop is there when SetUp creates it and is destroyed
    // after it.
    std::unique_ptr<mainloop::MainLoop> loop = mainloop::createGLibMainLoop();
    std::unique_ptr<Clipboard> clipboard;
    OtherApplication other;
};

TEST_F(GtkClipboardTest, AnotherApplicationsCopyIsCountedOnceItsTextIsAtHand) {
    struct Case {
        const char* name;
        std::optional<std::string> copied;
    };
    const Case cases[] = {
        {"text", "first copy"}, {"UTF-8", "Grüße ☃"}, {"a picture only", std::nullopt}, {"text again", "second copy"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each copy must add exactly one. The read that the clipboard starts when it is created is
        // not counted and so cannot disturb this.
        const uint64_t before = clipboard->changeCount();
        other.copy(c.copied);
        other.spin([&] { return clipboard->changeCount() > before; });
        EXPECT_EQ(clipboard->changeCount(), before + 1);
        // Checked without further waiting, because the count rises after the text is stored. The
        // picture has to replace the UTF-8 text before it with nothing.
        EXPECT_EQ(clipboard->text(), c.copied);
    }
}

TEST_F(GtkClipboardTest, TextSetFromAnotherThreadIsPastedElsewhere) {
    const uint64_t before = clipboard->changeCount();
    // After join() the text is not on the clipboard yet: setText() only posts the write, which
    // runs on this thread inside spin(). The count goes up when the write has been read back.
    std::thread([&] { clipboard->setText("from the peer ☃"); }).join();
    other.spin([&] { return clipboard->changeCount() > before; });
    EXPECT_EQ(clipboard->text(), "from the peer ☃");
    EXPECT_EQ(other.paste(), "from the peer ☃");
}

// The SDK's thread reads the clipboard while the main loop takes in what another application copied.
TEST_F(GtkClipboardTest, AnotherThreadReadsTextCopiedElsewhereAsItArrives) {
    std::atomic<bool> seen{false};
    std::thread reader([&] {
        const auto until = std::chrono::steady_clock::now() + 5s;
        // The time limit ends the thread even if the text does not come, so join() below returns.
        while (!seen && std::chrono::steady_clock::now() < until) {
            if (clipboard->text() == std::optional<std::string>("copied elsewhere")) seen = true;
            std::this_thread::yield();
        }
    });
    other.copy("copied elsewhere");
    // This thread has to keep the loop running, as the copied text is taken in there.
    other.spin([&] { return seen.load(); });
    reader.join();
    EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace cvn::remoteinput
