/*
 * Plays a conference bridge for client tests: it admits callers at one or more signalling
 * gateways, answers their text commands and tells the other participants what changed. Each
 * gateway owns one slot in m_callers, and onCommand and afterCommand run as hooks around the
 * gateway's own handling of a command. A hello goes through admit, an invite through noteOffer,
 * afterCommand, answered and join, and message lines through answerClientLine, whose handlers
 * alter the shared state under m_lock and collect lines to send. Sending goes through sendVia,
 * which takes m_lock itself, so the methods gather what they need under the lock, release it and
 * only then send. Methods whose names end in Locked, and the command handlers, expect the lock to
 * be held already. kept and resume carry the joined calls and the conference state over to another
 * instance.
 */
#include "cvn_testing/FakeConferenceServer.h"

#include "cvn_testing/FakeSystemProxyNode.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

namespace cvn::testing {

namespace {

// Either a carriage return or a line feed ends a line, and empty lines are dropped, so
// "a\r\n\r\nb" gives just "a" and "b". A last line without an ending still counts.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            if (!line.empty()) out.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) out.push_back(line);
    return out;
}

// Splits at blanks only, with runs of blanks counting as one. Quotes mean nothing here: "two
// words" in quotes comes out as two tokens, each with one quote mark, which is why handlers that
// need free text cut it from the raw line instead.
std::vector<std::string> blankWords(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string word;
    while (std::getline(in, word, ' '))
        if (!word.empty()) out.push_back(word);
    return out;
}

// Named apart from std::quoted, which argument-dependent lookup finds (and prefers for a non-const string) wherever
// <iomanip> is visible.
std::string quotedArgument(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // A backslash goes before each quote or backslash, so a"b is sent as "a\"b" and the
        // closing quote stays unambiguous.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string lowered(std::string text) {
    // std::tolower is undefined for negative values other than EOF, and a plain char may be
    // negative, hence the cast to unsigned char first.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Callers check this before std::stoul, which throws when it finds no digits. An empty text, a
// sign, a blank or more than ten digits fails.
bool isNumber(const std::string& text) {
    return !text.empty() && text.size() <= 10 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The text of the element between its start and end tags.
std::string elementText(const std::string& element, const std::string& name) {
    // The first '>' ends the start tag and the last end tag closes the text. For
    // <message>hi</message> open is 8 and close is 11, so two characters from position 9 are
    // decoded.
    const size_t open = element.find('>');
    const size_t close = element.rfind("</" + name + ">");
    // An element without text or without its end tag gives an empty string. The order check also
    // keeps the length below from wrapping round.
    if (open == std::string::npos || close == std::string::npos || close < open) return {};
    return FakeSignallingServer::decode(element.substr(open + 1, close - open - 1));
}

// The first character is taken to be '<' and skipped without a look, so <hello/> and <hello
// to="1"> both give hello.
std::string rootOf(const std::string& element) {
    size_t end = 1;
    while (end < element.size() && element[end] != ' ' && element[end] != '>' && element[end] != '/') ++end;
    // substr throws when its start lies past the end, so an empty element has to be caught here.
    return element.size() > 1 ? element.substr(1, end - 1) : std::string();
}

}  // namespace

FakeConferenceServer::FakeConferenceServer() : FakeConferenceServer(Options{}) {}

namespace {

// Turns the conference's options into those of one gateway's socket server. Apart from the port,
// the gateways share the same settings.
FakeWsServer::Options gatewayOptions(const FakeConferenceServer::Options& options, size_t gateway) {
    FakeWsServer::Options ws;
    // A gateway beyond the end of the port list keeps the default port of FakeWsServer::Options.
    if (gateway < options.gatewayPorts.size()) ws.port = options.gatewayPorts[gateway];
    ws.answerAtOnce = options.answerAtOnce;
    ws.recordFrames = options.record;
    ws.maxFramePayload = options.maxFramePayload;
    ws.maxConnections = options.maxConnections;
    ws.connectionsPerPeer = options.connectionsPerPeer;
    ws.handshakeTimeout = options.handshakeTimeout;
    return ws;
}

}  // namespace

// The other members are built from m_options, not from the parameter, which has been moved from by
// then. The body sets up the media bridges and the optional helpers first and the gateways last,
// because a gateway's hooks use the rest.
FakeConferenceServer::FakeConferenceServer(Options options)
    : m_options(std::move(options)),
      m_bridge(m_options.mediaPort),
      m_videoBridge(m_options.videoPort),
      m_signalling(gatewayOptions(m_options, 0)) {
    m_nextConnectionId = m_options.firstConnectionId;
    // Kept in lower case, as join compares the mode with "wait". The later setters from client
    // commands lower it in the same way.
    m_lobbyMode = lowered(m_options.lobbyMode);
    m_attributeValues = m_options.attributes;
    if (m_options.relayMedia) m_bridge.setMode(LoopbackMediaBridge::Mode::Relay);
    // Play events are asked for only together with relaying; playKeys alone changes nothing.
    m_bridge.setPlayEvents(m_options.relayMedia && m_options.playKeys);
    m_videoBridge.setMode(LoopbackMediaBridge::Mode::Video);
    m_bridge.setRecording(m_options.record);
    m_videoBridge.setRecording(m_options.record);
    // Without a relay m_p2pRelay stays null, and relayedCandidateLocked then passes candidates on
    // unchanged.
    if (m_options.relayPeerToPeer) m_p2pRelay = std::make_unique<PeerToPeerRelay>();
    // m_screenData stays null when sharing is off. Other methods test that pointer: noteOffer then
    // ignores a share in an offer, and screenSharingDataPort gives 0.
    if (m_options.acceptScreenSharing) {
        FakeDataProtocolServer::Options data;
        data.dataServer = true;
        // A share's connections live through a whole test, as at a real data server: one ended on the way (the
        // default bound, reached by a slow run) drops what a client sends its peers while it joins again.
        data.lifetime = m_options.shareLifetime;
        // A node that speaks first (StartTLS, or Connect through a gateway) does so as it connects; the others wait
        // for Ready, which a longer quiet would only hold back from every share's start on both sides.
        data.readyQuiet = Millis(20);
        data.maxConnections = m_options.maxConnections;
        data.connectionsPerPeer = m_options.connectionsPerPeer;
        data.handshakeTimeout = m_options.handshakeTimeout;
        data.port = m_options.screenSharingPort;
        if (m_options.systemProxies) {
            // The lifetime is copied into the closure because data itself is moved into the server
            // below. The closure reads m_screenData only when a conference opens.
            data.onConferenceOpened = [this, lifetime = data.lifetime](uint32_t conference) {
                std::lock_guard<std::mutex> guard(m_proxyLock);
                // The destructor sets this mark under the same lock, so no node is added to
                // m_proxies once destruction has begun.
                if (m_proxiesClosed) return;
                m_proxies.push_back(std::make_unique<FakeSystemProxyNode>(*m_screenData, conference,
                                                                          FakeDataProtocolServer::kNetId, lifetime));
            };
        }
        m_screenData = std::make_unique<FakeDataProtocolServer>(std::move(data));
    }
    // Zero gateways in the options still gives one, since m_signalling exists in any case.
    const size_t count = std::max(1u, m_options.gateways);
    // One slot per gateway, under the same index. The vector is not resized again, which the
    // handlers rely on when they hold a Caller reference and compare its address with the slots.
    m_callers.resize(count);
    // Starts at 1 because gateway 0 is m_signalling; gateway i is therefore stored at i - 1, as
    // gatewayAt expects.
    for (size_t i = 1; i < count; ++i)
        m_moreGateways.push_back(std::make_unique<FakeSignallingServer>(gatewayOptions(m_options, i)));
    // Read before any gateway serves: once one does, its callers move the next id on under the lock.
    const uint32_t firstId = m_nextConnectionId;
    for (size_t i = 0; i < count; ++i) {
        gatewayAt(i).setRecording(m_options.record);
        gatewayAt(i).setSessionGuard(m_options.guardSessions, m_options.helloDeadline);
        // The wrapper adds the gateway's index to the line, so one check function can tell the
        // gateways apart.
        if (m_options.newSessionCheck)
            gatewayAt(i).setNewSessionCheck(
                [check = m_options.newSessionCheck, i](const std::string& line) { return check(unsigned(i), line); });
        // All gateways start out with the same id. It is only provisional: an invite serves the
        // gateway again with the id that admit gave its caller.
        serveGateway(i, firstId);
        // onCommand decides about a command before the gateway handles it, and afterCommand sends
        // what has to follow the gateway's answer.
        gatewayAt(i).setCommandHook([this, i](const std::string& command) { onCommand(i, command); });
        gatewayAt(i).setAfterCommandHook([this, i](const std::string& command) { afterCommand(i, command); });
    }
}

FakeConferenceServer::~FakeConferenceServer() {
    {
        std::lock_guard<std::mutex> guard(m_proxyLock);
        // Set before anything else is torn down, so that a conference opening now creates no
        // further proxy node.
        m_proxiesClosed = true;
    }
    // The hooks capture this, so they are taken out before the members they use are destroyed.
    for (size_t i = 0; i < m_callers.size(); ++i) {
        gatewayAt(i).setCommandHook(nullptr);
        gatewayAt(i).setAfterCommandHook(nullptr);
    }
}

// Takes a snapshot that resume can load. Only callers that have joined and whose gateway still has
// a session are included; a call that is still being set up is left out.
FakeConferenceServer::Kept FakeConferenceServer::kept() const {
    Kept kept;
    std::vector<std::optional<FakeSignallingServer::KeptSession>> sessions;
    // The sessions are fetched before m_lock is taken. Gateways are called outside that lock
    // throughout, since their hooks lock it in turn.
    for (size_t g = 0; g < m_callers.size(); ++g) sessions.push_back(gatewayAt(g).keptSession());
    std::lock_guard<std::mutex> guard(m_lock);
    for (size_t g = 0; g < m_callers.size(); ++g) {
        const Caller& c = m_callers[g];
        if (!c.joined || !sessions[g]) continue;
        kept.calls.push_back(KeptCall{unsigned(g), c.id, c.name, c.email, c.guid, c.phone, c.moderator, c.inLobby,
                                      c.voice, c.video, c.room, c.screen, *sessions[g]});
    }
    // Kept so that calls made after resume do not get an id that was already handed out.
    kept.nextConnectionId = m_nextConnectionId;
    kept.lobbyMode = m_lobbyMode;
    kept.recording = m_recording;
    kept.locked = m_locked;
    kept.attributes = m_attributeValues;
    kept.qaMode = m_qaMode;
    kept.qaQueue = m_qaRequests;
    kept.qaTalkers = m_qaTalkers;
    kept.rooms = m_rooms;
    kept.screenSharingPort = screenSharingDataPort();
    kept.voiceRollovers = m_bridge.rollovers();
    kept.videoRollovers = m_videoBridge.rollovers();
    kept.videoSlots = m_videoBridge.slotNumbering();
    return kept;
}

// Works in two steps: the state is restored under m_lock, then each call's gateway is served and
// its session resumed without the lock. The callback back, if given, receives the caller's id.
void FakeConferenceServer::resume(const Kept& kept, std::function<void(uint32_t caller)> back) {
    // Points into kept, which outlives this function's loops. The callbacks below may run later,
    // so they capture values instead of these pointers.
    std::vector<const KeptCall*> calls;
    // The presenters whose shares end, as their callers hear it once back.
    std::string ended;
    // Shares survive only when this instance has a data server on the very port the old one used;
    // otherwise they are ended and their presenters announced.
    const bool sharesGoOn = m_screenData && kept.screenSharingPort == m_screenData->port();
    m_bridge.keepRollovers(kept.voiceRollovers);
    m_videoBridge.keepRollovers(kept.videoRollovers);
    m_videoBridge.keepSlotNumbering(kept.videoSlots);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Never moves the counter back, even if this instance was configured to start higher than
        // the kept one had reached.
        m_nextConnectionId = std::max(m_nextConnectionId, kept.nextConnectionId);
        if (!kept.lobbyMode.empty()) m_lobbyMode = kept.lobbyMode;
        m_recording = kept.recording;
        m_locked = kept.locked;
        // Merges instead of replacing: a kept value wins over a configured one, and a configured
        // attribute that was not kept stays.
        for (const auto& [name, value] : kept.attributes) m_attributeValues[name] = value;
        m_qaMode = kept.qaMode;
        m_qaRequests = kept.qaQueue;
        m_qaTalkers = kept.qaTalkers;
        // "-" stands for no rooms here, as in the SUBCONFERENCE-ROOMS command, so an empty text is
        // turned into it.
        m_rooms = kept.rooms.empty() ? "-" : kept.rooms;
        for (const KeptCall& call : kept.calls) {
            // A call from a gateway this instance does not have is dropped.
            if (call.gateway >= m_callers.size()) continue;
            Caller& c = m_callers[call.gateway];
            // Clears what the slot held before. The call is then marked as joined directly,
            // without join, so no join lines are sent for it and nobody hears of an arrival.
            c = Caller{};
            c.id = call.id;
            c.admitted = true;
            c.inCall = true;
            c.joined = true;
            c.moderator = call.moderator;
            c.inLobby = call.inLobby;
            c.name = call.name;
            c.email = call.email;
            c.guid = call.guid;
            c.phone = call.phone;
            c.voice = call.voice;
            c.video = call.video;
            c.room = call.room;
            // When shares end, c.screen stays empty, and each presenter adds a line: id 7 gives
            // "NOTIFY-BROADCAST-REJECT 7 screensharing Normal". Callers that merely watched add
            // none.
            if (sharesGoOn)
                c.screen = call.screen;
            else if (call.screen == "screensharing:p")
                ended += "NOTIFY-BROADCAST-REJECT " + std::to_string(call.id) + " screensharing Normal\n";
            // A second guard on the counter: with a kept call of id 12 the next id is at least 13,
            // whatever the kept counter said.
            m_nextConnectionId = std::max(m_nextConnectionId, call.id + 1);
            // After the loop the last restored call is the current one, which send, terminate and
            // the methods about the last caller refer to.
            m_current = call.gateway;
            ++m_calls;
            calls.push_back(&call);
        }
    }
    // Takes off the line feed after the last entry, as the lines go out together as one message.
    if (!ended.empty()) ended.pop_back();
    // The gateway is served with the call's old id before its session resumes, so that both agree
    // on the id.
    for (const KeptCall* call : calls) {
        serveGateway(call->gateway, call->id);
        gatewayAt(call->gateway)
            .resumeSession(call->session, [this, back, ended, gateway = call->gateway, id = call->id] {
                // Each resumed caller gets the whole list of ended shares, not just its own, and
                // gets it before back is called.
                if (!ended.empty()) sendVia(gateway, ended);
                if (back) back(id);
            });
    }
}

// Index 0 is m_signalling and the others sit one place lower in m_moreGateways. An index out of
// range makes at() throw std::out_of_range.
FakeSignallingServer& FakeConferenceServer::gatewayAt(size_t gateway) {
    return gateway == 0 ? m_signalling : *m_moreGateways.at(gateway - 1);
}

const FakeSignallingServer& FakeConferenceServer::gatewayAt(size_t gateway) const {
    return gateway == 0 ? m_signalling : *m_moreGateways.at(gateway - 1);
}

FakeSignallingServer& FakeConferenceServer::signalling(unsigned gateway) { return gatewayAt(gateway); }

// 0 means that there is no data server.
uint16_t FakeConferenceServer::screenSharingDataPort() const { return m_screenData ? m_screenData->port() : 0; }

std::string FakeConferenceServer::wsURL(unsigned gateway) const {
    const FakeSignallingServer& server = gateway == 0 ? m_signalling : *m_moreGateways.at(gateway - 1);
    return "ws://127.0.0.1:" + std::to_string(server.port());
}

// Tells a gateway how to answer a hello and an invite. It runs at construction, at each invite and
// in resume, each time with a fresh set of options, so a setting added elsewhere would be lost at
// the next invite.
void FakeConferenceServer::serveGateway(size_t gateway, uint32_t connectionId) {
    FakeSignallingServer::GatewayOptions options;
    options.rtCode.clear();  // this bridge answers commands itself
    // Adding the index keeps the sid different from gateway to gateway.
    options.sid += uint32_t(gateway);
    options.connectionId = connectionId;
    // The hello text is ignored here, because onCommand has passed it to admit before the gateway
    // asks, and this only reads the result.
    options.admitHello = [this, gateway](const std::string&) { return admitted(gateway); };
    if (m_options.acceptVideo) options.videoBridge = &m_videoBridge;
    if (m_screenData) options.screenSharingPort = m_screenData->port();
    gatewayAt(gateway).serveGateway(&m_bridge, options);
}

// Judges a hello and fills the gateway's slot for the new call. onCommand must have called leave
// first, since the old caller's id is overwritten here.
bool FakeConferenceServer::admit(size_t gateway, const std::string& hello) {
    // A caller with its own number names the conference in toNumber, others in to.
    std::string to = FakeSignallingServer::decode(FakeSignallingServer::attribute(hello, "to"));
    if (to.empty()) to = FakeSignallingServer::decode(FakeSignallingServer::attribute(hello, "toNumber"));
    std::string name = FakeSignallingServer::decode(FakeSignallingServer::attribute(hello, "userName"));
    if (name.empty()) name = FakeSignallingServer::decode(FakeSignallingServer::attribute(hello, "fromName"));
    // The dialled text is cut at underscores. With number 1234 and hostPin 99, "1234_77_99" gives
    // 1234, 77 and 99: the caller is admitted, is a moderator, and with separateCalls is put in
    // the group "call 77".
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(to);
    while (std::getline(in, field, '_')) fields.push_back(field);
    std::lock_guard<std::mutex> guard(m_lock);
    // Noted before the decision, so lastToNumber and lastHello report a refused hello as well.
    m_toNumber = to;
    m_hello = hello;
    m_helloGateway = gateway;
    Caller& caller = m_callers[gateway];
    caller.admitted = !fields.empty() && fields[0] == m_options.number;
    // A refusal leaves the connection id, m_current and the count of calls as they were; only the
    // admitted mark and the notes above have changed.
    if (!caller.admitted) return false;
    // The pin may stand in any field after the first. Starting at begin() + 1 is valid because an
    // admitted caller has at least one field.
    caller.moderator = std::find(fields.begin() + 1, fields.end(), m_options.hostPin) != fields.end();
    caller.id = m_nextConnectionId++;
    // A dialled text without a second field gives the empty group name.
    if (m_options.separateCalls) m_bridge.setSessionGroup(caller.id, fields.size() > 1 ? "call " + fields[1] : "");
    // The slot may still hold marks from the gateway's previous call, so they are reset one by
    // one. The media fields are not touched here; noteOffer sets them from the invite.
    caller.inCall = false;
    caller.joined = false;
    caller.inLobby = false;
    caller.passwordPending = false;
    caller.room = -1;
    caller.name = name.empty() ? "Caller" : name;
    caller.email = FakeSignallingServer::decode(FakeSignallingServer::attribute(hello, "userEmail"));
    caller.guid = m_options.guidPerCaller ? randomHex(32) : m_options.guid;
    // The calling number is what the caller gave of its own: its number, else its address (the older hello, which a
    // caller without a number writes, carries it as fromNumber). A caller known by its name alone is anonymous, as
    // a bridge shows a computer's call; only one that gave nothing gets a number of the bridge's, one per call.
    const auto usable = [](const std::string& text) {
        // The number is written unquoted as one word of the NOTIFY-JOIN line, so a blank or a
        // quote in it would shift or break the words that follow.
        return !text.empty() && text.find_first_of(" \t\r\n\"'") == std::string::npos;
    };
    const std::string number = FakeSignallingServer::decode(FakeSignallingServer::attribute(hello, "userNumber"));
    std::string address = caller.email;
    if (address.empty()) address = FakeSignallingServer::decode(FakeSignallingServer::attribute(hello, "fromNumber"));
    char own[16];
    // The last four digits of the id, padded with zeros: id 7 gives 5550007 and id 12345 gives
    // 5552345.
    std::snprintf(own, sizeof own, "555%04u", caller.id % 10000);
    if (usable(number))
        caller.phone = number;
    else if (usable(address))
        caller.phone = address;
    else
        caller.phone = name.empty() ? own : "Anonymous";
    // From here on this caller is the current one, even though it has not joined yet.
    m_current = gateway;
    ++m_calls;
    return true;
}

// Called by the gateway through admitHello, so it takes m_lock itself and must not be called with
// it held.
bool FakeConferenceServer::admitted(size_t gateway) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_callers[gateway].admitted;
}

