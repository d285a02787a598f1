#include "Update/Changelog/Changelog.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace Update {

namespace {

const char kMarker[] = "#### Version";

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// The language comes from the preferences and the pages: never let it change the shape of the URL.
std::string percentEncoded(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string changelogUrl(const std::string& base, const std::string& lang) {
    const std::string encoded = percentEncoded(lang);
    if (endsWith(base, "/nc/get")) return base + "?changelog=" + encoded;
    if (lang == "en") return base + "/changelog.txt";
    return base + "/changelog." + encoded + ".txt";
}

Changelog::Changelog(boost::asio::io_context& io, std::function<std::string()> preferredLang)
    : rz::HTTPRequestContainer(io), m_preferredLang(std::move(preferredLang)) {}

Changelog::~Changelog() { cancelAll(); }

void Changelog::load(const std::string& url, const std::string& lang, const std::filesystem::path& path) {
    CVN_DCHECK_MAIN_THREAD();
    if (loading) return;
    std::string language = lang;
    if (language.empty() && m_preferredLang) language = m_preferredLang();
    if (language.empty()) language = "en";
    rz::HTTPRequest::RequestParams params;
    params.url = changelogUrl(url, language);
    localPath = path;
    loading = true;
    if (!request(params)) {
        // No callback will come for a request that did not start: end it failed, later, as every download ends.
        post_to_main_thread([self = shared_from_this()] { self->onUIRequestComplete({}, false); });
    }
}

void Changelog::onRequestSuccess(RefObj::Ptr<rz::HTTPRequest> request) { complete(std::move(request), true); }

void Changelog::onRequestError(RefObj::Ptr<rz::HTTPRequest> request, const std::string&, unsigned) {
    complete(std::move(request), false);
}

void Changelog::onRequestProgress(RefObj::Ptr<rz::HTTPRequest>, unsigned long long, unsigned long long) {}

void Changelog::complete(RefObj::Ptr<rz::HTTPRequest> request, bool ok) {
    if (ok) {
        rz::HTTPRequestContainer::onRequestSuccess(request);
    } else {
        rz::HTTPRequestContainer::onRequestError(request, std::string(), 0);
    }
    // An owner letting go right now waits for nothing.
    std::shared_ptr<Changelog> self = weak_from_this().lock();
    if (!self) return;
    post_to_main_thread([self = std::move(self), request = std::move(request), ok]() mutable {
        self->onUIRequestComplete(std::move(request), ok);
    });
}

void Changelog::onUIRequestComplete(RefObj::Ptr<rz::HTTPRequest> request, bool ok) {
    CVN_DCHECK_MAIN_THREAD();
    loading = false;
    if (ok && request) {
        auto response = request->getResponse(rz::HTTPRequest::Response::Text);
        content = response ? response->text : std::string();
        if (!saveFile(localPath)) LOGF(Log::WRN, "[update] changelog not saved");
    }
    loadSignal(ok);
}

bool Changelog::loadFile(const std::filesystem::path& path) {
    CVN_DCHECK_MAIN_THREAD();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    localPath = path;
    content = std::move(text);
    return true;
}

bool Changelog::saveFile(const std::filesystem::path& path) const {
    CVN_DCHECK_MAIN_THREAD();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << content;
    out.flush();
    return true;
}

std::string Changelog::contentForVersion(const std::string& version, bool inclusive) const {
    CVN_DCHECK_MAIN_THREAD();
    if (version.empty()) return content;
    if (content.empty()) return {};
    const size_t pos = content.find(std::string(kMarker) + " " + version);
    if (pos == std::string::npos) return {};
    const size_t eol = content.find('\n', pos);
    if (eol == std::string::npos) return inclusive ? content.substr(pos) : std::string();
    size_t next = content.find(kMarker, eol);
    if (next == std::string::npos) next = content.size();
    const size_t from = inclusive ? pos : eol;
    return content.substr(from, next - from);
}

std::string Changelog::contentFromVersion(const std::string& version, bool inclusive) const {
    CVN_DCHECK_MAIN_THREAD();
    if (version.empty()) return content;
    if (content.empty()) return {};
    const size_t pos = content.find(std::string(kMarker) + " " + version);
    if (pos == std::string::npos) return content;
    if (inclusive) return content.substr(pos);
    const size_t eol = content.find('\n', pos);
    if (eol == std::string::npos) return {};
    const size_t next = content.find(kMarker, eol);
    if (next == std::string::npos) return {};
    return content.substr(next);
}

}  // namespace Update
