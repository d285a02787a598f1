/*
 * Turns notification callbacks into DelegateCall records that tests can compare as text. For each
 * delegate kind a small class overrides the interface's callbacks through macros; an override
 * converts its arguments with texts() and argText() and hands them to RecordingDelegates::record.
 * That appends to one list shared by the kinds, under a mutex, and wakes waitFor. Readers work on
 * copies of the list, so they can run while other threads record. The callback lists come from the
 * RZ_ macros, so a callback added there is recorded without a change here.
 */
#include "cvn_meetingclient_testing/RecordingDelegates.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <type_traits>
#include <utility>

namespace cvn::testing {
namespace {

std::string argText(const rz::types::SessionId& id) { return std::to_string(id.value()); }
std::string argText(const std::string& text) { return text; }
std::string argText(const rz::types::ChatId& id) { return id.value(); }
std::string argText(const rz::types::AudioKey& key) { return std::to_string(key.value()); }
// Gives type, number and text joined by colons, for example "3:10:abc" for type 3, numeric value
// 10 and text "abc".
std::string argText(const rz::meeting::Attribute& a) {
    return std::to_string(static_cast<int>(a.type())) + ":" + std::to_string(a.numericValue()) + ":" + a.textValue();
}
// Slashes keep the fields of one value apart from the commas between list elements: a rectangle at
// 1, 2 of size 30 by 40 gives "1/2/30/40".
std::string argText(const rz::types::Rect& r) {
    return std::to_string(r.x) + "/" + std::to_string(r.y) + "/" + std::to_string(r.width) + "/" +
           std::to_string(r.height);
}
std::string argText(const rz::types::ProposalParams& p) {
    return std::to_string(p.mode) + "/" + std::to_string(p.from.value());
}
std::string argText(const WhiteBoard::Painter::DrawInfo& d) {
    return std::to_string(d.x) + "/" + std::to_string(d.y) + "/" + std::to_string(d.userId) + "/" +
           std::to_string(d.distance);
}
// A smart pointer is not a pointer type to std::is_pointer_v, so without this overload it would
// end up as "?".
std::string argText(const RefObj::Ptr<WhiteBoard::Painter>& p) { return p ? "ptr" : "null"; }
std::string argText(const rz::MeetingSessionParameters& p) {
    std::ostringstream os;
    p.printOn(os);
    return os.str();
}

// These traits let argText recognize containers and pairs with any element, comparator or
// allocator type, which std::is_same_v cannot do.
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};

// Handles what the overloads above do not match exactly. They must stay above this template: for
// an rz type inside a container, the inner argText call finds by ordinary lookup only what is
// declared before this point, and would otherwise choose this template.
template <class T>
std::string argText(const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        return v ? "1" : "0";
    } else if constexpr (std::is_enum_v<T>) {
        // Enumerations are recorded by number, so an expected text must use the enumerator's
        // value, not its name.
        return std::to_string(static_cast<long long>(v));
    } else if constexpr (std::is_arithmetic_v<T>) {
        return std::to_string(v);
    } else if constexpr (std::is_same_v<T, rz::types::CallId>) {
        return std::to_string(v.value());
    } else if constexpr (std::is_pointer_v<T>) {
        return v != nullptr ? "ptr" : "null";
    } else if constexpr (IsPair<T>::value) {
        return argText(v.first) + ":" + argText(v.second);
    } else if constexpr (IsVector<T>::value || IsMap<T>::value) {
        // A vector of 3 and 5 gives "3,5"; a map with 0 to 5 and 1 to 2 gives "0:5,1:2", in key
        // order. An empty container gives an empty text.
        std::string out;
        for (const auto& e : v) {
            if (!out.empty()) out += ",";
            if constexpr (IsMap<T>::value)
                out += argText(e.first) + ":" + argText(e.second);
            else
                out += argText(e);
        }
        return out;
    } else {
        // An unsupported type still compiles and shows up as "?"; to compare its content, add an
        // overload above.
        return "?";
    }
}