void FakeConferenceServer::onCommand(size_t gateway, const std::string& command) {
    const std::string root = rootOf(command);
    // Decided here, before the gateway sees any command of the frame: a hello and its invitation may come together.
    if (root == "hello") {
        // Has to come before admit: leave tells the others the id of the caller that goes, and
        // admit replaces that id.
        leave(gateway, "Hangup");  // a new call on this gateway ends the one before
        admit(gateway, command);
        return;
    }
    if (root == "invite") {
        // Reads the offer before the gateway answers it, so the bridge knows the encodings and
        // afterCommand finds its lines ready.
        noteOffer(gateway, command);
        // The answer that follows carries this call's connection id.
        uint32_t id;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            id = m_callers[gateway].id;
        }
        serveGateway(gateway, id);
        return;
    }
    if (root == "stoped") {
        leave(gateway, "Hangup");
        return;
    }
    if (root != "message") return;
    // One message may hold several commands; they are handled one after the other, in the order
    // written.
    for (const std::string& line : splitLines(elementText(command, "message"))) onClientLine(gateway, line);
}

// Runs once the gateway has handled an invite. It first sends the lines noteOffer left for after
// the answer, and then, on the first invite of a call only, goes on to the password or the join.
void FakeConferenceServer::afterCommand(size_t gateway, const std::string& command) {
    if (rootOf(command) != "invite") return;
    std::vector<std::string> mediaChange;
    std::vector<size_t> others;
    bool welcome = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Swapping with an empty vector, and exchanging the mark below, takes the pending lines
        // out so that a later invite does not send them again.
        mediaChange.swap(m_callers[gateway].afterAnswer);
        welcome = std::exchange(m_callers[gateway].welcomeDue, false);
        others = othersLocked(gateway);
    }
    // A participant's media change is every participant's to know, the caller's own first.
    for (const std::string& line : mediaChange) {
        sendVia(gateway, line);
        for (size_t other : others) sendVia(other, line);
    }
    // The prompt plays to the caller that has just gained its voice.
    if (welcome) sendVia(gateway, "NOTIFY-ENDOFWELCOME");
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Caller& caller = m_callers[gateway];
        if (caller.inCall || !caller.admitted) return;  // a re-invitation (hold) of the same call, or a refused caller
        caller.inCall = true;
        // With holdAnswer the call stops here until releaseAnswer goes on with it.
        caller.answerHeld = m_options.holdAnswer;
        if (caller.answerHeld) return;
    }
    // Called after the lock is released, since answered locks m_lock again and a std::mutex is not
    // recursive.
    answered(gateway);
}

