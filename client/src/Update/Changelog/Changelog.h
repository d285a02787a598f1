#pragma once

#include "cvn_webservices/rz/HTTPRequestContainer.h"

#include <boost/asio/ts/netfwd.hpp>
#include <boost/signals2/signal.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace Update {

// The per-language notes of the client's versions: downloaded, kept in memory and in a local copy, and cut into
// version sections ("#### Version <v>" headers, newest first). Always owned through a shared pointer.
class Changelog final : public rz::HTTPRequestContainer, public std::enable_shared_from_this<Changelog> {
public:
    // The HTTP work runs on io; preferredLang gives the user's language when a load names none.
    Changelog(boost::asio::io_context& io, std::function<std::string()> preferredLang);
    ~Changelog() override;

    // Main thread only. Starts one download of the language's changelog from the base url; ignored while one runs.
    // A successful download replaces the content and is saved to path.
    void load(const std::string& url, const std::string& lang, const std::filesystem::path& path);
    // Main thread only. False, and nothing changed, when the file cannot be opened.
    bool loadFile(const std::filesystem::path& path);
    bool saveFile(const std::filesystem::path& path) const;
    // The notes of one version, from the line feed ending its header (or from the header when inclusive) up to the
    // next header; empty when the version has no header.
    std::string contentForVersion(const std::string& version, bool inclusive) const;
    // The sections after the version's own (from its header when inclusive); the whole text when it has no header.
    std::string contentFromVersion(const std::string& version, bool inclusive) const;

    // Main thread; true when a download succeeded.
    boost::signals2::signal<void(bool)> loadSignal;
    // Main thread only.
    std::string content;
    std::filesystem::path localPath;
    bool loading = false;

private:
    void onRequestSuccess(RefObj::Ptr<rz::HTTPRequest> request) override;
    void onRequestError(RefObj::Ptr<rz::HTTPRequest> request, const std::string& text, unsigned code) override;
    void onRequestProgress(RefObj::Ptr<rz::HTTPRequest> request, unsigned long long done,
                           unsigned long long total) override;
    void complete(RefObj::Ptr<rz::HTTPRequest> request, bool ok);
    void onUIRequestComplete(RefObj::Ptr<rz::HTTPRequest> request, bool ok);

    const std::function<std::string()> m_preferredLang;
};

// The request address of a changelog download; the language is percent-encoded.
std::string changelogUrl(const std::string& base, const std::string& lang);

}  // namespace Update
