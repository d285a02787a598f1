#pragma once

#include "cvn_meetingclient/rz/Buffer.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace rz {

// One field of a control packet; its bytes are its value alone, the packet's type fixes the layout.
class VZPktStream {
public:
    virtual ~VZPktStream();
    virtual void read(Buffer& buffer) = 0;
    virtual void write(Buffer& buffer) const = 0;
    virtual void* value() = 0;
};

template <typename T>
class VZPktEntry final : public VZPktStream {
public:
    explicit VZPktEntry(T initial = T()) : m_value(initial) {}
    void read(Buffer& buffer) override {
        if constexpr (std::is_same_v<T, bool>) {
            // Any byte from the peer: only 0 and 1 are valid bools.
            unsigned char byte = 0;
            buffer.fetch(&byte, 1);
            m_value = byte != 0;
        } else {
            buffer.fetch(&m_value, sizeof(T));
        }
    }
    void write(Buffer& buffer) const override { buffer.append(&m_value, sizeof(T)); }
    void* value() override { return &m_value; }

private:
    T m_value;
};

template <typename T>
class VZPktArrayEntry final : public VZPktStream {
public:
    // Element by element: the count comes from the peer, so nothing is reserved by it.
    void read(Buffer& buffer) override {
        uint32_t count = 0;
        buffer.fetch(&count, sizeof(count));
        for (uint32_t i = 0; i < count; ++i) {
            T element{};
            buffer.fetch(&element, sizeof(T));
            m_value.push_back(element);
        }
    }
    void write(Buffer& buffer) const override {
        const auto count = static_cast<uint32_t>(m_value.size());
        buffer.append(&count, sizeof(count));
        if (count > 0) buffer.append(m_value.data(), static_cast<uint32_t>(count * sizeof(T)));
    }
    void* value() override { return &m_value; }

private:
    std::vector<T> m_value;
};

// A screen-sharing control message: start marker, type, the entries in order, end marker.
class VZPacket {
public:
    using Ptr = boost::shared_ptr<VZPacket>;

    virtual ~VZPacket();
    VZPacket(const VZPacket&) = delete;
    VZPacket& operator=(const VZPacket&) = delete;

    int32_t type() const { return m_type; }
    std::size_t entryCount() const { return m_entries.size(); }

    void serialize(Buffer& buffer) const;
    // One packet from the read position; raises Exception on bad bytes.
    static Ptr deserialize(Buffer& buffer);

    template <typename T>
    T& entry(int32_t index) {
        return *static_cast<T*>(stream(index).value());
    }
    template <typename T>
    const T& entry(int32_t index) const {
        return *static_cast<const T*>(const_cast<VZPacket*>(this)->stream(index).value());
    }
    template <typename T>
    void setEntry(int32_t index, const T& value) {
        T& stored = entry<T>(index);
        if (&stored != &value) stored = value;
    }

protected:
    explicit VZPacket(int32_t type) : m_type(type) {}
    template <typename T>
    void add(T initial = T()) {
        m_entries.push_back(std::make_unique<VZPktEntry<T>>(initial));
    }
    template <typename T>
    void addArray() {
        m_entries.push_back(std::make_unique<VZPktArrayEntry<T>>());
    }

private:
    VZPktStream& stream(int32_t index);

    const int32_t m_type;
    std::vector<std::unique_ptr<VZPktStream>> m_entries;
};

class VZInfoBlockPkt final : public VZPacket {
public:
    enum Reason : int32_t {};
    static constexpr int32_t Type = 1001;
    VZInfoBlockPkt();
    Reason reason() const { return entry<Reason>(2); }
    void setReason(Reason value) { setEntry(2, value); }
};

class VZSessionStatusPkt final : public VZPacket {
public:
    enum SessionStatus : int32_t { Paused = 0, Running = 1 };
    static constexpr int32_t Type = 1005;
    VZSessionStatusPkt();
    SessionStatus status() const { return entry<SessionStatus>(0); }
    void setStatus(SessionStatus value) { setEntry(0, value); }
};