// Decides what follows an answered call. With a password set the join waits for a correct PASSWORD
// command; with autoJoin off and no password nothing happens until join is called from outside.
void FakeConferenceServer::answered(size_t gateway) {
    bool joinNow = false;
    bool askPassword = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Caller& caller = m_callers[gateway];
        askPassword = !m_options.password.empty();
        caller.passwordPending = askPassword;
        joinNow = m_options.autoJoin && !askPassword;
    }
    if (askPassword) sendVia(gateway, "PASSWORD-REQUIRED");
    if (joinNow) join(gateway);
}

// Lets go of the current caller's held answer and resumes the steps that afterCommand broke off.
void FakeConferenceServer::releaseAnswer() {
    size_t gateway;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        gateway = m_current;
    }
    // The answer goes out first, so the password prompt or the join lines come behind it.
    gatewayAt(gateway).releaseHeld();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Caller& caller = m_callers[gateway];
        // Clearing the mark makes a second call do nothing here. The check of inCall covers a
        // caller that hung up while its answer was held.
        const bool held = std::exchange(caller.answerHeld, false);
        if (!held || !caller.inCall) return;
    }
    answered(gateway);
}

namespace {

// Notifications of what the whole conference shares; every caller hears them.
bool sharedNotice(const std::string& line) {
    static const char* const keywords[] = {"NOTIFY-RECORDING",
                                           "NOTIFY-LOCK",
                                           "NOTIFY-SET_ROLE",
                                           "NOTIFY-ATTRIBUTES",
                                           "NOTIFY-SUBCONFERENCE-ROOMS",
                                           "NOTIFY-APPDATA",
                                           "NOTIFY-MUTE",
                                           "NOTIFY-HOLD",
                                           "NOTIFY-QA_MODE",
                                           "NOTIFY-QA_STATUS",
                                           "NOTIFY-LOBBY-MODE",
                                           "NOTIFY-LOBBY-ADMIT",
                                           "NOTIFY-LOBBY-REJECT",
                                           "NOTIFY-TELEMOJI",
                                           "NOTIFY-SET_CUSTOMNAME",
                                           "NOTIFY-BROADCAST-PROPOSAL",
                                           "NOTIFY-BROADCAST-REJECT",
                                           "NOTIFY-SET_CALLINGNUMBER",
                                           "NOTIFY-DROP",
                                           "NOTIFY-SET-TIMER",
                                           "NOTIFY-DELETE-TIMER",
                                           "NOTIFY-SUBCONFERENCE-ENTER",
                                           "NOTIFY-SUBCONFERENCE-LEAVE"};
    // The whole first word is compared, not a prefix. A line without a blank is taken entirely,
    // because find then gives npos. Lines with other keywords, such as NOTIFY-DIALOUT, go to the
    // sender alone.
    const std::string keyword = line.substr(0, line.find(' '));
    for (const char* k : keywords)
        if (keyword == k) return true;
    return false;
}

}  // namespace

// Lists the gateways whose callers have joined, apart from the given one. Virtual attendees are
// not counted, as they have no gateway to send to. Needs m_lock.
std::vector<size_t> FakeConferenceServer::othersLocked(size_t gateway) const {
    std::vector<size_t> out;
    for (size_t i = 0; i < m_callers.size(); ++i)
        if (i != gateway && m_callers[i].joined) out.push_back(i);
    return out;
}

// Sorts notices into Outgoing while m_lock is held, so that deliver can send them after it is
// released. The sender gets every line, the others only the shared ones, in the same order.
void FakeConferenceServer::shareLocked(size_t sender, const std::vector<std::string>& lines, Outgoing& out) const {
    const std::vector<size_t> others = othersLocked(sender);
    for (const std::string& line : lines) {
        out.toSender.push_back(line);
        if (!sharedNotice(line)) continue;
        for (size_t other : others) out.toOthers.emplace_back(other, line);
    }
}

void FakeConferenceServer::onClientLine(size_t gateway, const std::string& line) {
    // Answered like every command, then relayed.
    answerClientLine(gateway, line);
    peerToPeerLine(gateway, blankWords(line));
}

// Answers one command line. The handlers change the state and may rewrite the response under a
// single lock; afterwards the hook runs, the response goes out, then the notices, then a join or
// the end of the conference.
void FakeConferenceServer::answerClientLine(size_t gateway, const std::string& line) {
    uint32_t callerId;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        callerId = m_callers[gateway].id;
    }
    // Stays outside the locked block because record takes m_lock itself.
    record(true, callerId, line);
    const std::vector<std::string> tokens = blankWords(line);
    // The client's own RESPONSE lines, and lines without a numeric command id as second word, are
    // recorded but get no answer.
    if (tokens.size() < 2 || tokens[0] == "RESPONSE" || !isNumber(tokens[1])) return;
    std::function<void(const std::vector<std::string>&)> hook;
    std::string response;
    Outgoing out;
    bool joinNow = false;
    bool endConference = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Caller& caller = m_callers[gateway];
        hook = m_commandHook;
        const auto code = m_codes.find(tokens[0]);
        // A keyword without a code set by setResponseCode succeeds with 0.
        const int value = code == m_codes.end() ? 0 : code->second;
        response = "RESPONSE " + tokens[1] + " " + std::to_string(value);
        // The response as first built, kept to see below whether a handler has changed it. Only an
        // untouched one may get a description, so BUNDLE-SAVE's text or a refusal is not followed
        // by a second one.
        const std::string answered = response;
        std::vector<std::string> notices;
        // Each of the three handlers reacts to its own keywords and leaves the rest alone. They
        // get the response by reference or compare it, and that is how they recognise a refused
        // command.
        conferenceCommand(caller, tokens, response, notices, out);
        attendeeCommand(caller, tokens, line, response, notices, joinNow);
        muteCommand(tokens, response, notices);
        const std::string description = response == answered ? bridgeDescription(tokens) : std::string();
        // A description with a blank is quoted so that it stays one argument.
        if (!description.empty())
            response += " " + (description.find(' ') == std::string::npos ? description : quotedArgument(description));
        // Must come after bridgeDescription, since a DIALOUT moves the id on here. With the next
        // id at 7, command 12 is answered "RESPONSE 12 0 7", the notice is "NOTIFY-DIALOUT 7
        // RINGING", and the next id becomes 8.
        if (value == 0 && !m_hold) {
            std::vector<std::string> more = bridgeNotifications(caller, tokens, line);
            notices.insert(notices.end(), more.begin(), more.end());
            endConference = tokens[0] == "CONF-DROP";
        }
        shareLocked(gateway, notices, out);
        // While responses are held only the response waits for releaseHeld; notices gathered so
        // far still go out below.
        if (m_hold) {
            m_held.emplace_back(gateway, response);
            response.clear();
        }
    }
    // The hook was copied under the lock and runs without it, so it may call this object's
    // methods. It runs before the response is sent.
    if (hook) hook(tokens);
    if (!response.empty()) sendVia(gateway, response);
    deliver(out, gateway);
    // Joining comes after the answer, so a client hears that its password was accepted before the
    // join lines arrive.
    if (joinNow) join(gateway);
    if (!endConference) return;
    // Everyone goes: each call gets its termination and the gateway's stop.
    std::vector<std::pair<size_t, uint32_t>> ended;
    {
        // The marks are cleared before anything is sent. When a client then reports its own stop,
        // leave finds it no longer joined and sends no NOTIFY-DROP to the others.
        std::lock_guard<std::mutex> guard(m_lock);
        for (size_t i = 0; i < m_callers.size(); ++i) {
            Caller& caller = m_callers[i];
            if (!caller.inCall && !caller.joined) continue;
            caller.inCall = false;
            caller.joined = false;
            caller.inLobby = false;
            ended.emplace_back(i, caller.id);
        }
    }
    // The host's end for all: the reason the client tells its attendees as the meeting's end.
    for (const auto& [i, id] : ended) {
        sendVia(i,
                "NOTIFY-TERMINATION " + std::to_string(id) + " " + quotedArgument("Conference dropped by moderator"));
        gatewayAt(i).sendFrame(FakeSignallingServer::Gateway::stoped("Conference-Ended"));
    }
}

// The sender hears its notices before the others do. Call it without m_lock, like sendVia.
void FakeConferenceServer::deliver(const Outgoing& out, size_t sender) {
    for (const std::string& line : out.toSender) sendVia(sender, line);
    for (const auto& [gateway, line] : out.toOthers) sendVia(gateway, line);
}

// The way out for text lines. It takes m_lock twice, for the id and in record, so a caller that
// still held the lock would block itself.
void FakeConferenceServer::sendVia(size_t gateway, const std::string& text) {
    uint32_t id;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        id = m_callers[gateway].id;
    }
    // Each line is recorded separately, although the text goes to the client as one message.
    for (const std::string& line : splitLines(text)) record(false, id, line);
    gatewayAt(gateway).sendFrame(FakeSignallingServer::Gateway::message(text));
}

// Sends to the caller admitted last, or restored last by resume, whether or not it has joined.
void FakeConferenceServer::send(const std::string& text) {
    size_t gateway;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        gateway = m_current;
    }
    sendVia(gateway, text);
}

// Finds a caller by its connection id. leave does not clear the admitted mark, so a caller that
// has left is still found until its gateway takes the next hello.
bool FakeConferenceServer::sendTo(uint32_t caller, const std::string& text) {
    std::optional<size_t> gateway;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (size_t i = 0; i < m_callers.size(); ++i)
            if (m_callers[i].admitted && m_callers[i].id == caller) gateway = i;
    }
    if (!gateway) return false;
    sendVia(*gateway, text);
    return true;
}

