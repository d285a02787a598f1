#include "cvn_testing/FakeSignallingServer.h"

#include <cstdlib>

namespace cvn::testing {

namespace {

std::string numberText(uint64_t value) { return std::to_string(value); }

std::string rootName(const std::string& document) {
    size_t start = document.find('<');
    if (start == std::string::npos) return {};
    size_t end = document.find_first_of(" \t\r\n/>", start + 1);
    return document.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

}  // namespace

FakeSignallingServer::FakeSignallingServer(FakeWsServer::Options options) : m_ws(std::move(options)) {
    m_ws.setFrameHook([this](const WsFrame& frame) { onFrame(frame); });
}

std::vector<FakeSignallingServer::Document> FakeSignallingServer::documents() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_documents;
}

std::vector<std::string> FakeSignallingServer::commands() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_commands;
}

size_t FakeSignallingServer::commandCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_commands.size();
}

uint32_t FakeSignallingServer::lastInId() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastInId;
}

uint32_t FakeSignallingServer::lastOutId() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastOutId;
}

void FakeSignallingServer::setAckEachFrame(bool on) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_ackEachFrame = on;
}

void FakeSignallingServer::setCommandHook(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_commandHook = std::move(hook);
}

void FakeSignallingServer::onFrame(const WsFrame& frame) {
    if (frame.opcode != 1) return;
    Document doc;
    doc.text = frame.payload;
    std::string root = rootName(frame.payload);
    std::vector<std::string> fresh;
    std::function<void(const std::string&)> hook;
    bool ack = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (root == "frame") {
            doc.kind = Document::Frame;
            doc.id = uint32_t(std::strtoul(attribute(frame.payload, "id").c_str(), nullptr, 10));
            doc.ack = uint32_t(std::strtoul(attribute(frame.payload, "ack").c_str(), nullptr, 10));
            size_t open = frame.payload.find('>');
            size_t close = frame.payload.rfind("</frame>");
            if (open != std::string::npos && close != std::string::npos && close > open)
                doc.content = frame.payload.substr(open + 1, close - open - 1);
            doc.accepted = doc.id == 0 || doc.id > m_lastInId;
            if (doc.id > m_lastInId) m_lastInId = doc.id;
            if (doc.accepted) {
                fresh = splitElements(doc.content);
                m_commands.insert(m_commands.end(), fresh.begin(), fresh.end());
            }
            ack = m_ackEachFrame && doc.accepted && doc.id != 0;
        } else if (root == "ack") {
            doc.kind = Document::Ack;
            doc.id = uint32_t(std::strtoul(attribute(frame.payload, "lrfId").c_str(), nullptr, 10));
        }
        m_documents.push_back(doc);
        hook = m_commandHook;
    }
    if (hook)
        for (const auto& command : fresh) hook(command);
    if (ack) sendAck();
}

uint32_t FakeSignallingServer::sendFrame(const std::string& content, bool hold) {
    std::string text;
    uint32_t id;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        id = ++m_lastOutId;
        text = "<frame id=\"" + numberText(id) + "\" ack=\"" + numberText(m_lastInId) + "\">" + content + "</frame>";
        m_sent[id] = text;
        if (hold) {
            m_held.push_back(text);
            return id;
        }
    }
    m_ws.sendText(text);
    return id;
}

uint32_t FakeSignallingServer::skipId() {
    std::lock_guard<std::mutex> guard(m_lock);
    return ++m_lastOutId;
}

void FakeSignallingServer::repeatFrame(uint32_t id) {
    std::string text;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_sent.find(id);
        if (it == m_sent.end()) return;
        text = it->second;
    }
    m_ws.sendText(text);
}

void FakeSignallingServer::releaseHeld() {
    std::vector<std::string> held;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        held.swap(m_held);
    }
    for (const auto& text : held) m_ws.sendText(text);
}

void FakeSignallingServer::sendFrameAs(uint32_t id, uint32_t ack, const std::string& content) {
    m_ws.sendText("<frame id=\"" + numberText(id) + "\" ack=\"" + numberText(ack) + "\">" + content + "</frame>");
}