class VZScreenBlocksPkt final : public VZPacket {
public:
    static constexpr int32_t Type = 1006;
    VZScreenBlocksPkt();
    unsigned char flags() const { return entry<unsigned char>(4); }
    void setFlags(unsigned char value) { setEntry(4, value); }
};

class VZDropPkt final : public VZPacket {
public:
    static constexpr int32_t Type = 1007;
    VZDropPkt();
};

class VZCompoundMsgPkt final : public VZPacket {
public:
    static constexpr int32_t Type = 1020;
    VZCompoundMsgPkt();
};

class VZEndOfFramePkt final : public VZPacket {
public:
    static constexpr int32_t Type = 1023;
    VZEndOfFramePkt();
};

class VZParticipantClickPkt final : public VZPacket {
public:
    static constexpr int32_t Type = 1024;
    VZParticipantClickPkt();
};

class VZCapabilitiesPkt final : public VZPacket {
public:
    static constexpr int32_t Type = 1025;
    VZCapabilitiesPkt();
};

class VZDirectorPromotePkt final : public VZPacket {
public:
    static constexpr int32_t Type = 1100;
    VZDirectorPromotePkt();
    uint32_t rcptID() const { return entry<uint32_t>(0); }
    void setRcptID(uint32_t value) { setEntry(0, value); }
    uint32_t senderID() const { return entry<uint32_t>(1); }
    void setSenderID(uint32_t value) { setEntry(1, value); }
};

class VZDirectorPromoteStatusPkt final : public VZPacket {
public:
    enum DirectorPromoteStatus : uint32_t {};
    static constexpr int32_t Type = 1101;
    VZDirectorPromoteStatusPkt();
    void setRcptID(uint32_t value) { setEntry(0, value); }
    DirectorPromoteStatus status() const { return entry<DirectorPromoteStatus>(1); }
    void setStatus(DirectorPromoteStatus value) { setEntry(1, value); }
    uint32_t directorID() const { return entry<uint32_t>(2); }
    void setDirectorID(uint32_t value) { setEntry(2, value); }
};

class VZDirectorKeyboardEventPkt final : public VZPacket {
public:
    static constexpr int32_t Type = 1102;
    VZDirectorKeyboardEventPkt();
    std::string characters() const;
    void setCharacters(const std::string& value);
    bool keyDown() const { return entry<bool>(1); }
    void setKeyDown(bool value) { setEntry(1, value); }
    uint32_t keyCode() const { return entry<uint32_t>(2); }
    void setKeyCode(uint32_t value) { setEntry(2, value); }
    uint32_t modifiers() const { return entry<uint32_t>(3); }
    void setModifiers(uint32_t value) { setEntry(3, value); }
    bool autorepeat() const { return entry<bool>(4); }
    void setAutorepeat(bool value) { setEntry(4, value); }
};

class VZDirectorMouseEventPkt final : public VZPacket {
public:
    static constexpr int32_t Type = 1103;
    VZDirectorMouseEventPkt();
    // `type` names the packet's kind on the base, so the event's own type reads through mouseType.
    int32_t mouseType() const { return entry<int32_t>(0); }
    void setType(int32_t value) { setEntry(0, value); }
    int32_t button() const { return entry<int32_t>(1); }
    void setButton(int32_t value) { setEntry(1, value); }
    uint32_t modifiers() const { return entry<uint32_t>(2); }
    void setModifiers(uint32_t value) { setEntry(2, value); }
    int32_t x() const { return entry<int32_t>(3); }
    void setX(int32_t value) { setEntry(3, value); }
    int32_t y() const { return entry<int32_t>(4); }
    void setY(int32_t value) { setEntry(4, value); }
    int32_t clicks() const { return entry<int32_t>(5); }
    void setClicks(int32_t value) { setEntry(5, value); }
};