void FakeConferenceServer::sendToAll(const std::string& text) {
    std::vector<size_t> gateways;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        gateways = othersLocked(m_current);
        // The current caller comes first and is included even if it has not joined; the others are
        // the joined ones.
        gateways.insert(gateways.begin(), m_current);
    }
    for (size_t gateway : gateways) sendVia(gateway, text);
}

// Writes an attendee as a NOTIFY-JOIN line, with local set when the receiver is the attendee
// itself. The position of the words matters, so an empty phone becomes "-" and the name is quoted.
std::string FakeConferenceServer::joinLine(const Attendee& a, bool local) const {
    std::ostringstream line;
    // Without an audio key the id takes its place. Near the end, id 7 is written as 1007 for a
    // remote attendee, and 0 is written for the receiver's own line.
    line << "NOTIFY-JOIN " << a.id << ' ' << a.media << ' ' << a.origin << ' '
         << (a.audioKey ? *a.audioKey : static_cast<int32_t>(a.id)) << ' ' << a.role
         << " Relaxed Relaxed None False False False False True " << m_options.createdAt << ' ' << m_options.number
         << ' ' << (a.phone.empty() ? "-" : a.phone) << ' ' << quotedArgument(a.name) << " - - "
         << (local ? 0 : 1000 + a.id) << (a.inLobby ? " True" : " False") << ' ' << a.tags;
    return line.str();
}

// Presents a real caller in the form used for virtual attendees, so joinLine serves both. Fields
// not set here keep the defaults of Attendee. Needs m_lock.
FakeConferenceServer::Attendee FakeConferenceServer::attendeeOfLocked(const Caller& caller) const {
    Attendee a;
    a.id = caller.id;
    a.name = caller.name;
    a.phone = caller.phone;
    a.role = caller.moderator ? "Moderator" : "Speaker";
    // A call placed without voice has none until a re-invitation adds it.
    if (m_options.joinWithOfferedMedia) a.media = mediaWordsLocked(caller);
    a.inLobby = caller.inLobby;
    return a;
}

void FakeConferenceServer::join() {
    size_t gateway;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        gateway = m_current;
    }
    join(gateway);
}

// Brings an answered caller into the conference: it gets the join script, and the callers already
// there hear of its arrival.
void FakeConferenceServer::join(size_t gateway) {
    std::vector<std::string> script;
    std::vector<size_t> others;
    std::string arrival;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Caller& caller = m_callers[gateway];
        // A bridge plays no join to a call that is over.
        if (!caller.inCall) return;
        // The lobby holds everyone but the moderator while it waits.
        caller.inLobby = m_lobbyMode == "wait" && !caller.moderator;
        script = joinScriptLocked(gateway);
        // A caller that came with its voice hears the welcome once it has joined.
        if (caller.voice && m_options.playWelcome) script.push_back("NOTIFY-ENDOFWELCOME");
        // Script, receivers and the joined mark are settled under one lock. If two callers join at
        // once, the second finds the first in its script and the first gets the second's arrival,
        // so each hears of the other once.
        others = othersLocked(gateway);
        arrival = joinLine(attendeeOfLocked(caller), false);
        caller.joined = true;
    }
    for (const std::string& line : script) sendVia(gateway, line);
    for (size_t other : others) sendVia(other, arrival);
    // Two parties may talk directly.
    if (others.size() != 1) return;
    for (const std::string& media : m_options.peerToPeer)
        for (size_t party : {others.front(), gateway}) sendVia(party, "P2P-PROBE " + media);
}

// Builds what a joining caller hears. The conference's own lines come first, then virtual
// attendees, the other callers and the caller itself, and NOTIFY-ENDOFJOINING closes the list.
// Needs m_lock.
std::vector<std::string> FakeConferenceServer::joinScriptLocked(size_t gateway) {
    std::vector<std::string> script;
    script.push_back("NOTIFY-VERSION " + m_options.version);
    // The three flags are locked, recording and question mode, in that order. The last one brings
    // its own trailing blank before the creation time.
    script.push_back("NOTIFY-CONFERENCE " + std::to_string(m_options.conferenceNumber) + " " +
                     std::to_string(m_options.conferenceId) + (m_locked ? " True" : " False") +
                     (m_recording ? " True" : " False") + (m_qaMode ? " True " : " False ") +
                     std::to_string(m_options.createdAt));
    script.push_back("NOTIFY-GUID " + m_callers[gateway].guid);
    script.push_back("NOTIFY-PIN " + m_options.pin);
    script.push_back("NOTIFY-CHAT-ID " + m_options.chatId);
    for (const Attendee& a : m_attendees) script.push_back(joinLine(a, false));
    for (size_t other : othersLocked(gateway)) script.push_back(joinLine(attendeeOfLocked(m_callers[other]), false));
    script.push_back(joinLine(attendeeOfLocked(m_callers[gateway]), true));
    script.push_back("NOTIFY-ENDOFJOINING");
    return script;
}

// Takes a caller out of the conference and tells those who remain. It is called for a stop, for a
// new hello and by terminate, so it may run for a gateway without any call.
void FakeConferenceServer::leave(size_t gateway, const std::string& reason) {
    std::vector<size_t> others;
    uint32_t id;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Caller& caller = m_callers[gateway];
        const bool wasJoined = caller.joined;
        caller.inCall = false;
        caller.joined = false;
        caller.inLobby = false;
        // A caller that never joined was never announced, so its going is not announced either.
        // This also makes a second call silent.
        if (!wasJoined) return;
        id = caller.id;
        others = othersLocked(gateway);
        // Forgetting the started media lets the next pair get its own P2P-START.
        m_p2pStarted.clear();
        // Keys begin with the gateway's index. erase gives the following iterator, so both
        // branches move the loop on.
        for (auto it = m_p2pStates.begin(); it != m_p2pStates.end();)
            it = it->first.first == gateway ? m_p2pStates.erase(it) : std::next(it);
    }
    for (size_t other : others) sendVia(other, "NOTIFY-DROP " + std::to_string(id) + " - " + quotedArgument(reason));
    // The one left behind has nobody to talk to directly.
    if (others.size() != 1) return;
    for (const std::string& media : m_options.peerToPeer) sendVia(others.front(), "P2P-CLOSE " + media);
}

// Passes direct-connection lines between two callers. The words are keyword, command id, medium
// and content, and anything that does not have exactly four is ignored.
void FakeConferenceServer::peerToPeerLine(size_t gateway, const std::vector<std::string>& tokens) {
    if (tokens.size() != 4) return;
    const std::string& keyword = tokens[0];
    const std::string& media = tokens[2];
    if (keyword != "P2P-INFO" && keyword != "P2P-ICE" && keyword != "P2P-STATUS") return;
    std::vector<std::pair<size_t, std::string>> out;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const std::vector<size_t> others = othersLocked(gateway);
        // There is a partner only when exactly one other caller has joined. Otherwise the reports
        // below are stored but not passed on.
        const std::optional<size_t> other = others.size() == 1 ? std::optional(others.front()) : std::nullopt;
        const std::string sender = std::to_string(m_callers[gateway].id);
        if (keyword == "P2P-INFO") {
            // Stored even without a partner, so that p2pInfo can report it.
            m_p2pInfos[{gateway, media}] = tokens[3];
            if (other) out.emplace_back(*other, "NOTIFY-P2P-INFO " + sender + " " + media + " " + tokens[3]);
        } else if (keyword == "P2P-ICE") {
            if (other)
                out.emplace_back(*other, "NOTIFY-P2P-ICE " + sender + " " + media + " " +
                                             relayedCandidateLocked(m_callers[gateway].id, tokens[3]));
        } else {
            m_p2pStates[{gateway, media}] = tokens[3];
            // Only media named in the options are started by the bridge; a report on another
            // medium is merely stored.
            const bool ordered = std::find(m_options.peerToPeer.begin(), m_options.peerToPeer.end(), media) !=
                                 m_options.peerToPeer.end();
            const bool started = std::find(m_p2pStarted.begin(), m_p2pStarted.end(), media) != m_p2pStarted.end();
            const auto established = [&](size_t party) {
                const auto it = m_p2pStates.find({party, media});
                return it != m_p2pStates.end() && it->second == "ESTABLISHED";
            };
            // Both sides must have reported ESTABLISHED. The first report finds no matching state
            // for the partner and sends nothing; the second makes P2P-START go to both.
            // m_p2pStarted then stops repeated reports from starting it again.
            if (ordered && !started && other && established(gateway) && established(*other)) {
                m_p2pStarted.push_back(media);
                out.emplace_back(*other, "P2P-START " + media);
                out.emplace_back(gateway, "P2P-START " + media);
            }
        }
    }
    // Sent after the lock is released, since sendVia needs it.
    for (const auto& [to, line] : out) sendVia(to, line);
}

// Rewrites a candidate so that traffic to it passes through the local relay. Where there is no
// relay, or the text lacks an address or a valid port, the candidate goes on as it came.
std::string FakeConferenceServer::relayedCandidateLocked(uint32_t owner, const std::string& candidate) {
    if (!m_p2pRelay) return candidate;
    // "type:..,id:..,priority:..,ip4:<8 hex digits>,port:<decimal>"
    const size_t ip = candidate.find("ip4:");
    const size_t port = candidate.find("port:");
    if (ip == std::string::npos || port == std::string::npos) return candidate;
    const uint32_t address = uint32_t(std::strtoul(candidate.substr(ip + 4, 8).c_str(), nullptr, 16));
    // strtoul gives 0 when no digits follow, so one range check below covers a missing and an
    // impossible port.
    const unsigned long number = std::strtoul(candidate.c_str() + port + 5, nullptr, 10);
    if (number == 0 || number > 65535) return candidate;
    const uint16_t relay = m_p2pRelay->portFor(owner, address, uint16_t(number));
    // 0 from portFor means that no relay port is to be had, and the candidate stays as it is.
    if (relay == 0) return candidate;
    size_t portEnd = port + 5;
    while (portEnd < candidate.size() && std::isdigit(static_cast<unsigned char>(candidate[portEnd]))) ++portEnd;
    std::string out = candidate;
    // The port stands behind the address, so it is replaced first: its text may change length, as
    // from 5000 to 40000, without moving the position ip. The address is swapped for eight digits
    // of loopback, the same length as before.
    out.replace(port + 5, portEnd - port - 5, std::to_string(relay));
    out.replace(ip + 4, 8, "7F000001");
    return out;
}

// Adds a virtual attendee and announces it to callers that have joined. Those who join later find
// it in their join script.
void FakeConferenceServer::addAttendee(const Attendee& attendee) {
    std::vector<size_t> joined;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_attendees.push_back(attendee);
        for (size_t i = 0; i < m_callers.size(); ++i)
            if (m_callers[i].joined) joined.push_back(i);
    }
    for (size_t gateway : joined) sendVia(gateway, joinLine(attendee, false));
}

