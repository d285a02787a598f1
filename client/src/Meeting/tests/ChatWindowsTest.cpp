// Two people chat in windows: two client processes on the program's composition, their main windows side by side on
// one X server, signed in as two users of the fake service, their team chats at one fake chat service whose sign-in
// answer names the fake storage service. Bea's Contacts screen shows Ann with her status dot; Ann opens their chat
// from her Contacts screen, attaches a picture of one colour made here and writes to Bea with the keyboard; Bea's
// Messages screen shows the chat unread, she opens it, sees Ann's bubble and the picture's tile, and answers; Ann's
// chat list shows the answer. Bea's copy of the picture is the file itself, and the services carried the message and
// the picture once each. The screens are kept as PNG files in the test's folder (chat-windows-captures).
#include "EndToEndFixture.h"
#include "MeetingWindowsPointer.h"
#include "VideoCallScreen.h"

#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/FakeStorageService.h"
#include "cvn_testing/XvfbServer.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace chat_windows_test {

using cvn::testing::ClientProcess;
using cvn::testing::FakeChatServer;
using cvn::testing::FakeRestService;
using cvn::testing::FakeStorageService;
using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;
using cvn::testing::RestCall;
using e2e_fixture::answers;
using e2e_fixture::is;
using e2e_fixture::waitUntil;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace pointer = meeting_windows_pointer;
namespace cw = cvn::testing::chatwire;

constexpr uint64_t kAnn = 7001;
constexpr uint64_t kBea = 7002;
// A colleague with no program running: Bea's chat with her stays open while Ann writes.
constexpr uint64_t kCat = 7003;
constexpr int kWindowWidth = 1024;
constexpr int kWindowHeight = 768;
constexpr char kScreenSize[] = "2048x768";

// The picture Ann sends: one colour, larger than a thumbnail, which the native path scales to 1000 x 750.
constexpr int kPictureWidth = 1600;
constexpr int kPictureHeight = 1200;
constexpr std::array<uint8_t, 3> kPictureColour{0x1e, 0x8c, 0xd2};
constexpr char kAnnWrites[] = "hello bea here is the sea";
constexpr char kBeaAnswers[] = "thanks ann";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// RGB rows as a PNG file; false when it could not be written.
bool savePng(const fs::path& path, std::vector<uint8_t> rgb, int width, int height) {
    if (rgb.size() != size_t(width) * size_t(height) * 3) return false;
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, width, height, width * 3, nullptr, nullptr);
    if (!pixbuf) return false;
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
    if (error) g_error_free(error);
    g_object_unref(pixbuf);
    return saved;
}

bool near(const uint8_t* pixel, const std::array<uint8_t, 3>& colour) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(pixel[i]) - int(colour[i])) > 12) return false;
    return true;
}

// Each password sign-in gets its user's tokens and plan; the plan's id is the user's chat login and its "ws_token"
// the chat token.
HttpResponse plan(const std::string& id, const std::string& first) {
    return FakeRestService::json(R"({"retcode":0,"subscription":{"id":")" + id +
                                 R"(","status":"active","first_name":")" + first + R"(","last_name":"Test","email":")" +
                                 first + R"(@corp.example","user_id":"u-)" + id +
                                 R"(","access_code":"111222333","subscriber_pin":"8642","ws_token":"WS-)" + id +
                                 R"(","meeting_url":")" + id + R"(","managed":true,"toll_numbers":[]}})");
}

// A client's main window on the shared display, where its user last left it (the place its pages keep in the
// profile), with the display's mouse and keyboard.
class ChatWindow {
public:
    ChatWindow(const std::string& name, const fs::path& root, const cvn::testing::XvfbServer& screen, int left,
               std::vector<std::string> environment)
        : xvfb(screen), left(left), profile(root / name) {
        const fs::path pages = root / name / "data" / "Corvana" / "pages";
        fs::create_directories(pages);
        std::ofstream(pages / "Corvana state.json")
            << R"({"fullMonitor":0,"fullPlacement":[)" << left << ",0," << kWindowWidth << "," << kWindowHeight << "]}";
        environment.push_back("DISPLAY=" + xvfb.display());
        process = std::make_unique<ClientProcess>(CVN_E2E_WINDOW_CHILD, name, root, environment);
    }

