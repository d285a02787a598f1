#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/ts/netfwd.hpp>

#include <cstdint>
#include <list>
#include <map>
#include <string>

namespace ASIO {
class Timer;
}

namespace UCC::UI {

class ContactsSource;

// A per-user priority that grows with recent calls and messages; the registered contacts sources hear of a
// change on the UI thread, the first time 5 s after it and 750 ms after later ones. Chat io thread, apart from
// any_onCall and dbg_dumpInfo.
class CntUserPriorityManager : public RefObj {
public:
    struct Entry {
        uint64_t priority = 0;
        std::list<uint32_t> calls;     // seconds since 1970
        std::list<uint32_t> messages;  // the same
    };

    explicit CntUserPriorityManager(boost::asio::io_context& io);
    ~CntUserPriorityManager() override;

    // Any thread: posts io_onCall.
    void any_onCall(uint64_t uid, uint32_t time);
    // A call adds 5; a message adds 2 unless one within two hours of it was counted. Times more than 14 days
    // old count for nothing.
    void io_onCall(uint64_t uid, uint32_t time);
    void io_onMessage(uint64_t uid, uint32_t time);
    void io_stop();

    // The set holds a reference to each source.
    void io_addSource(ContactsSource* source);
    void io_delSource(ContactsSource* source);

    // Any thread.
    uint64_t priority(uint64_t uid) const;
    void dbg_dumpInfo(std::string& text) const;
    uint32_t dbg_size() const;

private:
    void onChanged();
    void io_onTimer();

    std::map<uint64_t, Entry> m_entries GUARDED_BY(m_mutex);
    mutable Utils::Mutex m_mutex;
    std::map<ContactsSource*, RefObj::Ptr<ContactsSource>> m_sources;
    RefObj::Ptr<ASIO::Timer> m_timer;
    boost::asio::io_context& m_io;
    bool m_started = false;
    bool m_armed = false;
};

}  // namespace UCC::UI
