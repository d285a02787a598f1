// Reads arbitrary bytes as a page of a link preview, under one of a few content types: whatever the page holds,
// the title, description and image read from it are valid UTF-8 and never longer than the page allows.
#include "cvn_libucc_ui/UCC/UI/OGMetaLoader.h"

#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class FuzzPageReader final : public UCC::UI::OGMetaLoader {
public:
    explicit FuzzPageReader(boost::asio::io_context& io) : OGMetaLoader(io) {}
    void read(const std::string& contentType, const char* begin, const char* end) {
        takeContentType(contentType);
        parsePage(begin, end);
    }
    const std::string* fields[4] = {&m_pageTitle, &m_title, &m_description, &m_image};

private:
    ~FuzzPageReader() override = default;
};

bool validUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
        if (n == 9 || (n > 0 && i + n >= s.size())) return false;
        for (size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 17)) return 0;
    static const char* kTypes[] = {"",
                                   "text/html",
                                   "text/html; charset=windows-1252",
                                   "text/html; charset=utf-8",
                                   "text/html; charset=koi8-r",
                                   "text/html; charset=no-such-set"};
    boost::asio::io_context io;
    RefObj::Ptr<FuzzPageReader> reader(new FuzzPageReader(io));
    const auto* page = reinterpret_cast<const char*>(data + 1);
    reader->read(kTypes[data[0] % 6], page, page + size - 1);
    for (const std::string* field : reader->fields) {
        if (!validUtf8(*field)) std::abort();
        // A byte of a single-byte set grows to at most three; a reference never grows.
        if (field->size() > 3 * size) std::abort();
    }
    return 0;
}
