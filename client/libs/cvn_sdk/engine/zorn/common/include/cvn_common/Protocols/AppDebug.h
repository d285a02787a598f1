#pragma once

#include "cvn_common/Protocols/AppDebugPlugin.h"
#include "cvn_common/Protocols/TxtProtocol.h"
#include "cvn_common/RefObj.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

namespace ASIO {
class IOStream;
class Timer;
}  // namespace ASIO

namespace Protocols {

// One session of the developers' console: built-in commands, periodic repetition of a command, and the commands
// of the registered plug-ins. Every operation runs on the io thread of the session's stream.
class AppDebug : public CmdlProtocol, public AppDebugPlugins {
public:
    class RepeatCMD;

    explicit AppDebug(unsigned lineBufferSize);
    ~AppDebug() override;

    // A non-empty token must be the session's first line before any command runs; a wrong first line ends it.
    void requireToken(std::string token) { m_token = std::move(token); }

    void onConnected(ASIO::IOStream* stream) override;
    void onClose(ASIO::IOStream* stream) override;
    bool applyLine(char* line, int length) override;
    // Plug-ins first, then the built-in commands, then help, quit and the unknown-command answer.
    void runCommand(const Utils::EString& command, const Args& args) override;
    void showSupportedCommands() override;

    virtual void onMemStat(const Args& args);
    virtual void setupRepeatCommand(const Args& args);
    virtual void onStop(const Args& args);
    virtual void onSelfTest(const Args& args);
    // One tick of the active repeat: runs the repeated command again, or ends the repeat when another line has
    // been entered since.
    virtual void onRepeatCommand();

    // Lets plug-ins answer on session streams; idempotent, any thread.
    static void installTransport();

    static std::atomic<int32_t> s_sessionsCount;

private:
    void dropRepeat();

    void admit(ASIO::IOStream* stream);

    boost::shared_ptr<RepeatCMD> m_repeat;
    bool m_counted = false;  // This session is in s_sessionsCount.
    std::string m_token;
    bool m_admitted = false;  // The token was given (or none is asked): commands run, plug-ins know the session.
};

// Runs the session's onRepeatCommand every interval while the stream is open. Holds the session's stream; the
// session holds the repeat until it stops, so stop on close breaks that cycle.
class AppDebug::RepeatCMD : public boost::enable_shared_from_this<RepeatCMD> {
public:
    RepeatCMD(boost::shared_ptr<ASIO::IOStream> stream, int intervalSec);
    RepeatCMD(const RepeatCMD&) = delete;
    RepeatCMD& operator=(const RepeatCMD&) = delete;
    ~RepeatCMD();

    void start();
    void stop();
    bool isActive() const { return m_active; }

private:
    void onTimer();

    boost::shared_ptr<ASIO::IOStream> m_stream;
    RefObj::Ptr<ASIO::Timer> m_timer;
    int m_interval;
    bool m_active = true;
};

}  // namespace Protocols