// Removes a virtual attendee. The notice goes out even when no attendee has this id.
void FakeConferenceServer::dropAttendee(uint32_t id, const std::string& reason) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_attendees.erase(
            std::remove_if(m_attendees.begin(), m_attendees.end(), [id](const Attendee& a) { return a.id == id; }),
            m_attendees.end());
    }
    sendToAll("NOTIFY-DROP " + std::to_string(id) + " - " + quotedArgument(reason));
}

// Stores the key for later join lines as well as announcing it. For an id that is not a virtual
// attendee only the notice is sent.
void FakeConferenceServer::associate(uint32_t id, int32_t audioKey) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (Attendee& a : m_attendees)
            if (a.id == id) a.audioKey = audioKey;
    }
    sendToAll("NOTIFY-ASSOCIATE " + std::to_string(id) + " " + std::to_string(audioKey));
}

// Works like associate: the tags are remembered for later join lines, and the notice goes out in
// any case.
void FakeConferenceServer::setTags(uint32_t id, uint32_t tags) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (Attendee& a : m_attendees)
            if (a.id == id) a.tags = tags;
    }
    sendToAll("NOTIFY-TAGS " + std::to_string(id) + " " + std::to_string(tags));
}

// Ends the current call from the bridge's side. The others hear NOTIFY-DROP through leave, then
// the caller gets its termination and finally the gateway's stop. The last two are sent even if
// the caller had not joined.
void FakeConferenceServer::terminate(const std::string& reason) {
    size_t gateway;
    uint32_t id;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        gateway = m_current;
        id = m_callers[gateway].id;
    }
    leave(gateway, reason);
    sendVia(gateway, "NOTIFY-TERMINATION " + std::to_string(id) + " " + quotedArgument(reason));
    gatewayAt(gateway).sendFrame(FakeSignallingServer::Gateway::stoped(reason));
}

// --- the lobby -----------------------------------------------------------------------------------------------------

// Under m_lock.
bool FakeConferenceServer::takeFromLobbyLocked(uint32_t id) {
    // Callers are searched before virtual attendees. True comes back only for someone actually
    // waiting, so a second decision about the same id fails.
    for (Caller& caller : m_callers)
        if (caller.joined && caller.inLobby && caller.id == id) {
            caller.inLobby = false;
            return true;
        }
    for (Attendee& a : m_attendees)
        if (a.inLobby && a.id == id) {
            a.inLobby = false;
            return true;
        }
    return false;
}

// Admitting and rejecting differ here only in the notice. A rejected caller loses its lobby mark
// too, and its call is not ended by this method.
bool FakeConferenceServer::decideLobby(uint32_t id, bool admit) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!takeFromLobbyLocked(id)) return false;
    }
    sendToAll(std::string(admit ? "NOTIFY-LOBBY-ADMIT " : "NOTIFY-LOBBY-REJECT ") + std::to_string(id));
    return true;
}

bool FakeConferenceServer::admitFromLobby(uint32_t id) { return decideLobby(id, true); }

bool FakeConferenceServer::rejectFromLobby(uint32_t id) { return decideLobby(id, false); }

// Callers come first, in the order of their gateways, then virtual attendees.
std::vector<uint32_t> FakeConferenceServer::lobby() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<uint32_t> out;
    for (const Caller& caller : m_callers)
        if (caller.joined && caller.inLobby) out.push_back(caller.id);
    for (const Attendee& a : m_attendees)
        if (a.inLobby) out.push_back(a.id);
    return out;
}

std::string FakeConferenceServer::lobbyMode() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lobbyMode;
}

// Counts joined callers only, those waiting in the lobby included.
std::vector<uint32_t> FakeConferenceServer::callers() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<uint32_t> out;
    for (const Caller& caller : m_callers)
        if (caller.joined) out.push_back(caller.id);
    return out;
}

// Looks at admitted callers, so the answer is available before the join. An unknown id gives an
// empty string, as in guidOf and nameOf.
std::string FakeConferenceServer::emailOf(uint32_t caller) const {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const Caller& c : m_callers)
        if (c.admitted && c.id == caller) return c.email;
    return {};
}

std::string FakeConferenceServer::guidOf(uint32_t caller) const {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const Caller& c : m_callers)
        if (c.admitted && c.id == caller) return c.guid;
    return {};
}

std::string FakeConferenceServer::nameOf(uint32_t caller) const {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const Caller& c : m_callers)
        if (c.admitted && c.id == caller) return c.name;
    return {};
}

// Holds both directions, in the order recorded. Empty when recording is switched off in the
// options.
std::vector<FakeConferenceServer::Line> FakeConferenceServer::linesOf(uint32_t caller) const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<Line> out;
    for (const Line& l : m_lines)
        if (l.caller == caller) out.push_back(l);
    return out;
}

// --- the bridge's conference and player commands -------------------------------------------------------------------

void FakeConferenceServer::setResponseText(const std::string& keyword, const std::string& text) {
    std::lock_guard<std::mutex> guard(m_lock);
    // An empty text takes the entry away, so the keyword gets its usual answer back; for DIALOUT
    // that matters, as any entry suppresses its notification.
    if (text.empty())
        m_texts.erase(keyword);
    else
        m_texts[keyword] = text;
}

void FakeConferenceServer::setPlayerDuration(uint32_t duration) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_playerDuration = duration;
}

void FakeConferenceServer::setSpcQuota(const std::string& word) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_spcQuota = word;
}

void FakeConferenceServer::setNextDialoutId(uint32_t id) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_nextDialoutId = id;
}

void FakeConferenceServer::passProposals(bool pass) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_passProposals = pass;
}

// Reports progress only to the caller that dialled out, found through the id noted in
// bridgeNotifications. An id that was not dialled gives false and sends nothing.
bool FakeConferenceServer::dialoutState(uint32_t id, const std::string& word) {
    size_t gateway;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto it = m_dialouts.find(id);
        if (it == m_dialouts.end()) return false;
        gateway = it->second;
    }
    sendVia(gateway, "NOTIFY-DIALOUT " + std::to_string(id) + " " + word);
    return true;
}

// Under m_lock.
std::string FakeConferenceServer::bridgeDescription(const std::vector<std::string>& tokens) {
    // A text set for the keyword comes first, whatever the response code. Failing that, a
    // successful DIALOUT is answered with the next id, which is only read here and not used up.
    const auto text = m_texts.find(tokens[0]);
    if (text != m_texts.end()) return text->second;
    const auto code = m_codes.find(tokens[0]);
    if (tokens[0] == "DIALOUT" && (code == m_codes.end() || code->second == 0)) return std::to_string(m_nextDialoutId);
    return {};
}

// Under m_lock; only for a command answered with 0. The line is the command as the client wrote it.
std::vector<std::string> FakeConferenceServer::bridgeNotifications(Caller& caller,
                                                                   const std::vector<std::string>& tokens,
                                                                   const std::string& line) {
    const std::string& keyword = tokens[0];
    const std::string self = std::to_string(caller.id);
    const std::string first = tokens.size() > 2 ? tokens[2] : std::string();
    // The text after the keyword and the command id, as written.
    std::string rest;
    {
        // Searches for the second blank, so "RP_PLAY 5" leaves rest empty and "RP_OPEN 5 a b"
        // gives "a b". The words in tokens would lose the exact spacing.
        size_t at = line.find(' ');
        if (at != std::string::npos) at = line.find(' ', at + 1);
        if (at != std::string::npos) rest = line.substr(at + 1);
    }
    if (keyword == "RECORDING") {
        // Only the exact word True switches it on; any other word, or none, switches it off.
        m_recording = first == "True";
        return {"NOTIFY-RECORDING " + std::string(m_recording ? "True " : "False ") +
                std::to_string(m_options.conferenceId) + " " + self};
    }
    if (keyword == "SECURE") {
        m_locked = first == "True";
        return {"NOTIFY-LOCK " + std::string(m_locked ? "True " : "False ") + self};
    }
    if (keyword == "DIALOUT") {
        // With a text set for DIALOUT the test plays the outcome itself: nothing rings and no id
        // is used up.
        if (m_texts.count(keyword)) return {};
        // A Caller does not know its own index, so it is found by address. dialoutState later uses
        // it to reach the one who dialled.
        for (size_t i = 0; i < m_callers.size(); ++i)
            if (&m_callers[i] == &caller) m_dialouts[m_nextDialoutId] = i;
        return {"NOTIFY-DIALOUT " + std::to_string(m_nextDialoutId++) + " RINGING"};
    }
    if (keyword == "BROADCAST-PROPOSAL" && m_passProposals) return {"NOTIFY-BROADCAST-PROPOSAL " + rest};
    // The proposed one's answer, or the host's withdrawal, ends the proposal for everyone.
    if (keyword == "BROADCAST-REJECT" && m_passProposals) return {"NOTIFY-BROADCAST-REJECT " + rest};
    // CONF-DROP: the terminations follow the answer, one to every call.
    if (keyword == "SET-MODERATOR") return {"NOTIFY-SET_ROLE " + self + " Moderator"};
    if (keyword == "RP_OPEN" || keyword == "RP_OPEN2") {
        // The arguments are the audio URL and the (possibly empty) video-service URL, or one media URL.
        const size_t blank = rest.find(' ');
        const std::string audio = rest.substr(0, blank);
        const std::string video = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
        m_playerPosition = 0;
        // With a single URL the second argument is sent as an empty pair of quotes, so the line
        // always has two.
        return {"NOTIFY-RP_OWNER " + self, "NOTIFY-RP_CREATED " + quotedArgument(audio) + " " + quotedArgument(video),
                "NOTIFY-RP_READY 0 " + std::to_string(m_playerDuration)};
    }
    if (keyword == "RP_PLAY") return {"NOTIFY-RP_PROGRESS " + std::to_string(m_playerPosition)};
    if (keyword == "RP_PAUSE")
        return {"NOTIFY-RP_READY " + std::to_string(m_playerPosition) + " " + std::to_string(m_playerDuration)};
    if (keyword == "RP_SEEK") {
        // A position that is not a number leaves the old one, which is then reported again.
        if (isNumber(first)) m_playerPosition = uint32_t(std::stoul(first));
        return {"NOTIFY-RP_PROGRESS " + std::to_string(m_playerPosition)};
    }
    // The first three characters are the player's prefix, so RP_STOP gives NOTIFY-RP_STOPPED and
    // PP_STOP gives NOTIFY-PP_STOPPED.
    if (keyword == "RP_STOP" || keyword == "PP_STOP") return {"NOTIFY-" + keyword.substr(0, 3) + "STOPPED"};
    if (keyword == "PP_OPEN" || keyword == "PP_OPEN2")
        return {"NOTIFY-PP_OWNER " + self, "NOTIFY-PP_CREATED " + quotedArgument(rest), "NOTIFY-PP_READY"};
    if (keyword == "PP_SHOW") return {"NOTIFY-PP_SHOW " + quotedArgument(rest)};
    if (keyword == "SPC-RECORDING") {
        if (first != "True") return {"NOTIFY-SPC-RECORDING " + self + " False"};
        // The quota word REJECT prevents the start and is the only line sent. Any other non-empty
        // word goes ahead of the start notice.
        if (m_spcQuota == "REJECT") return {"NOTIFY-SPC-RECORDING-QUOTA REJECT"};
        std::vector<std::string> out;
        if (!m_spcQuota.empty()) out.push_back("NOTIFY-SPC-RECORDING-QUOTA " + m_spcQuota);
        out.push_back("NOTIFY-SPC-RECORDING " + self + " True");
        return out;
    }
    return {};
}