void FakeSignallingServer::sendAck() { sendAck(lastInId()); }

void FakeSignallingServer::sendAck(uint32_t lrfId) { m_ws.sendText("<ack lrfId=\"" + numberText(lrfId) + "\" />"); }

void FakeSignallingServer::sendDocument(const std::string& document) { m_ws.sendText(document); }

std::vector<std::string> FakeSignallingServer::splitElements(const std::string& content) {
    std::vector<std::string> out;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < content.size(); ++i) {
        if (content[i] != '<') continue;
        size_t end = content.find('>', i);
        if (end == std::string::npos) break;
        bool closing = i + 1 < content.size() && content[i + 1] == '/';
        bool selfClosing = content[end - 1] == '/';
        if (closing) {
            --depth;
        } else {
            if (depth == 0) start = i;
            if (!selfClosing) ++depth;
        }
        if (depth == 0) out.push_back(content.substr(start, end + 1 - start));
        i = end;
    }
    return out;
}

std::string FakeSignallingServer::attribute(const std::string& element, const std::string& name) {
    size_t tagEnd = element.find('>');
    std::string needle = " " + name + "=\"";
    size_t pos = element.find(needle);
    if (pos == std::string::npos || pos > tagEnd) return {};
    pos += needle.size();
    size_t end = element.find('"', pos);
    return end == std::string::npos ? std::string() : element.substr(pos, end - pos);
}

std::string FakeSignallingServer::escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '"':
                out += "&quot;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string FakeSignallingServer::element(const std::string& name,
                                          const std::vector<std::pair<std::string, std::string>>& attrs,
                                          const std::string& content, bool withEnd) {
    std::string out = "<" + name;
    for (const auto& [key, value] : attrs) out += " " + key + "=\"" + escape(value) + "\"";
    if (content.empty() && !withEnd) return out + " />";
    return out + ">" + content + "</" + name + ">";
}

using Attrs = std::vector<std::pair<std::string, std::string>>;

std::string FakeSignallingServer::Gateway::welcome(uint32_t sid, uint32_t key, const std::string& sbcURL,
                                                   const std::string& gwURL, uint32_t version,
                                                   const std::string& rtpKey, const std::string& vqr,
                                                   const std::string& stun) {
    Attrs attrs{{"version", numberText(version)}, {"sid", numberText(sid)}, {"key", numberText(key)}};
    if (!rtpKey.empty()) attrs.emplace_back("rtpKey", rtpKey);
    attrs.emplace_back("sbcURL", sbcURL);
    attrs.emplace_back("gwURL", gwURL);
    if (!vqr.empty()) attrs.emplace_back("vqr", vqr);
    if (!stun.empty()) attrs.emplace_back("stun", stun);
    return element("welcome", attrs);
}

std::string FakeSignallingServer::Gateway::response(int status, const std::string& sdp) {
    return element("response", {{"status", std::to_string(status)}}, escape(sdp), true);
}

std::string FakeSignallingServer::Gateway::invite(const std::string& sdp) {
    return element("invite", {}, escape(sdp), true);
}

std::string FakeSignallingServer::Gateway::message(const std::string& rtLine) {
    return element("message", {}, escape(rtLine), true);
}

std::string FakeSignallingServer::Gateway::chatmsg(const std::string& fromSID, const std::string& fromName,
                                                   const std::string& toSID, const std::string& text,
                                                   const std::string& meta) {
    std::string content = "<text>" + escape(text) + "</text>";
    if (!meta.empty()) content += "<meta>" + escape(meta) + "</meta>";
    return element("chatmsg", {{"fromSID", fromSID}, {"fromName", fromName}, {"toSID", toSID}}, content, true);
}

std::string FakeSignallingServer::Gateway::stoped(const std::string& reason) {
    return element("stoped", {{"reason", reason}});
}

