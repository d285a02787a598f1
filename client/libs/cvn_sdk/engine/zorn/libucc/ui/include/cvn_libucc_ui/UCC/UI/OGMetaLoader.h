#pragma once

#include "cvn_common/ASIO/BaseHTTPLoader.h"

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <string>

namespace UCC::UI {

// Fetches one page on the io thread and reads its title, description and image from its Open Graph tags (or
// its title element); pages are read up to their body and up to 64 KiB. start() on any thread, the rest on the
// io thread.
class OGMetaLoader : public ASIO::BaseHTTPLoader {
public:
    explicit OGMetaLoader(boost::asio::io_context& io);

    void start(const std::string& url);

    static constexpr uint32_t kMaxPage = 65536;

    // Read once the load has reported.
    const std::string& url() const { return m_url; }
    const std::string& title() const { return m_title; }
    const std::string& description() const { return m_description; }
    const std::string& image() const { return m_image; }

protected:
    ~OGMetaLoader() override;

    void doProcessNewData(unsigned count) override;
    void onStateChanged() override;
    void onError(const char* text) override;

    // Io thread.
    virtual void onDone();
    virtual void onFail();

    // False for a content type that is not a page; an HTML one may name the page's character set.
    bool takeContentType(const std::string& contentType);
    // Reads the head of a page into the fields; the page's texts are outside input.
    void parsePage(const char* begin, const char* end);

    std::string m_url;
    // The loader closed the connection itself.
    bool m_aborted = false;
    bool m_checkContentType = true;
    const char* m_cursor = nullptr;
    const char* m_end = nullptr;
    // Empty: UTF-8.
    std::string m_charset;
    std::string m_pageTitle;
    std::string m_title;
    std::string m_description;
    std::string m_image;
};

}  // namespace UCC::UI