// A code other than 0 makes the command fail: the handlers check the response for it and change
// nothing.
void FakeConferenceServer::setResponseCode(const std::string& keyword, int code) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_codes[keyword] = code;
}

// Switching holding off does not send what is already waiting; releaseHeld does that.
void FakeConferenceServer::holdResponses(bool hold) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_hold = hold;
}

void FakeConferenceServer::releaseHeld() {
    std::vector<std::pair<size_t, std::string>> held;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The held responses are moved out under the lock and sent without it, in their original
        // order. Holding itself stays as it was set.
        held.swap(m_held);
    }
    for (const auto& [gateway, response] : held) sendVia(gateway, response);
}

void FakeConferenceServer::setCommandHook(std::function<void(const std::vector<std::string>&)> hook) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_commandHook = std::move(hook);
}

// Locks m_lock itself, so it must be called without it.
void FakeConferenceServer::record(bool fromClient, uint32_t caller, const std::string& text) {
    if (!m_options.record) return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.push_back({fromClient, text, caller});
}

std::vector<FakeConferenceServer::Line> FakeConferenceServer::lines() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
}

std::vector<std::string> FakeConferenceServer::clientLines() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> out;
    for (const Line& l : m_lines)
        if (l.fromClient) out.push_back(l.text);
    return out;
}

bool FakeConferenceServer::clientSent(const std::string& prefix) const {
    // rfind limited to position 0 tests only the start of the line. An empty prefix matches as
    // soon as the client has sent one line.
    for (const std::string& line : clientLines())
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

std::string FakeConferenceServer::lastHello() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_hello;
}

std::string FakeConferenceServer::lastToNumber() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_toNumber;
}

bool FakeConferenceServer::lastCallerIsModerator() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_callers[m_current].moderator;
}

uint32_t FakeConferenceServer::connectionId() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_callers[m_current].id;
}

// Gives the last state the caller reported for the medium. leave erases these states, so the
// result is empty once the caller has gone.
std::string FakeConferenceServer::p2pState(uint32_t caller, const std::string& media) const {
    std::lock_guard<std::mutex> guard(m_lock);
    for (size_t i = 0; i < m_callers.size(); ++i)
        if (m_callers[i].id == caller) {
            const auto it = m_p2pStates.find({i, media});
            if (it != m_p2pStates.end()) return it->second;
        }
    return {};
}

std::string FakeConferenceServer::p2pInfo(uint32_t caller, const std::string& media) const {
    std::lock_guard<std::mutex> guard(m_lock);
    for (size_t i = 0; i < m_callers.size(); ++i)
        if (m_callers[i].id == caller) {
            const auto it = m_p2pInfos.find({i, media});
            if (it != m_p2pInfos.end()) return it->second;
        }
    return {};
}

int FakeConferenceServer::calls() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
}

// Conference commands and virtual attendees.

namespace {

// The position of a character in this string is its six-bit value; encoding indexes it and
// decoding searches it.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string FakeConferenceServer::base64Encode(const std::string& bytes) {
    std::string out;
    // Three bytes become four characters of six bits each, and a short last group is filled up
    // with '='. "Hi" gives n = 0x486900, the values 18, 6 and 36, and so "SGk=".
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended into the upper
        // bits.
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) n |= uint8_t(bytes[i + 2]);
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kBase64[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kBase64[n & 63] : '=';
    }
    return out;
}

// Strict decoding: the length must be a multiple of four, and any foreign character, line breaks
// included, gives nullopt. An empty text decodes to an empty string.
std::optional<std::string> FakeConferenceServer::base64Decode(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    size_t padding = 0;
    for (const char c : text) {
        if (c == '=') {
            ++padding;
            // Padding counts as six zero bits, so the group still fills up. The surplus bytes this
            // produces are cut off at the end.
            bits <<= 6;
        } else {
            const char* at = std::strchr(kBase64, c);
            // strchr also finds the terminating zero of the alphabet, so a zero character needs
            // its own check. A normal character after '=' is an error as well.
            if (at == nullptr || c == 0 || padding > 0) return std::nullopt;
            bits = (bits << 6) | uint32_t(at - kBase64);
        }
        if (++count == 4) {
            out += char((bits >> 16) & 0xFF);
            out += char((bits >> 8) & 0xFF);
            out += char(bits & 0xFF);
            bits = 0;
            count = 0;
        }
    }
    if (padding > 2) return std::nullopt;
    // Each '=' stands for one byte too many: "SGk=" first gives three bytes and is cut to "Hi".
    // Any padding implies at least one whole group, so the size cannot go below zero.
    out.resize(out.size() - padding);
    return out;
}

void FakeConferenceServer::conferenceCommand(Caller& caller, const std::vector<std::string>& tokens,
                                             std::string& response, std::vector<std::string>& notices, Outgoing& out) {
    // A refused command changes nothing.
    if (response.compare(response.size() - 2, 2, " 0") != 0) return;
    const std::string& keyword = tokens[0];
    if (keyword == "ATTRIBUTE-SET" && tokens.size() >= 4) {
        m_attributeValues[tokens[2]] = tokens[3];
        // The lobby mode is also an attribute, so setting this one changes how later callers join.
        if (tokens[2] == "conference_lobby") m_lobbyMode = lowered(tokens[3]);
        notices.push_back("NOTIFY-ATTRIBUTES " + quotedArgument(tokens[2] + "=" + tokens[3]));
    } else if (keyword == "ATTRIBUTE-GET" && tokens.size() >= 3) {
        std::string values;
        std::istringstream names(tokens[2]);
        // The names are separated by commas and unknown ones are left out: a,b,c with only a=1 and
        // c=3 known gives a=1,c=3. If none is known, no notice is sent. The answer goes to the
        // asking caller alone.
        for (std::string name; std::getline(names, name, ',');) {
            const auto value = m_attributeValues.find(name);
            if (value != m_attributeValues.end()) values += (values.empty() ? "" : ",") + name + "=" + value->second;
        }
        // Quoted only when a value holds a blank.
        if (!values.empty())
            out.toSender.push_back("NOTIFY-CONFERENCE-ATTRIBUTES " +
                                   (values.find(' ') == std::string::npos ? values : quotedArgument(values)));
    } else if (keyword == "CHAT-SEND" && tokens.size() >= 4) {
        const std::optional<std::string> text = base64Decode(tokens[3]);
        // Text that is not valid base64 is neither recorded nor delivered; the command still gets
        // its response.
        if (!text) return;
        const std::string& to = tokens[2];
        // The form of the destination decides the type: a plain number such as 1001 is Private,
        // SC:2 is BroadcastSC, and a list of roles such as Moderator,Speaker is Broadcast.
        std::string type = "Private";
        if (to.rfind("SC:", 0) == 0)
            type = "BroadcastSC";
        else if (!isNumber(to))
            type = "Broadcast";
        // Whether a caller is among the destinations: by session id, by role, or by breakout room.
        const auto reaches = [&](const Caller& c) {
            // A caller outside the rooms has room -1 and is ruled out before the comparison.
            if (type == "BroadcastSC") return c.room >= 0 && to == "SC:" + std::to_string(c.room);
            if (type == "Private") return to == std::to_string(c.id);
            // Commas are put round both the list and the role, so only whole names match:
            // ",Moderator,Speaker," contains ",Speaker,".
            return ("," + to + ",").find("," + std::string(c.moderator ? "Moderator" : "Speaker") + ",") !=
                   std::string::npos;
        };
        if (m_options.record) m_chats.push_back({caller.id, to, type, *text});
        // The text is passed on in the encoding it came in; the decoded form serves the record
        // only.
        const std::string message = "CHAT-MSG " + std::to_string(caller.id) + " " + type + " " + tokens[3];
        // The sender gets its own message only if the destination includes it. CHAT-MSG is not a
        // shared notice, so the other receivers are added one by one below.
        if (reaches(caller)) notices.push_back(message);
        for (size_t i = 0; i < m_callers.size(); ++i)
            if (&m_callers[i] != &caller && m_callers[i].joined && reaches(m_callers[i]))
                out.toOthers.emplace_back(i, message);
    } else if (keyword == "SUBCONFERENCE-ROOMS" && tokens.size() >= 2) {
        const std::string arg = tokens.size() >= 3 ? tokens[2] : std::string();
        if (arg == "-" || arg.empty()) {
            // Closing the rooms also takes each caller out of its room, so a chat to a room
            // reaches nobody afterwards.
            m_rooms = "-";
            for (Caller& c : m_callers) c.room = -1;
        } else if (arg[0] == '+') {
            m_rooms.clear();
            // A plus sign asks for a number of rooms: +3 gives "123". Each room is one digit, so
            // the count stops at 9, and +0 ends up as "-".
            const int count = std::atoi(arg.c_str() + 1);
            for (int room = 1; room <= count && room <= 9; ++room) m_rooms += char('0' + room);
            if (m_rooms.empty()) m_rooms = "-";
        } else {
            m_rooms = arg;
        }
        notices.push_back("NOTIFY-SUBCONFERENCE-ROOMS " + m_rooms);
    } else if (keyword == "SET-TIMER" && tokens.size() >= 4) {
        // The answer names the new timer; everyone hears it set, with its action and parameters.
        const std::string id = std::to_string(++m_lastTimerId);
        response += " " + id;
        // The stored line is the same one everybody hears, and timers returns it unchanged.
        std::string line = "NOTIFY-SET-TIMER " + id;
        for (size_t i = 2; i < tokens.size(); ++i) line += " " + tokens[i];
        m_timers[m_lastTimerId] = line;
        notices.push_back(line);
    } else if (keyword == "DELETE-TIMER" && tokens.size() >= 3 && isNumber(tokens[2])) {
        // Deleting an id that does not exist is answered and announced all the same.
        m_timers.erase(std::stoull(tokens[2]));
        notices.push_back("NOTIFY-DELETE-TIMER " + tokens[2]);
    } else if (keyword == "APPDATA") {
        notices.push_back("NOTIFY-APPDATA " + quotedArgument(tokens.size() >= 3 ? tokens[2] : std::string()));
    } else if (keyword == "BUNDLE-SAVE") {
        // Returns the bundle last stored by BUNDLE-RESTORE or setBundle, quoted behind the code.
        response += " " + quotedArgument(m_bundle);
    } else if (keyword == "BUNDLE-RESTORE" && tokens.size() >= 3) {
        m_bundle = tokens[2];
    }
}

std::vector<FakeConferenceServer::ChatDelivery> FakeConferenceServer::chatDeliveries() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_chats;
}