std::string FakeSignallingServer::Gateway::dtmf(const std::string& event) {
    return element("dtmf", {{"event", event}});
}

std::string FakeSignallingServer::Gateway::asn(bool on) { return element("asn", {{"mode", on ? "on" : "off"}}); }

std::string FakeSignallingServer::Gateway::redirect(const std::string& url) {
    return element("redirect", {{"url", url}});
}

std::string FakeSignallingServer::Gateway::replaced() { return "<replaced />"; }

std::string FakeSignallingServer::Gateway::vzpresent(bool paused) {
    return element("vzpresent", {{"paused", paused ? "on" : "off"}});
}

std::string FakeSignallingServer::Softphone::welcome(const std::string& sid, const std::string& key,
                                                     const std::string& sbc, const std::string& confDID,
                                                     uint32_t ioTimeout, uint32_t sessionWaitTime, uint32_t version,
                                                     const std::string& myURL) {
    Attrs attrs{{"version", numberText(version)}, {"sid", sid}, {"key", key}};
    if (!myURL.empty()) attrs.emplace_back("myURL", myURL);
    attrs.emplace_back("sbc", sbc);
    attrs.emplace_back("confDID", confDID);
    attrs.emplace_back("ioTimeout", numberText(ioTimeout));
    attrs.emplace_back("sessionWaitTime", numberText(sessionWaitTime));
    return element("welcome", attrs);
}

std::string FakeSignallingServer::Softphone::call(uint64_t id, const std::string& status, const std::string& dir,
                                                  const std::vector<std::pair<std::string, std::string>>& more) {
    Attrs attrs{{"id", numberText(id)}, {"status", status}, {"dir", dir}};
    attrs.insert(attrs.end(), more.begin(), more.end());
    return element("call", attrs);
}

std::string FakeSignallingServer::Softphone::historyItem(uint64_t id, uint64_t mtime, const std::string& remote,
                                                         int status) {
    return element("history-item", {{"id", numberText(id)},
                                    {"mtime", numberText(mtime)},
                                    {"local", "100"},
                                    {"remote", remote},
                                    {"dir", "in"},
                                    {"status", std::to_string(status)},
                                    {"destination", ""},
                                    {"startTime", "1"},
                                    {"answerMS", "2"},
                                    {"stopMS", "3"}});
}

std::string FakeSignallingServer::Softphone::voiceMail(const std::string& id, uint64_t callId, const std::string& url) {
    return element("voice-mail", {{"id", id},
                                  {"callTime", "10"},
                                  {"duration", "20"},
                                  {"url", url},
                                  {"callId", numberText(callId)},
                                  {"caller", "200"},
                                  {"callerName", "Caller"},
                                  {"transcriptStatus", "none"}});
}

std::string FakeSignallingServer::Softphone::recording(const std::string& id, uint64_t callId, const std::string& url) {
    return element("recording", {{"id", id},
                                 {"url", url},
                                 {"callId", numberText(callId)},
                                 {"remote", "200"},
                                 {"remoteName", "Remote"},
                                 {"startTime", "10"},
                                 {"duration", "20"}});
}

std::string FakeSignallingServer::Softphone::sms(const std::string& id, const std::string& remote,
                                                 const std::string& text, const std::vector<std::string>& media,
                                                 const std::string& dir) {
    std::string content;
    for (const auto& url : media) content += element("media", {{"url", url}});
    return element("sms",
                   {{"id", id},
                    {"local", "100"},
                    {"remote", remote},
                    {"dir", dir},
                    {"status", "0"},
                    {"startTime", "1"},
                    {"stopTime", "2"},
                    {"text", text}},
                   content);
}

std::string FakeSignallingServer::Softphone::numberLookup(const std::string& id, const std::string& request,
                                                          const std::string& response, const std::string& priceJson) {
    Attrs attrs{{"id", id}, {"request", request}, {"response", response}};
    if (!priceJson.empty()) attrs.emplace_back("price", priceJson);
    return element("number-lookup", attrs);
}

}  // namespace cvn::testing
