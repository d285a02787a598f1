#pragma once

#include "cvn_local_service/Accounts.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {

// The hosted service's stand-in on 127.0.0.1, put together from the test peers: the REST interface with accounts,
// tokens, plans, personal meetings and their gateways; the web configuration; one conference per personal meeting
// (session border controller gateways, web-to-SIP, the media bridge relaying between callers); the connection
// check's gateway with the gateway tunnel and the screen-sharing data server; the chat server; and the softphone
// service. Every peer runs
// on threads of its own; the object stops and joins them all when it goes.
class LocalService {
public:
    struct Options {
        // The REST interface and the web configuration; 0 takes an ephemeral port.
        uint16_t port = 0;
        std::filesystem::path dataFolder;
        // One line each; called on any thread, one call at a time.
        std::function<void(const std::string&)> log;
        // Gateways per meeting: each carries one client's call at a time.
        unsigned gatewaysPerMeeting = 4;
        // How long a connection to a gateway keeps it without a hello the gateway welcomes.
        std::chrono::milliseconds gatewayHelloDeadline{10000};
        // The media ("audio", "video") each meeting moves to the direct path while exactly two callers are in it,
        // through a relay of the service's own, so that what goes that way can be watched. Empty: every medium
        // stays with the bridges.
        std::vector<std::string> peerToPeer;
        // Callers without an account get a guest's seat in their meeting's chat once they are admitted.
        bool guestChats = true;
        // Connections each server holds at once (the REST interface, the softphone service, the chat server, each
        // gateway, the connection check's gateway and tunnel, the screen-sharing data servers), and of them at most
        // connectionsPerPeer from one peer (an address and the user whose socket it is): no program on the computer
        // takes every connection from the others.
        size_t connectionsPerServer = 128;
        size_t connectionsPerPeer = 32;
        // How long a connection to the chat server, a gateway, the tunnel or a data server may take to get through
        // its handshake (TLS and the WebSocket upgrade; a data node's hello up to its welcome) before it is closed.
        // The client sends each at once as it connects.
        std::chrono::milliseconds handshakeTimeout{10000};
        // How long a REST request's head and body may take to arrive before its connection is closed.
        std::chrono::milliseconds requestReadTimeout{5000};
        // A softphone connection that sends nothing for this long is closed: a device sends its acks within the
        // io time-out its welcome names (16 s).
        std::chrono::milliseconds softphoneIdleTimeout{48000};
        // How long a softphone device's calls outlive its connection without a resume.
        std::chrono::milliseconds lostDeviceGrace{4000};
        // The service's clock, seconds since 1970: its chat tells each sign-in the time by it. Empty: the machine's.
        std::function<int64_t()> clock;
    };

    // Throws AccountsFileError for a broken accounts file, StateFileError for a broken state file (KeptState.h),
    // std::runtime_error when a port cannot be had or the trust folder cannot be written. What its people made
    // (tokens, settings, chats) and the ports its clients keep come back from the data folder's state file.
    explicit LocalService(Options options);
    ~LocalService();
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    // "http://127.0.0.1:<port>/": the client's REST base URL; the web configuration is served beside it.
    std::string restUrl() const;
    uint16_t port() const;
    const std::vector<LocalAccount>& accounts() const;
    // The accounts this start created, with their passwords; empty when the file was there already.
    const std::vector<AccountStore::Created>& createdAccounts() const;
    // Where each peer listens, one line each.
    std::vector<std::string> describe() const;
    // The certificate authorities that vouch for the service's TLS peers (the chat server, the update server), one
    // file each under its OpenSSL subject-hash name: a client given this folder in SSL_CERT_DIR trusts them besides
    // the system's authorities. The chat server's is kept across starts while it has days to run.
    std::filesystem::path trustFolder() const;

    // Largest request body accepted.
    static constexpr size_t kMaxBody = 1 << 20;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace cvn::testing