// Goes to the current caller alone and is not added to chatDeliveries, which holds what clients
// sent.
void FakeConferenceServer::attendeeChats(uint32_t id, const std::string& text, const std::string& type) {
    send("CHAT-MSG " + std::to_string(id) + " " + type + " " + base64Encode(text));
}

// The id may belong to a real caller or a virtual attendee. For a caller the room is stored, so
// that chats to the room reach it; for others only the notice is sent.
void FakeConferenceServer::attendeeEntersRoom(uint32_t id, int room) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (Caller& caller : m_callers)
            if (caller.admitted && caller.id == id) caller.room = room;
    }
    // The last word is the room number plus 1000, so room 3 gives 1003, as in the SUBCONFERENCE
    // command.
    send("NOTIFY-SUBCONFERENCE-ENTER " + std::to_string(id) + " " + std::to_string(room) + " " +
         std::to_string(1000 + room));
}

void FakeConferenceServer::attendeeLeavesRoom(uint32_t id) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (Caller& caller : m_callers)
            if (caller.admitted && caller.id == id) caller.room = -1;
    }
    send("NOTIFY-SUBCONFERENCE-LEAVE " + std::to_string(id));
}

// Makes a virtual attendee the presenter by adding the sending share to its media words, which
// later join lines then show. An unknown id is announced with plain audio.
void FakeConferenceServer::attendeePresents(uint32_t id) {
    std::string media = "audio";
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (Attendee& a : m_attendees)
            if (a.id == id) media = a.media = a.media + ",screensharing:p";
    }
    // Two lines in one message: the new media first, then the start of the broadcast.
    send("NOTIFY-SET_MEDIA " + std::to_string(id) + " " + media + "\r\nNOTIFY-BROADCAST-START " + std::to_string(id) +
         " screensharing");
}

std::vector<std::string> FakeConferenceServer::timers() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> out;
    for (const auto& [id, line] : m_timers) out.push_back(line);
    return out;
}

bool FakeConferenceServer::fireTimer(uint64_t id) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Erasing first means a timer fires once only; one that was deleted or has fired gives
        // false and no notice.
        if (m_timers.erase(id) == 0) return false;
    }
    sendToAll("NOTIFY-EXEC-TIMER " + std::to_string(id));
    return true;
}

std::string FakeConferenceServer::rooms() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_rooms;
}

std::map<std::string, std::string> FakeConferenceServer::attributes() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_attributeValues;
}

// Changes the stored value alone. Unlike a client's ATTRIBUTE-SET it notifies nobody and does not
// touch the lobby mode.
void FakeConferenceServer::setAttribute(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_attributeValues[name] = value;
}

std::string FakeConferenceServer::bundle() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bundle;
}

void FakeConferenceServer::setBundle(const std::string& bundle) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bundle = bundle;
}

// --- the password and the attendee commands --------------------------------------------------------------------

// Under m_lock.
std::vector<std::string> FakeConferenceServer::qaStatusLocked(uint32_t id, bool request, bool talk) {
    // Brings one person to the wanted pair of states, in the queue and talking, and returns the
    // notice for it. Ids are added at the end and only if absent, so the queue keeps its order and
    // holds no duplicates.
    const auto drop = [id](std::vector<uint32_t>& ids) {
        ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
    };
    const bool requested = std::find(m_qaRequests.begin(), m_qaRequests.end(), id) != m_qaRequests.end();
    const bool talking = std::find(m_qaTalkers.begin(), m_qaTalkers.end(), id) != m_qaTalkers.end();
    // With nothing to change the result is empty, and callers can append it without a check.
    if (requested == request && talking == talk) return {};
    if (request && !requested) m_qaRequests.push_back(id);
    if (!request) drop(m_qaRequests);
    if (talk && !talking) m_qaTalkers.push_back(id);
    if (!talk) drop(m_qaTalkers);
    return {"NOTIFY-QA_STATUS " + std::to_string(id) + (request ? " True" : " False") + (talk ? " True" : " False") +
            " 0"};
}

// Under m_lock.
void FakeConferenceServer::attendeeCommand(Caller& caller, const std::vector<std::string>& tokens,
                                           const std::string& line, std::string& response,
                                           std::vector<std::string>& notices, bool& joinNow) {
    const std::string& keyword = tokens[0];
    const std::string prefix = "RESPONSE " + tokens[1] + " ";
    // Everything after the command id, as written.
    std::string rest;
    // The search starts at the command id, so the blank found is the one behind it: "PASSWORD 7
    // two words" gives "two words". Without arguments rest stays empty.
    if (size_t at = line.find(' ', keyword.size() + 1); at != std::string::npos) rest = line.substr(at + 1);
    if (keyword == "PASSWORD") {
        // PASSWORD is handled ahead of the check for a refused command because it sets its own
        // code. One that was not asked for keeps the response it already had.
        if (!caller.passwordPending) return;
        // A wrong password is answered with 1 and stays pending, so the caller can try again.
        if (rest != m_options.password) {
            response = prefix + "1";
            return;
        }
        caller.passwordPending = false;
        response = prefix + "0";
        // The join is left to answerClientLine, which holds the lock now and joins once the
        // response is out.
        joinNow = true;
        return;
    }
    if (response != prefix + "0") return;  // refused: nothing changes
    const std::string self = std::to_string(caller.id);
    // The session ids of every attendee of the role, the callers included (the one that asks last).
    const auto ofRole = [&](const std::string& role) {
        std::vector<std::string> ids;
        for (const Attendee& a : m_attendees)
            if (a.role == role) ids.push_back(std::to_string(a.id));
        for (const Caller& c : m_callers)
            if (&c != &caller && c.joined && role == (c.moderator ? "Moderator" : "Speaker"))
                ids.push_back(std::to_string(c.id));
        if (role == (caller.moderator ? "Moderator" : "Speaker")) ids.push_back(self);
        return ids;
    };
    const std::string first = tokens.size() > 2 ? tokens[2] : std::string();
    const std::string second = tokens.size() > 3 ? tokens[3] : std::string();
    const auto append = [&](const std::vector<std::string>& more) {
        notices.insert(notices.end(), more.begin(), more.end());
    };
    if (keyword == "MUTE-GROUP" && tokens.size() >= 4) {
        // Any word except False mutes the group, whereas the notice repeats the word as it was
        // written.
        const std::string actual = first == "False" ? "False" : "True";
        for (const std::string& id : ofRole(second)) {
            notices.push_back("NOTIFY-MUTE False " + first + " False " + actual + " " + id);
            // A group mute sets the moderator's mark and clears the person's own. muteCommand
            // starts from these two marks when the same id is muted later.
            m_mutes[uint32_t(std::stoul(id))] = {"False", first};
            m_bridge.setMuted(uint32_t(std::stoul(id)), actual == "True");
        }
    } else if (keyword == "HOLD-GROUP" && tokens.size() >= 4) {
        for (const std::string& id : ofRole(second)) {
            // The notice carries the word as written, but only the exact word True holds the
            // voice.
            notices.push_back("NOTIFY-HOLD False " + first + " " + first + " " + id);
            m_bridge.setHeld(uint32_t(std::stoul(id)), first == "True");
        }
    } else if (keyword == "HOLD-SELF" && tokens.size() >= 4 && isNumber(second)) {
        notices.push_back("NOTIFY-HOLD " + first + " False " + first + " " + second);
        // The bridge cuts a held caller off both ways, as it silences a muted one.
        m_bridge.setHeld(uint32_t(std::stoul(second)), first == "True");
    } else if (keyword == "QA-MODE" && tokens.size() >= 3) {
        m_qaMode = first == "True";
        notices.push_back("NOTIFY-QA_MODE " + first + " " + std::to_string(m_options.conferenceId));
    } else if ((keyword == "QA-REQUEST" || keyword == "QA-TALK") && tokens.size() >= 4 && isNumber(first)) {
        const uint32_t id = uint32_t(std::stoul(first));
        const bool on = second == "True";
        // Both states are looked up because each command changes one and must hand on the other.
        // With id 5 queued, QA-TALK 5 True leads to (5, false, true) and "NOTIFY-QA_STATUS 5 False
        // True 0"; QA-TALK with False leaves a place in the queue alone.
        const bool requested = std::find(m_qaRequests.begin(), m_qaRequests.end(), id) != m_qaRequests.end();
        const bool talking = std::find(m_qaTalkers.begin(), m_qaTalkers.end(), id) != m_qaTalkers.end();
        // Allowed to talk leaves the queue.
        append(keyword == "QA-REQUEST" ? qaStatusLocked(id, on, talking) : qaStatusLocked(id, requested && !on, on));
    } else if (keyword == "QA-TALK-NEXT") {
        // The front id is passed by value, so it stays valid while the call removes it from the
        // queue. An empty queue gives no notice.
        if (!m_qaRequests.empty()) append(qaStatusLocked(m_qaRequests.front(), false, true));
    } else if (keyword == "QA-CLEAR-QUEUE") {
        // Works on a copy, since qaStatusLocked takes ids out of m_qaRequests during the loop.
        const std::vector<uint32_t> queued = m_qaRequests;
        for (uint32_t id : queued) {
            const bool talking = std::find(m_qaTalkers.begin(), m_qaTalkers.end(), id) != m_qaTalkers.end();
            append(qaStatusLocked(id, false, talking));
        }
    } else if (keyword == "LOBBY-MODE") {
        // A missing mode is refused with 1. Otherwise the mode is stored in lower case and
        // announced as it was written.
        if (first.empty()) {
            response = prefix + "1";
        } else {
            m_lobbyMode = lowered(first);
            notices.push_back("NOTIFY-LOBBY-MODE " + first);
        }
    } else if (keyword == "LOBBY-ADMIT" || keyword == "LOBBY-REJECT") {
        // The number check comes first and keeps std::stoul from seeing other text. Someone who is
        // not waiting gives 1 and no notice.
        if (!isNumber(first) || !takeFromLobbyLocked(uint32_t(std::stoul(first))))
            response = prefix + "1";
        else
            notices.push_back("NOTIFY-" + keyword + " " + first);
    } else if (keyword == "SET-TELEMOJI" && tokens.size() >= 4) {
        notices.push_back("NOTIFY-TELEMOJI " + first + ":" + second);
    } else if (keyword == "DROP" && isNumber(first)) {
        const uint32_t id = uint32_t(std::stoul(first));
        // Only virtual attendees are looked up, so the id of a real caller is answered with 2.
        const auto known =
            std::find_if(m_attendees.begin(), m_attendees.end(), [id](const Attendee& a) { return a.id == id; });
        if (known == m_attendees.end()) {
            response = prefix + "2";
        } else {
            m_attendees.erase(known);
            notices.push_back("NOTIFY-DROP " + first + " - Dropped");
        }
    } else if (keyword == "HOLD" && tokens.size() >= 4 && isNumber(second)) {
        notices.push_back("NOTIFY-HOLD False " + first + " " + first + " " + second);
        m_bridge.setHeld(uint32_t(std::stoul(second)), first == "True");
    } else if (keyword == "SET-ROLE" && tokens.size() >= 4 && isNumber(first)) {
        // Only the moderator hands out roles.
        if (!caller.moderator)
            response = prefix + "1";
        else if (second == "CoHost" || second == "Panelist")
            notices.push_back("NOTIFY-TAGS " + first + (second == "CoHost" ? " 2" : " 4"));
        else
            notices.push_back("NOTIFY-SET_ROLE " + first + " " + second);
    } else if (keyword == "SET-CALLINGNUMBER" && tokens.size() >= 4 && isNumber(first)) {
        // Cut from rest because the number may contain blanks. For 7 "555 01" the id and one blank
        // are skipped and the quotes removed, and quotedArgument then adds quotes and escapes
        // again. The min keeps the start inside the text.
        std::string number = rest.substr(std::min(rest.size(), first.size() + 1));
        if (number.size() >= 2 && number.front() == '"' && number.back() == '"')
            number = number.substr(1, number.size() - 2);
        notices.push_back("NOTIFY-SET_CALLINGNUMBER " + first + " " + quotedArgument(number));
    } else if (keyword == "SUBCONFERENCE" && tokens.size() >= 4 && isNumber(first)) {
        // The bridge knows who is in which room: a room's chat reaches its members alone.
        const auto moveTo = [&](int room) {
            // Only joined callers are moved. For a virtual attendee nothing is stored, yet the
            // notice still goes out.
            for (Caller& c : m_callers)
                if (c.joined && std::to_string(c.id) == first) c.room = room;
        };
        // Attach needs the room as a fifth word; without it, or with any other action than Detach,
        // the command is refused with 1.
        if (second == "Attach" && tokens.size() >= 5) {
            const int room = std::atoi(tokens[4].c_str());
            moveTo(room);
            notices.push_back("NOTIFY-SUBCONFERENCE-ENTER " + first + " " + tokens[4] + " " +
                              std::to_string(1000 + room));
        } else if (second == "Detach") {
            moveTo(-1);
            notices.push_back("NOTIFY-SUBCONFERENCE-LEAVE " + first);
        } else {
            response = prefix + "1";
        }
    } else if (keyword == "SET-CUSTOMNAME" && tokens.size() >= 4) {
        // The name block: an apostrophe, the name in double quotes, an optional " <sip: ...>", an apostrophe.
        std::string block = rest.substr(std::min(rest.size(), first.size() + 1));
        if (block.size() >= 2 && block.front() == '\'' && block.back() == '\'')
            block = block.substr(1, block.size() - 2);
        // The layers come off from outside in: '"Desk 1" <sip: x>' loses its apostrophes, then the
        // sip part, then the double quotes, which leaves Desk 1.
        if (const size_t sip = block.find(" <sip: "); sip != std::string::npos) block.resize(sip);
        if (block.size() >= 2 && block.front() == '"' && block.back() == '"') block = block.substr(1, block.size() - 2);
        // The client reads quotes without escapes: a name holding double quotes goes in apostrophes.
        const char quote = block.find('"') == std::string::npos ? '"' : '\'';
        notices.push_back("NOTIFY-SET_CUSTOMNAME " + first + " " + quote + block + quote);
    }
}