    ClientProcess& client() { return *process; }

    // Where the page's point (0, 0) lies on the screen, from where the page sees the pointer.
    bool locate() {
        const auto origin = pointer::pageOrigin(
            xvfb.display(), [&] { return process->request("pointer", "pointer "); }, left + 300, 300);
        if (origin) offset = *origin;
        return origin && offset[0] >= left && offset[0] < left + kWindowWidth / 2;
    }

    // The box of what the selector finds, on the screen.
    std::optional<std::array<int, 4>> boxOf(const std::string& selector) {
        std::string last;
        int x = 0, y = 0, w = 0, h = 0;
        const bool found = answers(
            *process, "box " + selector,
            [&](const std::string& box) {
                return std::sscanf(box.c_str(), "%d %d %d %d", &x, &y, &w, &h) == 4 && w > 0 && h > 0;
            },
            last);
        if (!found) return std::nullopt;
        return std::array<int, 4>{x + offset[0], y + offset[1], w, h};
    }

    // The box once it stays put between two readings (lists lay out and scroll).
    std::optional<std::array<int, 4>> settledBoxOf(const std::string& selector) {
        auto at = boxOf(selector);
        decltype(at) was;
        for (int round = 0; round < 20 && at && at != was; ++round) {
            std::this_thread::sleep_for(150ms);
            was = at;
            at = boxOf(selector);
        }
        return at;
    }

    // The pointer over the centre of what the selector finds, once the page sees it there; a window that moved is
    // located again from where its page saw the pointer.
    std::optional<std::array<int, 2>> pointAt(const std::string& selector) {
        std::string seen;
        for (int attempt = 0; attempt < 4; ++attempt) {
            const auto box = settledBoxOf(selector);
            if (!box) break;
            const int x = (*box)[0] + (*box)[2] / 2, y = (*box)[1] + (*box)[3] / 2;
            if (!pointer::moveTo(xvfb.display(), x, y)) break;
            int px = 0, py = 0;
            bool saw = false;
            for (int round = 0; round < 40; ++round) {
                std::this_thread::sleep_for(50ms);
                seen = process->request("pointer", "pointer ");
                saw = std::sscanf(seen.c_str(), "pointer %d %d", &px, &py) == 2;
                if (saw && px == x - offset[0] && py == y - offset[1]) return std::array<int, 2>{x, y};
            }
            if (saw) offset = {x - px, y - py};
        }
        ADD_FAILURE() << "the page never saw the pointer over " << selector << ": " << seen
                      << "; shown: " << pointer::shownWindows(xvfb.display());
        return std::nullopt;
    }

    bool click(const std::string& selector) {
        const auto at = pointAt(selector);
        return at && pointer::clickAt(xvfb.display(), (*at)[0], (*at)[1]);
    }
    bool doubleClick(const std::string& selector) {
        const auto at = pointAt(selector);
        return at && pointer::doubleClickAt(xvfb.display(), (*at)[0], (*at)[1]);
    }

    // Whether the selector finds something within about three seconds.
    bool soonHas(const std::string& selector) {
        for (int round = 0; round < 20; ++round) {
            if (process->request("texts " + selector, "texts ") != "texts -") return true;
            std::this_thread::sleep_for(150ms);
        }
        return false;
    }

