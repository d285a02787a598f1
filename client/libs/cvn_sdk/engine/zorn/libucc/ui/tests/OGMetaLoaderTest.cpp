#include "cvn_libucc_ui/UCC/UI/OGMetaLoader.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace cvn::testing {
namespace og_meta_loader_test {

using UCC::UI::OGMetaLoader;

// The reader's steps without a load.
class PageReader final : public OGMetaLoader {
public:
    explicit PageReader(boost::asio::io_context& io) : OGMetaLoader(io) {}
    bool read(const std::string& contentType, const std::string& page) {
        const bool page_ = takeContentType(contentType);
        parsePage(page.data(), page.data() + page.size());
        return page_;
    }
    const std::string& charset() const { return m_charset; }
    const std::string& pageTitle() const { return m_pageTitle; }
    const std::string& title() const { return m_title; }
    const std::string& description() const { return m_description; }
    const std::string& image() const { return m_image; }

private:
    ~PageReader() override = default;
};

struct PageCase {
    const char* name;
    const char* contentType;
    std::string page;
    const char* pageTitle;
    const char* title;
    const char* description;
    const char* image;
};

TEST(OGMetaLoaderTest, PagesGiveTheirTitleDescriptionAndImage) {
    const PageCase cases[] = {
        {"title element only", "text/html", "<html><head><TITLE> Plain page </TITLE></head>", "Plain page", "", "", ""},
        {"nothing to show", "text/html", "<html><head></head><body>hi</body>", "", "", "", ""},
        {"open graph tags", "text/html",
         R"(<head><meta property="og:title" content="T"><meta property='og:description' content='D'/>)"
         R"(<META PROPERTY="OG:IMAGE" CONTENT="https://img.example/i.png"></head>)",
         "", "T", "D", "https://img.example/i.png"},
        {"content before property, property over name", "text/html",
         R"(<meta content="C" name="og:description" property="og:title"><meta property="og:description" )"
         R"(name="og:title" content="E">)",
         "", "C", "E", ""},
        {"an unquoted value stops at a slash", "text/html", "<meta property=og:image content=http://x.example/y>", "",
         "", "", "http:"},
        {"nothing after the body", "text/html",
         R"(<meta property="og:title" content="head"><body><meta property="og:description" content="late">)", "",
         "head", "", ""},
        {"a second tag appends", "text/html",
         R"(<meta property="og:image" content="a"><meta property="og:image" content="b">)", "", "", "", "ab"},
        {"references", "text/html",
         R"(<meta property="og:title" content="&amp; &#39;x&#x27; &#39 &bogus; &NBSP;&euro;&lt;&#;">)", "",
         "& 'x' &#39 &bogus;  \xE2\x82\xAC<&#;", "", ""},
        {"a reference past what UTF-8 carries stays", "text/html",
         R"(<meta property="og:title" content="&#x110000; &#55296; &#99999999999999999999;">)", "",
         "&#x110000; &#55296; &#99999999999999999999;", "", ""},
        {"a single-byte code page", "text/html; charset=windows-1252",
         "<title>caf\xE9</title><meta property=\"og:description\" content=\" \x80 5 \">", "caf\xC3\xA9", "",
         "\xE2\x82\xAC 5", ""},
        {"not UTF-8 without a charset", "text/html", "<title>caf\xE9</title><meta property=og:title content=ok>", "",
         "ok", "", ""},
        {"an unknown charset", "text/html; charset=no-such-set", "<title>x</title>", "", "", "", ""},
        {"a tag without its end", "text/html", "<title>x</title><meta property=\"og:title\" content=\"cut", "x", "cut",
         "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boost::asio::io_context io;
        RefObj::Ptr<PageReader> reader(new PageReader(io));
        EXPECT_TRUE(reader->read(c.contentType, c.page));
        EXPECT_EQ(reader->pageTitle(), c.pageTitle);
        EXPECT_EQ(reader->title(), c.title);
        EXPECT_EQ(reader->description(), c.description);
        EXPECT_EQ(reader->image(), c.image);
    }
}

TEST(OGMetaLoaderTest, TheContentTypeDecidesWhetherAndHowAPageIsRead) {
    struct Case {
        const char* contentType;
        bool page;
        const char* charset;  // empty: UTF-8
    } cases[] = {
        {"", true, ""},
        {"text/html", true, ""},
        {"text/html; charset=ISO-8859-1", true, "ISO-8859-1"},
        {"text/html;charset=utf-8", true, ""},
        {"TEXT/HTML; CHARSET = UTF8", true, ""},
        {"text/html; charset=", true, ""},
        {"text/html; ; ;  charset=koi8-r ; q=1", true, "koi8-r"},
        {"text/html; a=1; b=2; c=3; d=4; e=5; f=6; charset=x; g=7", true, "x; g=7"},
        {"text/html; charset=8utf", true, "8utf"},
        {"image/png", false, ""},
        {"application/json", false, ""},
    };
    for (const auto& c : cases) {
        boost::asio::io_context io;
        RefObj::Ptr<PageReader> reader(new PageReader(io));
        EXPECT_EQ(reader->read(c.contentType, ""), c.page) << c.contentType;
        EXPECT_EQ(reader->charset(), c.charset) << c.contentType;
    }
}

// The loads themselves, from a local server.
class RecordingLoader final : public OGMetaLoader {
public:
    using OGMetaLoader::OGMetaLoader;
    void onDone() override {
        OGMetaLoader::onDone();
        title = m_title;
        image = m_image;
        outcome = 1;
    }
    void onFail() override {
        OGMetaLoader::onFail();
        outcome = 2;
    }
    std::atomic<int> outcome{0};
    std::string title;
    std::string image;

private:
    ~RecordingLoader() override = default;
};

TEST(OGMetaLoaderTest, ALoadEndsOnceWithAPreviewOnlyForAPageWithATitle) {
    const std::string big = "<title>first</title>" + std::string(70000, ' ') + "<meta property=og:image content=x>";
    struct Case {
        const char* name;
        HttpResponse response;
        int outcome;  // 1 done, 2 failed
        const char* title;
        const char* image;
        const char* log = nullptr;
    };
    HttpResponse noType;
    noType.body = "<title>untyped</title>";
    HttpResponse missing = HttpResponse::ok("<title>Not here</title>", "text/html");
    missing.status = 404;
    HttpResponse moved;
    moved.status = 302;
    moved.headers = {{"Location", "/moved"}};
    const Case cases[] = {
        {"a page",
         HttpResponse::ok(R"(<meta property="og:title" content="Hello"><meta property="og:image" )"
                          R"(content="i.png">)",
                          "text/html; charset=utf-8"),
         1, "Hello", "i.png"},
        {"a page without a content type", noType, 1, "untyped", ""},
        {"a missing page with a title", missing, 2, "", ""},
        {"an image", HttpResponse::ok(std::string(9000, '\x89'), "image/png"), 2, "", "",
         "OGMetaLoader ignore content type [image/png]"},
        {"a page cut at 64 KiB", HttpResponse::ok(big, "text/html"), 1, "first", "", "OGMetaLoader too much data"},
        {"a moved page", moved, 1, "Moved here", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestServer server([&](const HttpRequest& request) {
            if (request.target == "/moved") return HttpResponse::ok("<title>Moved here</title>", "text/html");
            return c.response;
        });
        boost::asio::io_context io;
        RefObj::Ptr<RecordingLoader> loader(new RecordingLoader(io));
        LogCapture log;
        loader->start(server.url("/page"));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (loader->outcome == 0 && std::chrono::steady_clock::now() < end) {
            io.restart();
            io.run_for(std::chrono::milliseconds(20));
        }
        io.restart();
        io.poll();
        EXPECT_EQ(loader->outcome, c.outcome);
        EXPECT_EQ(loader->title, c.title);
        EXPECT_EQ(loader->image, c.image);
        // A link from chat text is fetched as any page would be: a plain GET carrying no credential.
        const auto requests = server.requests();
        ASSERT_FALSE(requests.empty());
        for (const auto& r : requests) {
            EXPECT_EQ(r.method, "GET");
            EXPECT_TRUE(r.body.empty());
            for (const char* h : {"Authorization", "Proxy-Authorization", "Cookie"}) {
                EXPECT_EQ(r.header(h), "") << h;
            }
        }
        if (c.log) {
            EXPECT_TRUE(log.contains(Log::DG2, c.log));
            EXPECT_FALSE(log.contains(Log::FLT, "can't load URL")) << "a load given up on is not an error";
        }
    }
}

TEST(OGMetaLoaderTest, ALinkThatCannotStartFailsOnTheIoThreadAfterStart) {
    boost::asio::io_context io;
    RefObj::Ptr<RecordingLoader> loader(new RecordingLoader(io));
    LogCapture log;
    loader->start("not a link");
    EXPECT_EQ(loader->outcome, 0) << "reported later, on the io thread";
    io.run_for(std::chrono::seconds(5));
    EXPECT_EQ(loader->outcome, 2);
    EXPECT_TRUE(log.contains(Log::PNC, "Fail start OGMetaLoader for [not a link]"));
}

}  // namespace og_meta_loader_test
}  // namespace cvn::testing