class VZDirectorScrollWheelEventPkt final : public VZPacket {
public:
    static constexpr int32_t Type = 1104;
    VZDirectorScrollWheelEventPkt();
    int32_t deltaX() const { return entry<int32_t>(0); }
    void setDeltaX(int32_t value) { setEntry(0, value); }
    int32_t deltaY() const { return entry<int32_t>(1); }
    void setDeltaY(int32_t value) { setEntry(1, value); }
    uint32_t modifiers() const { return entry<uint32_t>(2); }
    void setModifiers(uint32_t value) { setEntry(2, value); }
};

class VZDirectorClipboardContentPkt final : public VZPacket {
public:
    enum ContentType : uint32_t {};
    static constexpr int32_t Type = 1105;
    VZDirectorClipboardContentPkt();
    // As with the mouse event, the content's own type reads through contentKind.
    ContentType contentKind() const { return entry<ContentType>(0); }
    void setType(ContentType value) { setEntry(0, value); }
    const std::vector<unsigned char>& data() const { return entry<std::vector<unsigned char>>(1); }
    void setData(const std::vector<unsigned char>& value) { setEntry(1, value); }
    const std::vector<unsigned char>& contentType() const { return entry<std::vector<unsigned char>>(2); }
    void setContentType(const std::vector<unsigned char>& value) { setEntry(2, value); }
};

class VZPresenterCursorPkt final : public VZPacket {
public:
    static constexpr int32_t Type = 1106;
    VZPresenterCursorPkt();
    const std::vector<unsigned char>& image() const { return entry<std::vector<unsigned char>>(0); }
    void setImage(const std::vector<unsigned char>& value) { setEntry(0, value); }
    int32_t hotSpotX() const { return entry<int32_t>(1); }
    void setHotSpotX(int32_t value) { setEntry(1, value); }
    int32_t hotSpotY() const { return entry<int32_t>(2); }
    void setHotSpotY(int32_t value) { setEntry(2, value); }
};

class VZPresenterTakeControlPkt final : public VZPacket {
public:
    static constexpr int32_t Type = 1107;
    VZPresenterTakeControlPkt();
};

class VZPresenterReleaseControlPkt final : public VZPacket {
public:
    static constexpr int32_t Type = 1108;
    VZPresenterReleaseControlPkt();
};

class VZDirectorRequestPkt final : public VZPacket {
public:
    static constexpr int32_t Type = 1109;
    VZDirectorRequestPkt();
    uint32_t rcptID() const { return entry<uint32_t>(0); }
    void setRcptID(uint32_t value) { setEntry(0, value); }
    uint32_t senderID() const { return entry<uint32_t>(1); }
    void setSenderID(uint32_t value) { setEntry(1, value); }
};

class VZRemoteWhiteBoardAllowedPkt final : public VZPacket {
public:
    static constexpr int32_t Type = 1200;
    VZRemoteWhiteBoardAllowedPkt();
    bool allowed() const { return entry<bool>(0); }
    void setAllowed(bool value) { setEntry(0, value); }
};

class VZWhiteBoardModePkt final : public VZPacket {
public:
    enum WhiteBoardMode : int32_t {};
    static constexpr int32_t Type = 1201;
    VZWhiteBoardModePkt();
    WhiteBoardMode mode() const { return entry<WhiteBoardMode>(0); }
    void setMode(WhiteBoardMode value) { setEntry(0, value); }
};

class VZWhiteBoardActionPkt final : public VZPacket {
public:
    enum WhiteBoardAction : int32_t {};
    static constexpr int32_t Type = 1202;
    VZWhiteBoardActionPkt();
    WhiteBoardAction action() const { return entry<WhiteBoardAction>(0); }
    void setAction(WhiteBoardAction value) { setEntry(0, value); }
};

}  // namespace rz
