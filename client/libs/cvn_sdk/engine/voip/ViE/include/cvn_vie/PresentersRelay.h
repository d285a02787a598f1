#pragma once

#include "cvn_vie/ViETypes.h"

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_voip_core/SessionRecords.h"

#include <boost/asio/ts/netfwd.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vz::ViE {

// Decides, for one video channel, which sessions may be shown and in which order: the presenters stack, the
// filtered participants of the own subconference, the pins and the rewinding state, with the layout object that
// turns the stack into a chain of sessions by view position. The channel derives from it and serialises every call
// on the video engine thread; only the stack reads (stackSnapshot, getStackSize) come from other threads.
class PresentersRelay {
public:
    using Participant = SessionRecords::Participant;
    using Participants = SessionRecords::Participants;
    // Microseconds of the UTC clock; tests hand in a clock they move themselves.
    using Clock = std::function<int64_t()>;

    // The sessions by view position that a layout computed; 0 is an empty position.
    struct Chain {
        ViewLayout viewLayout = Sidebar;
        uint32_t sessionID = 0;
        // Shown in position 0 in place of item 0 (Sidebar); 0 = none.
        uint32_t primaryID = 0;
        // The session the first secondary tile stands for while it shows no picture; 0 = none.
        uint32_t substituteID = 0;
        bool primaryDiscard = false;
        bool rewinding = false;
        bool allNull = true;
        std::vector<uint32_t> items;

        void pushItem(uint32_t id);
        // The first position from 1 on holding the id; -1 when none (position 0 is never reported).
        int findItem(uint32_t id) const;
    };

    struct ChainItem : Participant {
        ChainItem() = default;
        // Takes the next order id: a larger one was placed more recently. Engine thread only.
        explicit ChainItem(const Participant& participant);
        bool isNull() const { return id == 0; }

        uint32_t orderID = 0;
        static uint32_t m_uLastOrderID;
    };

    // Session ids, most wanted first; each id at most once. Every operation holds the stack's mutex.
    class Stack {
    public:
        void pushFront(uint32_t id);
        // keepOrder: the ids end at the front in vector order; otherwise reversed.
        void pushFront(const std::vector<uint32_t>& ids, bool keepOrder);
        void pushBack(uint32_t id);
        void pop(uint32_t id);
        bool exists(uint32_t id) const;
        int index(uint32_t id) const;
        // The entry of oldId takes newId and newId's former entry goes; false (nothing changed) unless both are
        // present and differ.
        bool replace(uint32_t oldId, uint32_t newId);
        bool swap(uint32_t a, uint32_t b);
        // n > 0 moves the front entry to the back |n| mod size times; n < 0 the back entry to the front.
        void rewind(int n);
        // From offset mod size, circularly, the whole stack or at most limit entries (limit 0: all).
        std::vector<uint32_t> snapshot(int offset, uint32_t limit) const;
        // A copy; the engine thread is the only writer.
        std::list<uint32_t> items() const;
        size_t size() const;
        // "[a][b]..." or "[]".
        std::string toString() const;

    private:
        mutable Utils::Mutex m_lock;
        std::list<uint32_t> m_items GUARDED_BY(m_lock);
    };

    // Whether the top speaker has settled: at once with video on, else after 5 s as the top speaker.
    struct TopSpeaker {
        bool update(const Participant& participant, int64_t nowUs);
        void reset() { *this = TopSpeaker(); }

        Participant participant;
        int64_t since = 0;
    };

    // Base of the Sidebar and Gallery layouts. A layout reports each new chain through onLayoutChainChanged.
    class Layout {
    public:
        using Participant = PresentersRelay::Participant;
        using Chain = PresentersRelay::Chain;
        using Stack = PresentersRelay::Stack;

        Layout(PresentersRelay& relay, uint32_t capacity);
        virtual ~Layout();

        virtual bool setup(bool changed, uint32_t streams, bool primaryDiscard, bool force) = 0;
        virtual void onActiveSpeakerChanged(uint32_t id) = 0;
        virtual void onParticipantJoined(uint32_t id) = 0;
        virtual void onParticipantLeft(uint32_t id) = 0;
        virtual void onParticipantSelected(uint32_t position, uint32_t id) = 0;
        virtual bool isParticipantSuitable(uint32_t id) const = 0;
        // True tells the channel not to refresh its client configuration on this tick.
        virtual bool onTimerEvent(int ms) = 0;
        virtual void onRewind(RewindDirection direction, uint32_t positions) = 0;
        virtual void onRewindStarted() = 0;
        virtual void onRewindStopped() = 0;