    // Clicks (or double-clicks) what the selector finds, again if nothing came of it, as a user would, until the page
    // shows what the click leads to.
    bool clickUntil(const std::string& selector, const std::string& leadsTo, bool twice = false) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (!(twice ? doubleClick(selector) : click(selector))) return false;
            if (soonHas(leadsTo)) return true;
        }
        ADD_FAILURE() << "a click on " << selector << " never led to " << leadsTo
                      << "; the page: " << process->request("text", "text ");
        return false;
    }

    // Until the selector finds something (with " :: text", something holding the text).
    bool has(const std::string& selector, std::string& shown) {
        return answers(
            *process, "texts " + selector, [](const std::string& t) { return t != "-"; }, shown);
    }

    // The keyboard to this window, as a window manager gives it on a click, then the text typed key by key (lower
    // case letters and blanks) and Return.
    bool type(const std::string& text) {
        if (!pointer::focusWindowAt(xvfb.display(), offset[0] + 10, offset[1] + 10)) return false;
        for (const char c : text) {
            const std::string keysym = c == ' ' ? "space" : std::string(1, c);
            if (!pointer::key(xvfb.display(), keysym.c_str(), true) ||
                !pointer::key(xvfb.display(), keysym.c_str(), false))
                return false;
            std::this_thread::sleep_for(15ms);
        }
        return pointer::key(xvfb.display(), "Return", true) && pointer::key(xvfb.display(), "Return", false);
    }

    // What the screen shows of the window: its page's area, row by row, RGB.
    std::vector<uint8_t> capture() const {
        return video_call_screen::screenPixels(xvfb.display(), offset[0], offset[1], kWindowWidth - (offset[0] - left),
                                               kWindowHeight - offset[1]);
    }
    int captureWidth() const { return kWindowWidth - (offset[0] - left); }
    int captureHeight() const { return kWindowHeight - offset[1]; }

    const cvn::testing::XvfbServer& xvfb;
    const int left;
    const fs::path profile;
    std::unique_ptr<ClientProcess> process;
    std::array<int, 2> offset{0, 0};
};