// A callback without arguments gives an empty vector.
template <class... A>
std::vector<std::string> texts(const A&... args) {
    return {argText(args)...};
}

// params and args arrive with their own parentheses, so an entry (muted, (bool on), (on)) becomes
// void muted(bool on) override { m_r.record(m_kind, "muted", texts(on)); }. The override keyword
// makes the build fail if a list and its interface disagree.
#define CVN_RECORD(name, params, args) \
    void name params override { m_r.record(m_kind, #name, texts args); }

// Holds the recorder and the kind for one delegate. The kind is kept as a pointer, which is enough
// for the string literals passed in.
template <class I>
class RecordingBase : public I {
public:
    RecordingBase(RecordingDelegates& r, const char* kind) : m_r(r), m_kind(kind) {}

protected:
    RecordingDelegates& m_r;
    const char* m_kind;
};

class RecSpeakers final : public RecordingBase<rz::IActiveSpeakerNotificationsDelegate> {
public:
    using RecordingBase::RecordingBase;
    RZ_ACTIVE_SPEAKER_NOTIFICATIONS(CVN_RECORD)
};
class RecAttendee final : public RecordingBase<rz::IAttendeeNotificationsDelegate> {
public:
    using RecordingBase::RecordingBase;
    RZ_ATTENDEE_NOTIFICATIONS(CVN_RECORD)
};
class RecBundledAttendee final : public RecordingBase<rz::IBundledAttendeeNotificationsDelegate> {
public:
    using RecordingBase::RecordingBase;
    RZ_ATTENDEE_NOTIFICATIONS(CVN_RECORD)
    RZ_BUNDLE_NOTIFICATIONS(CVN_RECORD)
};
class RecRecordingBroadcaster final : public RecordingBase<rz::IBroadcasterRecordingNotificationsDelegate> {
public:
    using RecordingBase::RecordingBase;
    RZ_BROADCASTER_NOTIFICATIONS(CVN_RECORD)
    RZ_BROADCASTER_RECORDING_NOTIFICATIONS(CVN_RECORD)
};
class RecPresentationBroadcaster final : public RecordingBase<rz::IBroadcasterPresentationNotificationsDelegate> {
public:
    using RecordingBase::RecordingBase;
    RZ_BROADCASTER_NOTIFICATIONS(CVN_RECORD)
    RZ_BROADCASTER_PRESENTATION_NOTIFICATIONS(CVN_RECORD)
};
class RecChat final : public RecordingBase<rz::IChatNotificationsDelegate> {
public:
    using RecordingBase::RecordingBase;
    RZ_CHAT_NOTIFICATIONS(CVN_RECORD)
};
class RecRawRTMessage final : public RecordingBase<rz::IRawRTMessageNotificationsDelegate> {
public:
    using RecordingBase::RecordingBase;
    RZ_RAW_RT_MESSAGE_NOTIFICATIONS(CVN_RECORD)
};
class RecScreen final : public RecordingBase<rz::IScreenSharingNotificationsDelegate> {
public:
    using RecordingBase::RecordingBase;
    RZ_SCREEN_SHARING_NOTIFICATIONS(CVN_RECORD)
};
// Shares the SPC recording list with RecSPCRecording, so the same callback name can be recorded
// from both; the record's delegate field, "Session" or "SPCRecording", tells them apart.
class RecSession final : public RecordingBase<rz::ISessionNotificationsDelegate> {
public:
    using RecordingBase::RecordingBase;
    RZ_SPC_RECORDING_NOTIFICATIONS(CVN_RECORD)
    RZ_SESSION_NOTIFICATIONS(CVN_RECORD)
};
class RecVideo final : public RecordingBase<rz::IVideoNotificationsDelegate> {
public:
    using RecordingBase::RecordingBase;
    RZ_VIDEO_NOTIFICATIONS(CVN_RECORD)
};
class RecVoIP final : public RecordingBase<rz::IVoIPNotificationsDelegate> {
public:
    using RecordingBase::RecordingBase;
    RZ_VOIP_NOTIFICATIONS(CVN_RECORD)
};
class RecSPCRecording final : public RecordingBase<rz::ISPCRecordingNotificationsDelegate> {
public:
    using RecordingBase::RecordingBase;
    RZ_SPC_RECORDING_NOTIFICATIONS(CVN_RECORD)
};

#undef CVN_RECORD

}  // namespace

// Holds one recorder per delegate kind, generated from RZ_DELEGATE_KINDS. A new kind needs a class
// here named Rec plus its stem.
struct RecordingDelegates::Delegates {
    explicit Delegates(RecordingDelegates& r)
#define CVN_INIT(stem, I, N) , stem(r, #stem)
        : dummy(0) RZ_DELEGATE_KINDS(CVN_INIT) {
    }
#undef CVN_INIT
    // CVN_INIT starts each entry with a comma, so the initializer list needs one member in front
    // of the generated ones.
    int dummy;
#define CVN_MEMBER(stem, I, N) Rec##stem stem;
    RZ_DELEGATE_KINDS(CVN_MEMBER)
#undef CVN_MEMBER
};

// A call named muted with arguments 7 and 1 gives "muted(7,1)", and one without arguments
// "muted()". Commas inside an argument are not escaped, so compare args where the split matters.
std::string DelegateCall::text() const {
    std::string out = name + "(";
    for (size_t i = 0; i < args.size(); ++i) out += (i ? "," : "") + args[i];
    return out + ")";
}

// The delegates only store the reference to this object here. They are declared last in the class,
// so the mutex and list they record into are made before them and destroyed after them.
RecordingDelegates::RecordingDelegates() : m_delegates(std::make_unique<Delegates>(*this)) {}

// Defaulted here because the unique_ptr needs the complete Delegates type to destroy it.
RecordingDelegates::~RecordingDelegates() = default;

// The setter receives addresses inside this object, so it must not use them once this object is
// gone.
void RecordingDelegates::installInto(rz::IDelegatesSetter& setter) {
#define CVN_INSTALL(stem, I, N) setter.set##stem##Delegate(&m_delegates->stem);
    RZ_DELEGATE_KINDS(CVN_INSTALL)
#undef CVN_INSTALL
}

#define CVN_GETTER(stem, I, N) \
    rz::I* RecordingDelegates::get##stem##Delegate() { return &m_delegates->stem; }
RZ_DELEGATE_KINDS(CVN_GETTER)
#undef CVN_GETTER

void RecordingDelegates::record(const char* delegate, const char* name, std::vector<std::string> args) {
    {
        // The inner scope releases the mutex before the notification, so a woken waiter need not
        // block on it again.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back({delegate, name, std::move(args)});
    }
    m_cv.notify_all();
}

std::vector<DelegateCall> RecordingDelegates::calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The copy is made while the lock is held.
    return m_calls;
}

std::vector<DelegateCall> RecordingDelegates::callsNamed(const std::string& name) const {
    std::vector<DelegateCall> out;
    for (auto& c : calls())
        if (c.name == name) out.push_back(c);
    return out;
}

size_t RecordingDelegates::count(const std::string& name) const { return callsNamed(name).size(); }

std::vector<std::string> RecordingDelegates::texts() const {
    std::vector<std::string> out;
    for (const auto& c : calls()) out.push_back(c.text());
    return out;
}

bool RecordingDelegates::waitFor(const std::string& name, size_t times, std::chrono::milliseconds limit) const {
    // The condition is tested before the first wait, so a callback that has already arrived
    // returns true at once. Calls count from the last clear(), so clear before the action, not
    // after it.
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, limit, [&] {
        // Runs with the mutex held and so reads m_calls directly; count() would lock the same
        // mutex again and deadlock.
        return static_cast<size_t>(std::count_if(m_calls.begin(), m_calls.end(),
                                                 [&](const DelegateCall& c) { return c.name == name; })) >= times;
    });
}

void RecordingDelegates::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

}  // namespace cvn::testing
