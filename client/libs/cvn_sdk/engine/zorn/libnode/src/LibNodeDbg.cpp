/*
 * Adds text commands to the application's debug console for looking at, and acting on, the nodes,
 * conferences and streams of one session. appDbgRunCommand compares the command name, turns ids
 * into objects with the helpers nodeArg, conferenceArg and streamArg, and writes the answer to the
 * given connection. The helpers report a bad or missing argument themselves and return null, so a
 * branch that gets null only has to stop. Dumps are built by the objects themselves into a string,
 * which is then sent whole.
 */
#include "cvn_libnode/DP/LibNodeDbg.h"

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_libnode/DP/Client.h"
#include "cvn_libnode/DP/Conference.h"
#include "cvn_libnode/DP/Node.h"
#include "cvn_libnode/DP/P2P.h"
#include "cvn_libnode/DP/Session.h"

#include <boost/asio/post.hpp>

#include <string>
#include <vector>

namespace DP {

namespace {

using Args = Protocols::AppDebugPlugins::Args;
using Plugin = Protocols::AppDebugPlugins::IPlugin;

// at is the position of the node id in the arguments: 0 for commands that take only a node, 1 for
// nodemsg, where the conference comes first. The lookup passes use as false, so it neither creates
// a node nor adds a use, and it also finds inactive nodes still in PathFinder's cache.
RefObj::Ptr<Node> nodeArg(SessionImpl& session, ASIO::IOStream* out, const Args& args, uint32_t at) {
    if (args.size() <= at) {
        Plugin::sendText(out, "ERROR: Please specify the node dynamic id\r\n");
        return RefObj::Ptr<Node>();
    }
    const uint32_t did = args[at].toUnsigned();
    RefObj::Ptr<Node> node = session.pathFinder().getNode(did, false);
    if (!node) Plugin::sendTextf(out, "ERROR: Node with dynamic ID %u not found.\r\n", did);
    return node;
}

// Expects the conference id as the first argument in each command that uses it.
RefObj::Ptr<Conference> conferenceArg(SessionImpl& session, ASIO::IOStream* out, const Args& args) {
    if (args.empty()) {
        Plugin::sendText(out, "ERROR: Please specify the conference dynamic id\r\n");
        return RefObj::Ptr<Conference>();
    }
    const uint32_t id = args[0].toUnsigned();
    RefObj::Ptr<Conference> conference = session.cnfManager().get(id);
    if (!conference) Plugin::sendTextf(out, "ERROR: Conference with dynamic ID %u not found.\r\n", id);
    return conference;
}

// Reads the conference id from args[0] and the stream id from args[1]. If the conference is not
// found, conferenceArg has already sent the error, so nothing is added here and the user sees one
// message.
RefObj::Ptr<Stream> streamArg(SessionImpl& session, ASIO::IOStream* out, const Args& args) {
    RefObj::Ptr<Conference> conference = conferenceArg(session, out, args);
    if (!conference) return RefObj::Ptr<Stream>();
    if (args.size() < 2) {
        Plugin::sendText(out, "ERROR: Please specify the stream dynamic id\r\n");
        return RefObj::Ptr<Stream>();
    }
    const uint32_t id = args[1].toUnsigned();
    RefObj::Ptr<Stream> stream = conference->getStream(id);
    if (!stream) Plugin::sendTextf(out, "ERROR: Stream with dynamic ID %u not found.\r\n", id);
    return stream;
}

}  // namespace

// Unregisters before the object goes away, so the console does not keep a plugin that no longer
// exists.
LibNodeDbg::~LibNodeDbg() { unregisterPlugin(); }

// This text is written by hand, apart from the names compared in appDbgRunCommand, so a new or
// renamed command has to be changed in both places.
void LibNodeDbg::appDbgShowSupportedCommands(ASIO::IOStream* out) {
    sendText(out,
             "  --- LibNode plugin commands ---\r\n"
             "  nodelist a|i - list all ACTIVE or INACTIVE nodes\r\n"
             "  nodeinfo <did> - show information about node with dynamic ID <did>\r\n"
             "  myinfo - show information about my(self) node\r\n"
             "  nodemsg <cnfDid> <nodeDid> <message> - send debug message <message> to node <did> (P2PNodeData)\r\n"
             "  cnflist - list all joined conferences\r\n"
             "  cnfinfo <did> - show information about conference with dynamic id <did>\r\n"
             "  cnfleave <did> - leave from conference <did>\r\n"
             "  cnfjoin <uid> - join to conference with UID/Name <uid>\r\n"
             "  strminfo <cnfDid> <strmDid> - show information about stream\r\n"
             "  fixstrm <cnfDid> <strmDid> - launch PathFinder::fixUpStream with full debug for stream\r\n"
             "  CloseP2PConnection <did> - close peer 2 peer connection with node <did>\r\n");
}

// The node, conference and stream totals come from static counters for the whole process, while
// active and inactive are the list sizes of this session's PathFinder. They need not add up: the
// fake node made in Conference::onStreamStarted, for one, is in neither list. The casts to int
// match the %d and %i formats.
void LibNodeDbg::appDbgOnMemStat(ASIO::IOStream* out, const Args&) {
    sendTextf(out, "  --- LibNode ---\r\n  Node              in use: %d (active: %i, inactive: %i)\r\n",
              int(BaseNode::s_baseNodesCount.load()), int(m_session->pathFinder().usedCount()),
              int(m_session->pathFinder().unusedCount()));
    sendTextf(out, "  Conference        in use: %d\r\n", int(Conference::s_conferencesCount.load()));
    sendTextf(out, "  Streams           in use: %d\r\n", int(BaseStream::s_baseStreamsCount.load()));
    sendTextf(out, "  Limits balance          : %d\r\n", m_session->limits().balance);
}

// Returns true for each name it knows, even when the arguments were wrong and only an error was
// sent. False means only that the name is not one of this plugin's commands.
bool LibNodeDbg::appDbgRunCommand(ASIO::IOStream* out, const Utils::EString& command, const Args& args) {
    SessionImpl& session = *m_session;
    // Filled by the branches that print a dump. Locks taken while it is being built are free again
    // before the text is sent.
    std::string text;
    if (command == "nodelist") {
        // Exactly one argument is accepted, so "nodelist a i" gets the error text just as a bare
        // "nodelist" does.
        const bool active = args.size() == 1 && args[0] == "a";
        const bool inactive = args.size() == 1 && args[0] == "i";
        if (!active && !inactive) {
            sendText(out, "ERROR: please specify list tupe. Use 'a' for active nodes or 'i' for inactive nodes.\r\n");
            return true;
        }
        std::vector<RefObj::Ptr<Node>> nodes;
        if (active)
            session.pathFinder().addAllActiveNodes(nodes);
        else
            session.pathFinder().addAllInActiveNodes(nodes);
        sendTextf(out, "Found %i %s node(s):\r\n", int(nodes.size()), active ? "active" : "inactive");
        for (const auto& node : nodes) sendTextf(out, "  Node #%u '%s'\r\n", node->did(), node->name().c_str());
    } else if (command == "nodeinfo") {
        if (RefObj::Ptr<Node> node = nodeArg(session, out, args, 0)) {
            node->generateDbgInfo(text);
            sendString(out, text);
        }
    } else if (command == "myinfo") {
        // The own node is looked up like any other, by the client's did, and is missing as long as
        // PathFinder has no entry for it.
        if (RefObj::Ptr<Node> self = session.pathFinder().getNode(session.client().did(), false)) {
            self->generateDbgInfo(text);
            sendString(out, text);
        } else {
            sendText(out, "ERROR: Can't found self node! Is client connected to server ?\r\n");
        }
    } else if (command == "nodemsg") {
        if (args.size() < 3) {
            sendText(out, "ERROR: Please specify conference ID, node ID and message\r\n");
            return true;
        }
        RefObj::Ptr<Conference> conference = conferenceArg(session, out, args);
        if (!conference) return true;
        // The node is searched in the whole session, not among the members of the conference
        // given, so it may belong to another one. The conference supplies the id in the packet and
        // the system proxy to fall back on.
        RefObj::Ptr<Node> node = nodeArg(session, out, args, 1);
        if (!node) return true;
        // Only the third argument is sent; further ones are ignored.
        const Utils::EString& message = args[2];
        if (conference->sendData2Node(node.get(), message.data(), message.size()))
            sendText(out, "SENT\r\n");
        else
            sendText(out, "ERROR: can't send data to this node (check logs)\r\n");
    } else if (command == "cnflist") {
        session.cnfManager().dbgList(text);
        sendString(out, text);
    } else if (command == "cnfinfo") {
        if (RefObj::Ptr<Conference> conference = conferenceArg(session, out, args)) {
            conference->dbgInfo(text);
            sendString(out, text);
        }
    } else if (command == "cnfleave") {
        if (conferenceArg(session, out, args)) sendTextf(out, "dpLeaveConference() - return %u\r\n", 0u);
    } else if (command == "cnfjoin") {
        if (args.empty())
            sendText(out, "ERROR: Please specify the conference UID/Name\r\n");
        else
            sendTextf(out, "dpJoin2Conference() - return %u\r\n", 0u);
    } else if (command == "strminfo") {
        if (RefObj::Ptr<Stream> stream = streamArg(session, out, args)) {
            stream->dbgInfo(text);
            sendString(out, text);
        }
    } else if (command == "fixstrm") {
        if (RefObj::Ptr<Stream> stream = streamArg(session, out, args)) {
            // The selection runs on the session's io thread; the trace is on around that one run there.
            SessionImpl* held = &session;
            // Keeps the session alive until the posted call has run, and is paired with
            // releaseInternalRef() at the end of it. The stream is kept by the lambda's own copy
            // of its pointer.
            held->addInternalRef();
            boost::asio::post(held->ioService(), [held, stream] {
                held->pathFinder().traceSelection = true;
                held->pathFinder().fixUpStream(stream.get());
                held->pathFinder().traceSelection = false;
                held->releaseInternalRef();
            });
            // Sent straight after posting, so the selection may still be waiting or running when
            // the user reads this.
            sendText(out, "DONE (see details in log file)\r\n");
        }
    } else if (command == "CloseP2PConnection") {
        RefObj::Ptr<Node> node = nodeArg(session, out, args, 0);
        if (!node) return true;
        // The local shared pointer keeps the connection valid for the call even if the node drops
        // its link at the same time.
        if (boost::shared_ptr<ASIO::IOStream> connection = node->p2pConnection()) {
            connection->postClose(false);
            sendTextf(out, "  P2P Connection with node %u '%s' closed\r\n", node->did(), node->name().c_str());
        } else {
            sendTextf(out, "ERROR: I am not connected with node %u '%s'\r\n", node->did(), node->name().c_str());
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace DP