class ChatWindowsTest : public ::testing::Test, protected e2e_fixture::ScratchFolder {
protected:
    ChatWindowsTest() : ScratchFolder("cvn_e2e_chatwin") {
        fake.on("POST", "/api/v4/token", [](const RestCall& call) {
            const bool ann = call.param("username").rfind("ann", 0) == 0;
            return FakeRestService::json(std::string(R"({"access_token":")") + (ann ? "A1" : "A2") +
                                         R"(-SECRET","refresh_token":"R-SECRET","expires_in":3600})");
        });
        fake.on("GET", "/api/v4/subscription", [](const RestCall& call) {
            return call.http.header("Authorization") == "Bearer A1-SECRET" ? plan("s1", "ann") : plan("s2", "bea");
        });
        fake.on("GET", "/api/v4/country_code", FakeRestService::json(R"({"country_code":"us"})"));
        fake.on("GET", "/api/v4/user", FakeRestService::json(R"({"user":{"id":"u1","enable_presence":true}})"));
    }
    FakeChatServer::Options chatOptions() const {
        FakeChatServer::Options options;
        // The chat speaks TLS, as the service's does, under a CA the clients are given to trust.
        options.certificate = pki.issue({"127.0.0.1"});
        options.directory = {{"s1", kAnn, "Ann Test"}, {"s2", kBea, "Bea Test"}, {"s3", kCat, "Cat Test"}};
        options.relay = true;
        options.relayPresence = true;
        options.privateChatLoads = true;
        options.loginTwoSteps = true;
        options.resolve = true;
        options.storage = true;
        options.storageUrl = storage.baseUrl();
        options.storageContainer = storage.containerSid();
        options.storageToken = storage.token();
        // Each one's roster: the team's other people.
        options.rosterOf = [](uint64_t uid) {
            cw::Body roster;
            roster.u64(76, 5).str(8, "Team").mark();
            const struct {
                uint64_t uid;
                const char* first;
                const char* email;
                const char* name;
            } team[] = {{kAnn, "Ann", "ann@corp.example", "Ann Test"},
                        {kBea, "Bea", "bea@corp.example", "Bea Test"},
                        {kCat, "Cat", "cat@corp.example", "Cat Test"}};
            for (const auto& person : team)
                if (person.uid != uid)
                    roster.u64(4, person.uid)
                        .str(8, person.first)
                        .str(9, "Test")
                        .str(10, person.email)
                        .str(3, person.name)
                        .mark();
            return std::vector<std::string>{roster.bytes()};
        };
        return options;
    }
    // The presence configuration names the chat service; every other query gets an empty configuration.
    HttpResponse webConfig(const HttpRequest& request) const {
        if (request.target.find("query_action=presence") == std::string::npos)
            return HttpResponse::ok("{}", "application/json");
        return HttpResponse::ok(
            R"({"server":{"host":"127.0.0.1","url":"wss://127.0.0.1:)" + std::to_string(chat.port()) + R"("}})",
            "application/json");
    }
    std::vector<std::string> environment() const {
        return {"CVN_E2E_REST_URL=" + fake.baseUrl(), "CVN_E2E_CONFIG_URL=" + configServer.url(""),
                "CVN_E2E_TONE_HZ=440", "SSL_CERT_DIR=" + trust.string()};
    }
    void signIn(ChatWindow& window, const std::string& login) {
        ClientProcess& client = window.client();
        EXPECT_EQ(client.request("signin " + login + " PW-SECRET"), "ok");
        EXPECT_TRUE(client.waitFor([](auto& s) {
            return is(s, "signedin", "1") && is(s, "chat", "1") && is(s, "mainwindow", "1");
        })) << client.last();
        EXPECT_TRUE(window.locate()) << "the window never stood at " << window.left
                                     << ": shown: " << pointer::shownWindows(screen.display());
    }
    // The capture kept beside the test, for a person to look at.
    void keep(const ChatWindow& window, const std::vector<uint8_t>& pixels, const std::string& name) const {
        const fs::path folder = fs::current_path() / "chat-windows-captures";
        std::error_code ec;
        fs::create_directories(folder, ec);
        EXPECT_TRUE(savePng(folder / (name + ".png"), pixels, window.captureWidth(), window.captureHeight())) << name;
    }
    // The pixels of the box in a capture that differ clearly from its top-left corner's.
    static int drawnIn(const ChatWindow& window, const std::vector<uint8_t>& pixels, const std::array<int, 4>& box) {
        const int x0 = std::max(0, box[0] - window.offset[0]), y0 = std::max(0, box[1] - window.offset[1]);
        if (x0 >= window.captureWidth() || y0 >= window.captureHeight()) return 0;
        const uint8_t* corner = &pixels[(size_t(y0) * window.captureWidth() + x0) * 3];
        const std::array<uint8_t, 3> background{corner[0], corner[1], corner[2]};
        int drawn = 0;
        for (int y = y0; y < std::min(window.captureHeight(), y0 + box[3]); ++y)
            for (int x = x0; x < std::min(window.captureWidth(), x0 + box[2]); ++x)
                if (!near(&pixels[(size_t(y) * window.captureWidth() + x) * 3], background)) ++drawn;
        return drawn;
    }

    // The pixels of the box in a capture that are in the colour.
    static int inColour(const ChatWindow& window, const std::vector<uint8_t>& pixels, const std::array<int, 4>& box,
                        const std::array<uint8_t, 3>& colour) {
        const int x0 = std::max(0, box[0] - window.offset[0]), y0 = std::max(0, box[1] - window.offset[1]);
        int in = 0;
        for (int y = y0; y < std::min(window.captureHeight(), box[1] - window.offset[1] + box[3]); ++y)
            for (int x = x0; x < std::min(window.captureWidth(), box[0] - window.offset[0] + box[2]); ++x)
                if (near(&pixels[(size_t(y) * window.captureWidth() + x) * 3], colour)) ++in;
        return in;
    }
    // The picture's thumbnail drawn in its colour over most of the box its page reports for it, within the step's
    // bound. The last capture is kept under the name.
    bool showsThumbnail(ChatWindow& window, const std::string& selector, const std::string& name) const {
        std::vector<uint8_t> pixels;
        std::string seen = "not in the page";
        bool shown = false;
        const auto deadline = std::chrono::steady_clock::now() + ClientProcess::kStepBound;
        for (int round = 0; round < 200 && !shown && std::chrono::steady_clock::now() < deadline; ++round) {
            if (round > 0) std::this_thread::sleep_for(250ms);
            const auto box = window.settledBoxOf(selector);
            if (!box) continue;
            pixels = window.capture();
            const int in = inColour(window, pixels, *box, kPictureColour);
            const int area = (*box)[2] * (*box)[3];
            seen = std::to_string(in) + " of " + std::to_string(area) + " pixels in its colour";
            shown = (*box)[2] >= 40 && (*box)[3] >= 30 && in * 2 > area;
        }
        if (!pixels.empty()) keep(window, pixels, name);
        if (!shown)
            ADD_FAILURE() << "the thumbnail " << selector << " on " << name << ": " << seen
                          << "; the page: " << window.client().request("text", "text ");
        return shown;
    }

    // What the chat service carried: the new messages from the sender holding the text, and their copies to the
    // receiver.
    size_t messagesFrom(uint64_t sender, const std::string& text) const {
        size_t n = 0;
        for (const auto& p : chat.received())
            if (p.command == 18 && p.signedInAs == sender && p.body.find(text) != std::string::npos) ++n;
        return n;
    }
    size_t deliveriesTo(uint64_t receiver, const std::string& text) const {
        size_t n = 0;
        for (const auto& d : chat.relayed())
            if (d.to == receiver && d.packet.command == 18 && d.packet.body.find(text) != std::string::npos) ++n;
        return n;
    }

    FakeRestService fake;
    FakeStorageService storage;
    cvn::testing::TestPki pki;
    const std::filesystem::path trust = pki.writeTrustFolder(root / "trust");
    FakeChatServer chat{chatOptions()};
    cvn::testing::HttpTestServer configServer{[this](const HttpRequest& request) { return webConfig(request); }};
    cvn::testing::XvfbServer screen{kScreenSize};
};