std::vector<uint32_t> FakeConferenceServer::qaQueue() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_qaRequests;
}

// --- the caller's line and voice ------------------------------------------------------------------------------

namespace {

// What an offer asks of the conference: voice (an audio line with a port and a format other than the no-voice
// control channel's, 22) and video ("video:p" sent, "video" only received, "" none).
struct OfferedMedia {
    bool voice = false;
    std::string video;
};

OfferedMedia offeredMedia(const std::string& offer) {
    OfferedMedia out;
    // The kind of media section being read, its direction, and whether it is a video section still
    // to be judged.
    std::string section;
    bool videoOpen = false;
    std::string direction;
    // A video section is judged when it ends, because its direction comes in a line after the m=
    // line. An inactive section leaves the result alone, and with several sections the last active
    // one decides.
    const auto endVideo = [&] {
        if (videoOpen && direction != "inactive") out.video = direction == "recvonly" ? "video" : "video:p";
        videoOpen = false;
    };
    for (const std::string& line : splitLines(offer)) {
        const std::vector<std::string> words = blankWords(line);
        if (!words.empty() && words[0].rfind("m=", 0) == 0) {
            endVideo();
            section = words[0];
            // A section without a direction line counts as sendrecv, as SDP has it.
            direction = "sendrecv";
            videoOpen = section == "m=video" && words.size() >= 2 && words[1] != "0";
        }
        // The formats start at the fourth word of the m=audio line: in "m=audio 5000 RTP/AVP 0 22"
        // format 0 makes it a voice offer.
        if (section == "m=audio" && words.size() >= 4 && words[1] != "0")
            for (size_t i = 3; i < words.size(); ++i)
                if (words[i] != "22") out.voice = true;
        for (const char* mode : {"sendrecv", "sendonly", "recvonly", "inactive"})
            if (line == std::string("a=") + mode) direction = mode;
    }
    // No further m= line closes the last section, so it is closed by hand.
    endVideo();
    return out;
}

// The screen-sharing medium an offer asks for: "" for none (no viziano line, or one with port 0),
// "screensharing:p" when it sends, "screensharing" when it only receives.
std::string offeredScreen(const std::string& offer) {
    std::string screen;
    bool inScreen = false;
    for (const std::string& line : splitLines(offer)) {
        const std::vector<std::string> words = blankWords(line);
        if (line.rfind("m=", 0) == 0) {
            // Every m= line sets this anew, so an a=recvonly that belongs to a following section
            // does not turn a sent share into a received one.
            inScreen = words.size() >= 2 && words[0] == "m=viziano" && words[1] != "0";
            if (inScreen) screen = "screensharing:p";
        } else if (inScreen && line == "a=recvonly") {
            screen = "screensharing";
        }
    }
    return screen;
}

// The encodings of an offer's audio payload types: the static ones of RFC 3551 unless an rtpmap says otherwise,
// and those an rtpmap names.
std::map<int, std::string> audioFormats(const std::string& offer) {
    std::map<int, std::string> out;
    bool inAudio = false;
    for (const std::string& line : splitLines(offer)) {
        const std::vector<std::string> words = blankWords(line);
        if (line.rfind("m=", 0) == 0) {
            inAudio = !words.empty() && words[0] == "m=audio";
            // The static types are entered from the m= line first, and an rtpmap line that follows
            // writes over them.
            for (size_t i = 3; inAudio && i < words.size(); ++i) {
                if (words[i] == "0") out[0] = "PCMU";
                if (words[i] == "8") out[8] = "PCMA";
                if (words[i] == "9") out[9] = "G722";
            }
        } else if (inAudio && line.rfind("a=rtpmap:", 0) == 0 && words.size() >= 2) {
            // The prefix is nine characters long: "a=rtpmap:111 opus/48000/2" gives type 111, and
            // the encoding is cut at the slash to opus.
            const std::string type = words[0].substr(9);
            // At most three digits keeps std::stoi far from overflowing.
            if (isNumber(type) && type.size() <= 3) out[std::stoi(type)] = words[1].substr(0, words[1].find('/'));
        }
    }
    return out;
}

}  // namespace

// Lists the caller's media in a fixed order, separated by commas, such as
// audio,video:p,screensharing, or "-" for none. Video appears only with joinWithOfferedMedia.
// Needs m_lock.
std::string FakeConferenceServer::mediaWordsLocked(const Caller& caller) const {
    std::string words = caller.voice ? "audio" : "";
    if (m_options.joinWithOfferedMedia && !caller.video.empty()) words += (words.empty() ? "" : ",") + caller.video;
    if (!caller.screen.empty()) words += (words.empty() ? "" : ",") + caller.screen;
    return words.empty() ? "-" : words;
}

// Takes over what an invite offers and, during a call, prepares the lines about the change. They
// are only queued here; afterCommand sends them once the gateway has handled the invite.
void FakeConferenceServer::noteOffer(size_t gateway, const std::string& invite) {
    const std::string offer = elementText(invite, "invite");
    const OfferedMedia offered = offeredMedia(offer);
    // The bridge meters the voice in the encodings the offer names.
    for (const auto& [payloadType, encoding] : audioFormats(offer)) m_bridge.setAudioFormat(payloadType, encoding);
    std::lock_guard<std::mutex> guard(m_lock);
    Caller& caller = m_callers[gateway];
    const std::string screen = m_screenData ? offeredScreen(offer) : std::string();
    // The old words and the two comparisons below must be taken before the caller's fields are
    // overwritten.
    const std::string before = mediaWordsLocked(caller);
    const bool gainsVoice = offered.voice && !caller.voice;
    // A new presenting medium makes the caller the presenter.
    const bool startsPresenting = screen == "screensharing:p" && caller.screen != screen;
    caller.voice = offered.voice;
    caller.video = offered.video;
    caller.screen = screen;
    // On the first invite of a call there is nothing to announce, because join tells the others
    // about the caller's media.
    if (!caller.inCall) return;
    const std::string after = mediaWordsLocked(caller);
    const std::string id = std::to_string(caller.id);
    // A repeated offer with the same media, such as for a hold, adds no line.
    if (after != before) caller.afterAnswer.push_back("NOTIFY-SET_MEDIA " + id + " " + after);
    if (startsPresenting) caller.afterAnswer.push_back("NOTIFY-BROADCAST-START " + id + " screensharing");
    // Covers voice added during a call. A caller that had voice from the start gets its welcome
    // from join.
    caller.welcomeDue = gainsVoice && m_options.playWelcome;
}

// Under m_lock.
void FakeConferenceServer::muteCommand(const std::vector<std::string>& tokens, const std::string& response,
                                       std::vector<std::string>& notices) {
    const std::string& keyword = tokens[0];
    // The fourth word names the person to mute, for MUTE-SELF too, so that id is used and not the
    // caller's.
    if ((keyword != "MUTE-SELF" && keyword != "MUTE") || tokens.size() < 4 || !isNumber(tokens[3])) return;
    if (response != "RESPONSE " + tokens[1] + " 0") return;  // refused: nothing changes
    const uint32_t id = uint32_t(std::stoul(tokens[3]));
    // try_emplace keeps marks that exist and starts a new id with both off. The names are
    // references into the map, so the assignment below changes the stored mark.
    auto& [self, moderator] = m_mutes.try_emplace(id, "False", "False").first->second;
    (keyword == "MUTE-SELF" ? self : moderator) = tokens[2];
    // Either mark silences. With both on for id 7, a MUTE with False clears only the moderator's,
    // and the notice reads "NOTIFY-MUTE True False False True 7".
    const bool muted = self != "False" || moderator != "False";
    // The bridge itself silences a muted caller: the client keeps sending its voice.
    m_bridge.setMuted(id, muted);
    notices.push_back("NOTIFY-MUTE " + self + " " + moderator + " False " + (muted ? "True " : "False ") + tokens[3]);
}

}  // namespace cvn::testing
