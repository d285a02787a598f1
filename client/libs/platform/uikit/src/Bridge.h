#pragma once

// The socket that the web processes' extension connects to, in a folder of its own: it reads their framed requests
// and writes the replies, never blocking the main loop on a web process. Main thread only.

#include "cvn_platform_cholders/Glib.h"
#include "cvn_platform_cholders/Posix.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cvn::uikit {

class BridgeServer {
public:
    struct Connection;
    // Answers one request frame, replying through reply(); false when the request is malformed or cannot be
    // answered (the connection is then dropped).
    using FrameHandler = std::function<bool(Connection&, const uint8_t* data, size_t size)>;

    // Makes a private folder (mode 0700) under base (empty: the system's temporary folder) and listens on a socket
    // in it; raises an Exception when it cannot, and then leaves neither behind.
    BridgeServer(const std::string& base, FrameHandler handler);
    // Drops the connections and removes the socket and its folder.
    ~BridgeServer();
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

    const std::string& path() const { return m_socket.path; }

    // Queues a reply and writes what the socket takes now; false when the web process left too much unread or is
    // gone.
    bool reply(Connection& c, const std::vector<uint8_t>& frame);
    // The same with a descriptor riding on the reply's first byte (the socket holds its own copy once sent); only
    // when nothing else waits to be written, as the web process then waits for exactly this reply.
    bool replyWithDescriptor(Connection& c, const std::vector<uint8_t>& frame, int fd);

private:
    // A folder that is removed with its holder; it must be empty by then.
    struct Folder {
        std::string path;
        ~Folder();
    };
    // A listening socket whose file goes with it.
    struct Socket {
        std::string path;
        cholders::Fd fd;
        ~Socket();
    };

    static guint addReadSource(int fd, Connection* c);
    static gboolean onAccept(gint fd, GIOCondition, gpointer data);
    static gboolean onReadable(gint fd, GIOCondition, gpointer data);
    static gboolean onWritable(gint fd, GIOCondition, gpointer data);
    static bool readAvailable(int fd, Connection& c);
    bool answerWhole(Connection& c);
    static bool flush(Connection& c);
    void drop(Connection* c, guint callingSource);

    FrameHandler m_handler;
    // In the order they are made; released in reverse.
    Folder m_folder;
    Socket m_socket;
    cholders::GSourceId m_accept;
    std::map<int, std::unique_ptr<Connection>> m_connections;
};

}  // namespace cvn::uikit
