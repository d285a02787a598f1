#pragma once

#include "cvn_common/Log/Handler.h"

#include <mutex>
#include <sstream>
#include <string>

namespace Log {

class AsyncThread;

// Formats lines into memory under the logger lock and leaves the writing to the "ALOG" thread.
class AsyncHandler : public Handler {
public:
    explicit AsyncHandler(std::string name = {});

    void pushMessage(uint32_t level, const char* file, int line, const Utils::EString& text) override;
    void reopen() override;

    // On the writing thread: takes what is formatted, with the logger lock held; then writes it, without.
    struct Block {
        std::string text;
        bool reopen = false;
    };
    Block takeBlock();
    void writeBlockOut(const Block& block);

    // Called by the logger when the handler is added.
    void attach(AsyncThread* thread) { m_thread = thread; }

    static size_t s_maxRecordSize;

protected:
    virtual void writeBlock(const std::string& text) = 0;
    virtual void reopenOutput() = 0;

private:
    std::ostringstream m_text;
    bool m_written = true;
    bool m_reopenRequested = false;
    AsyncThread* m_thread = nullptr;  // The logger's; outlives its handlers.
};

}  // namespace Log
