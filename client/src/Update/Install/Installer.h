#pragma once

#include "cvn_webservices/rz/HTTPRequestContainer.h"

#include <boost/asio/ts/netfwd.hpp>
#include <boost/signals2/signal.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Update {

namespace Platform {

// Runs a verified package. Not copyable.
class Installer {
public:
    struct LaunchParameters {
        // Empty: do not download, only verify and run.
        std::string url;
        std::filesystem::path directory;
        std::filesystem::path fileName;
        std::vector<std::string> arguments;
        // Expected MD5, 32 lower-case hexadecimal characters; empty: no check.
        std::string hash;
        // Add-on packages only: run in the background and report through completeSignal.
        bool async = false;
    };

    explicit Installer(boost::asio::io_context& io) : m_io(io) {}
    virtual ~Installer() = default;
    Installer(const Installer&) = delete;
    Installer& operator=(const Installer&) = delete;

    // Main thread. Called only after the package's signature held; true when the package was started.
    virtual bool launch(const LaunchParameters&) { return true; }

    // The package ran to its end, successfully or not; on the thread that observed it.
    boost::signals2::signal<void(bool)> completeSignal;

protected:
    boost::asio::io_context& m_io;
};

}  // namespace Platform

// Downloads a package with its detached signature ("<url>.sig" beside it), checks both and hands the package to its
// platform launcher. Downloaded code runs only when its signature, made by the configured key, holds. Always owned
// through a shared pointer. Main thread only, but for the request callbacks.
class Installer : public rz::HTTPRequestContainer, public std::enable_shared_from_this<Installer> {
public:
    using LaunchParameters = Platform::Installer::LaunchParameters;

    struct Signals {
        boost::signals2::signal<void()> launchSignal;
        boost::signals2::signal<void(bool)> completeSignal;
        boost::signals2::signal<void(bool)> loadSignal;
        boost::signals2::signal<void(unsigned long long, unsigned long long)> loadProgressSignal;
        boost::signals2::signal<void()> failSignal;
    };

    struct Settings {
        // PEM public key (P-256) that signs packages; empty refuses every package.
        std::string publicKeyPem;
        // A package name must end so (".deb" for the client); empty: any safe name.
        std::string requiredSuffix;
        // Asked after a successful hand-over: the client closes so that the update can replace it.
        std::function<void()> close;
        // False: load fetches the file alone (an archive of pictures, never run); start still wants a signature.
        bool signedDownloads = true;
    };

    Installer(boost::asio::io_context& io, std::shared_ptr<Platform::Installer> platformInstaller, Settings settings);
    ~Installer() override;

    // Starts downloading the package and then its signature into directory; loadSignal when both arrived or one
    // failed. Ignored while a download runs.
    void load(const std::string& url, const std::filesystem::path& directory, const std::filesystem::path& fileName);
    // Refuses a second start while one is in progress.
    bool launch(const LaunchParameters& parameters);
    // Verifies and hands over, or downloads first when a URL is given; true only when handed over in this call.
    bool start(const LaunchParameters& parameters);
    // Abandons the download and the start and removes the package and its signature; a failure to remove other
    // than a missing file is raised.
    void cancel();
    bool isDownloaded() const;
    // False for the client; the add-on answers from its folder and the stored version.
    virtual bool isInstalled() const;
    static std::string calcMD5hash(const std::filesystem::path& path);
    // True when the name is a plain file name (no folder part, not "." or "..") with the required ending.
    bool safeFileName(const std::filesystem::path& fileName) const;

    Signals signals;
    std::shared_ptr<Platform::Installer> platformInstaller;
    std::filesystem::path directory;
    std::filesystem::path fileName;
    bool loading = false;
    bool launching = false;
    bool cancelled = false;
    bool launched = false;
    double progress = 0.0;
    std::vector<std::string> arguments;
    std::string hash;

private:
    enum class Stage { Package, Signature };

    void onRequestSuccess(RefObj::Ptr<rz::HTTPRequest> request) override;
    void onRequestError(RefObj::Ptr<rz::HTTPRequest> request, const std::string& text, unsigned code) override;
    void onRequestProgress(RefObj::Ptr<rz::HTTPRequest> request, unsigned long long done,
                           unsigned long long total) override;
    void onUIRequestProgress(const RefObj::Ptr<rz::HTTPRequest>& request, unsigned long long done,
                             unsigned long long total);
    void onUIRequestComplete(const RefObj::Ptr<rz::HTTPRequest>& request, bool ok);
    // Starts the request of the current stage; false when it could not start.
    bool startStage();
    void finishLoad(bool ok);
    bool fail(const char* line);

    const Settings m_settings;
    std::string m_url;
    Stage m_stage = Stage::Package;
    RefObj::Ptr<rz::HTTPRequest> m_request;
    boost::signals2::scoped_connection m_complete;
};

// The video-effects add-on's installer: installed while a version other than "0.0.0" is stored and its folder
// holds the "bg_mask" entry. The client stays open after the package ran.
class AddonInstaller final : public Installer {
public:
    struct Presence {
        // The stored installed version; empty counts as "0.0.0".
        std::function<std::string()> installedVersion;
        // The add-on's folder ("video_effects" of the add-on folder).
        std::filesystem::path folder;
    };

    AddonInstaller(boost::asio::io_context& io, std::shared_ptr<Platform::Installer> platformInstaller,
                   Settings settings, Presence presence);

    bool isInstalled() const override;

private:
    const Presence m_presence;
};

}  // namespace Update