        uint32_t sessionID() const;
        Stack& stack();
        const Stack& stack() const;
        const Participants& participants() const;
        const Chain& currentChain() const { return chain; }
        uint32_t placeCount() const { return capacity; }

    protected:
        PresentersRelay& m_relay;  // Owns this layout.
        std::vector<ChainItem> places;
        Chain chain;
        uint32_t capacity;
        bool primaryDiscard = false;
        bool configured = false;
    };

    // engineIo, when given, is the video engine's io context, whose thread the engine-side calls must be on.
    explicit PresentersRelay(Clock clock = {}, boost::asio::io_context* engineIo = nullptr);
    virtual ~PresentersRelay();
    PresentersRelay(const PresentersRelay&) = delete;
    PresentersRelay& operator=(const PresentersRelay&) = delete;

    // The channel's side, called by the relay on the engine thread.
    virtual void participantUpdated(uint32_t id) = 0;
    virtual Participants getParticipants() = 0;
    virtual void onPresentersChainChanged(ViewLayout layout, const Chain& chain) = 0;
    virtual void onPresentersStackChanged(ViewLayout layout, size_t size) = 0;
    virtual void onRewindingEnded() = 0;
    virtual bool isCapturingEnabled() = 0;

    // Engine thread only.
    void setOwnSessionID(uint32_t id) { m_uOwnSessionID = id; }
    uint32_t ownSessionID() const { return m_uOwnSessionID; }
    // streams: the view positions the channel can serve.
    bool onConfModeChanged(ViewLayout layout, int flags, uint32_t streams, bool primaryDiscard, bool force);
    // 0 refreshes everyone; another id marks that session as updated.
    void onParticipantUpdated(uint32_t updated);
    void onPrimaryPresenterChanged(uint32_t id);
    void onParticipantJoined(uint32_t id);
    void onParticipantLeft(uint32_t id);
    // id 0 unpins the position.
    void onPresenterSelected(uint32_t position, uint32_t id);
    void onRewind(RewindDirection direction, uint32_t positions);
    void stopRewinding();
    bool isRewinding() const { return m_iRewindTimeLeft > 0; }
    bool onTimerEvent(int ms);
    uint32_t primaryPresenter() const { return m_uPrimaryPresenter; }
    const Chain& lastChain() const { return m_chain; }
    Layout& layout() { return *m_pLayout; }

    // For the layouts (engine thread).
    void updateParticipants();
    void onLayoutChainChanged(const Chain& chain);
    const Participant* findParticipant(uint32_t id) const;
    bool participantSelected(uint32_t position, uint32_t id) const;
    bool hasSelectedParticipant(uint32_t id) const;
    const std::map<uint32_t, uint32_t>& selections() const { return m_selected; }
    void clearSelections() { m_selected.clear(); }
    void select(uint32_t position, uint32_t id) { m_selected[position] = id; }
    const Participants& participants() const { return m_participants; }
    Stack& stack() { return m_stack; }
    int64_t nowUs() const { return m_clock(); }

    // Any thread.
    std::vector<uint32_t> stackSnapshot(int offset, uint32_t limit) const { return m_stack.snapshot(offset, limit); }
    size_t getStackSize() const { return m_stack.size(); }
    ViewLayout getViewLayout() const { return m_eViewLayout; }

    static const char* viewLayout2str(ViewLayout layout);

private:
    class Observer;
    void onViewLayoutChanged(ViewLayout layout);
    void endRewinding();
    void onRewindStarted();
    void onRewindStopped();

    Clock m_clock;
    boost::asio::io_context* const m_engineIo;  // The engine's; outlives its channels.
    uint32_t m_uOwnSessionID = 0;
    uint64_t m_ullSubConferenceID = 0;
    // Read from any thread through getViewLayout.
    std::atomic<ViewLayout> m_eViewLayout{Sidebar};
    int m_iFlags = 0;
    std::shared_ptr<Layout> m_pLayout;
    Participants m_participants;
    std::map<uint32_t, uint32_t> m_selected;
    Stack m_stack;
    Chain m_chain;
    uint32_t m_uPrimaryPresenter = 0;
    int m_iRewindTimeLeft = 0;
};

}  // namespace vz::ViE