TEST_F(ChatWindowsTest, TwoPeopleChatWithAPictureAndEachWindowShowsTheOthersMessages) {
    std::string error;
    ASSERT_TRUE(screen.start(&error)) << error;
    // The picture, made here.
    const fs::path picture = root / "sea.png";
    {
        std::vector<uint8_t> rgb(size_t(kPictureWidth) * kPictureHeight * 3);
        for (size_t i = 0; i < rgb.size(); i += 3) std::copy(kPictureColour.begin(), kPictureColour.end(), &rgb[i]);
        ASSERT_TRUE(savePng(picture, rgb, kPictureWidth, kPictureHeight));
    }
    const std::string pictureBytes = readFile(picture);

    ChatWindow annWindow("ann", root, screen, 0, environment());
    ChatWindow beaWindow("bea", root, screen, kWindowWidth, environment());
    ClientProcess& ann = annWindow.client();
    ClientProcess& bea = beaWindow.client();
    ASSERT_TRUE(ann.started() && bea.started());
    signIn(annWindow, "ann@corp.example");
    signIn(beaWindow, "bea@corp.example");
    if (HasFailure()) return;
    std::string shown;

    // Bea's Contacts screen lists Ann with her status dot, drawn.
    ASSERT_TRUE(beaWindow.clickUntil("sidebar li#contacts", "#contacts-view"));
    const std::string annRow = "#contacts-main div.contact:has(.status_icon) :: Ann Test";
    ASSERT_TRUE(beaWindow.has(annRow, shown)) << shown << "\n" << bea.request("text", "text ");
    const auto dot = beaWindow.settledBoxOf("#contacts-main div.contact .status_icon");
    ASSERT_TRUE(dot);
    {
        const auto pixels = beaWindow.capture();
        keep(beaWindow, pixels, "bea-contacts");
        EXPECT_GT(drawnIn(beaWindow, pixels, *dot), 4) << "Ann's status dot on Bea's screen";
    }

    // Bea opens her chat with Cat: the Messages screen shows it while Ann writes.
    ASSERT_TRUE(beaWindow.clickUntil("#contacts-main div.contact :: Cat Test", "#chats-view button.attach", true));
    ASSERT_TRUE(beaWindow.has("#chats-view header.chat :: Cat Test", shown)) << bea.request("text", "text ");

    // Ann opens the chat with Bea from her Contacts screen, attaches the picture and writes with the keyboard.
    ASSERT_TRUE(annWindow.clickUntil("sidebar li#contacts", "#contacts-view"));
    ASSERT_TRUE(annWindow.has("#contacts-main div.contact :: Bea Test", shown)) << shown;
    ASSERT_TRUE(annWindow.clickUntil("#contacts-main div.contact :: Bea Test", "#chats-view button.attach", true));
    EXPECT_EQ(ann.request("save-path " + picture.string()), "ok");
    ASSERT_TRUE(annWindow.clickUntil("#chats-view button.attach", "#chats-view .attachments .attachment.picture"));
    ASSERT_TRUE(annWindow.click("chat-panel textarea.message-text"));
    ASSERT_TRUE(annWindow.type(kAnnWrites));

    // The chat service takes the message and the storage service the picture.
    ASSERT_TRUE(waitUntil([&] { return messagesFrom(kAnn, kAnnWrites) > 0 && !storage.uploads().empty(); }))
        << "the service heard " << chat.received().size() << " packets; uploads: " << storage.uploads().size();

    // Bea's Messages screen shows the chat with Ann, unread, its badge drawn; she opens it.
    const std::string unreadRow = "#chats-list div.chat:has(.unread) :: Ann Test";
    ASSERT_TRUE(beaWindow.has(unreadRow, shown)) << bea.request("text", "text ");
    const auto badge = beaWindow.settledBoxOf("#chats-list div.chat .unread");
    ASSERT_TRUE(badge);
    {
        const auto pixels = beaWindow.capture();
        keep(beaWindow, pixels, "bea-unread");
        EXPECT_GT(drawnIn(beaWindow, pixels, *badge), 4) << "the unread badge on Bea's screen";
    }
    ASSERT_TRUE(beaWindow.clickUntil(unreadRow, "chat-panel message :: hello bea"));
    const auto uploads = storage.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    const std::string sid = uploads[0].sid;
    ASSERT_FALSE(sid.empty());
    const std::string tile = ".attachment_picture[sid=\"" + sid + "\"]";
    ASSERT_TRUE(beaWindow.has("chat-panel message " + tile, shown)) << bea.request("text", "text ");

    // Bea answers; her answer reaches Ann's chat list.
    ASSERT_TRUE(beaWindow.click("chat-panel textarea.message-text"));
    ASSERT_TRUE(beaWindow.type(kBeaAnswers));
    ASSERT_TRUE(annWindow.has("#chats-list div.chat .last-message :: thanks ann", shown))
        << ann.request("text", "text ");

    // The picture's tile in both windows holds its thumbnail, the scaled copy the native path made, in its colour
    // where the pages have it.
    const std::string thumbnail = "chat-panel " + tile + " picture:not([icon]) img";
    // Bea's window, captured: Ann's bubble and the picture's tile where her page has them.
    {
        const auto bubble = beaWindow.settledBoxOf(std::string("chat-panel message .bubble :: ") + kAnnWrites);
        ASSERT_TRUE(bubble);
        const auto pixels = beaWindow.capture();
        keep(beaWindow, pixels, "bea-chat");
        EXPECT_GT(drawnIn(beaWindow, pixels, *bubble), 40) << "Ann's bubble on Bea's screen";
        EXPECT_TRUE(showsThumbnail(beaWindow, thumbnail, "bea-thumbnail")) << "the picture's tile on Bea's screen";
    }
    // The header of Ann's chat with Bea: Bea's status line alone, Active.
    EXPECT_TRUE(answers(
        ann, "texts #chats-view header.chat .status-line", [](const std::string& t) { return t == "Active"; }, shown))
        << shown;
    // Ann's window, captured: Bea's answer in the chat's row, and her bubble in the open conversation.
    {
        const auto row = annWindow.settledBoxOf("#chats-list div.chat .last-message :: thanks ann");
        const auto bubble = annWindow.settledBoxOf(std::string("chat-panel message .bubble :: ") + kBeaAnswers);
        ASSERT_TRUE(row && bubble) << ann.request("text", "text ");
        const auto pixels = annWindow.capture();
        keep(annWindow, pixels, "ann-chat");
        EXPECT_GT(drawnIn(annWindow, pixels, *row), 20) << "Bea's answer in Ann's chat list";
        EXPECT_GT(drawnIn(annWindow, pixels, *bubble), 40) << "Bea's bubble on Ann's screen";
        EXPECT_TRUE(showsThumbnail(annWindow, thumbnail, "ann-thumbnail")) << "the picture's tile on Ann's screen";
    }
    for (ChatWindow* window : {&annWindow, &beaWindow})
        EXPECT_TRUE(answers(
            window->client(), "text",
            [](const std::string& t) {
                return t.find(kAnnWrites) != std::string::npos && t.find(kBeaAnswers) != std::string::npos;
            },
            shown))
            << window->left << ": " << shown;

    // Once each: the message, the picture's upload and the message that carries it, and their copies to the other.
    EXPECT_EQ(messagesFrom(kAnn, kAnnWrites), 1u);
    EXPECT_EQ(deliveriesTo(kBea, kAnnWrites), 1u);
    EXPECT_EQ(messagesFrom(kBea, kBeaAnswers), 1u);
    EXPECT_EQ(deliveriesTo(kAnn, kBeaAnswers), 1u);
    EXPECT_EQ(storage.uploads().size(), 1u);
    const auto file = std::find_if(uploads[0].parts.begin(), uploads[0].parts.end(),
                                   [](const auto& part) { return part.fileName.has_value(); });
    ASSERT_NE(file, uploads[0].parts.end());
    EXPECT_TRUE(file->data == pictureBytes) << "the uploaded file is the picture";
    EXPECT_EQ(deliveriesTo(kBea, sid), 1u) << "the picture's message reached Bea once";
    EXPECT_TRUE(storage.violations().empty()) << storage.violations().front();
    // Bea's copy of the picture, downloaded for her conversation, is the file byte for byte.
    const auto copies = [&] {
        std::vector<fs::path> found;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(beaWindow.profile, ec); !ec && it != fs::end(it);
             it.increment(ec))
            if (it->is_regular_file(ec) && it->file_size(ec) == pictureBytes.size() &&
                readFile(it->path()) == pictureBytes)
                found.push_back(it->path());
        return found;
    };
    EXPECT_TRUE(waitUntil([&] { return copies().size() == 1; })) << copies().size() << " under " << beaWindow.profile;
    // The native path made the thumbnail of Bea's copy: 1000 x 750, in the picture's colour.
    std::optional<fs::path> thumbnailFile;
    EXPECT_TRUE(waitUntil([&] {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(beaWindow.profile, ec); !ec && it != fs::end(it);
             it.increment(ec))
            if (it->path().filename() == ":thumbnail.jpg" && fs::exists(it->path().parent_path() / ":thumbnail.info"))
                thumbnailFile = it->path();
        return thumbnailFile.has_value();
    }));
    if (thumbnailFile) {
        GError* error = nullptr;
        GdkPixbuf* made = gdk_pixbuf_new_from_file(thumbnailFile->c_str(), &error);
        if (error) g_error_free(error);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(gdk_pixbuf_get_width(made), 1000);
        EXPECT_EQ(gdk_pixbuf_get_height(made), 750);
        const uint8_t* centre =
            gdk_pixbuf_get_pixels(made) + 375 * gdk_pixbuf_get_rowstride(made) + 500 * gdk_pixbuf_get_n_channels(made);
        EXPECT_TRUE(near(centre, kPictureColour)) << int(centre[0]) << "," << int(centre[1]) << "," << int(centre[2]);
        g_object_unref(made);
    }
    // Both users quit; each client ends cleanly, its windows and their chats gone before its threads (a sanitizer
    // report at exit ends a child with another status).
    for (ClientProcess* client : {&ann, &bea}) {
        client->send("quit");
        client->closeInput();
    }
    EXPECT_EQ(ann.waitExit(60s), 0) << "Ann's client; " << e2e_fixture::logTail(ann);
    EXPECT_EQ(bea.waitExit(60s), 0) << "Bea's client; " << e2e_fixture::logTail(bea);
}

}  // namespace chat_windows_test
