/*
 * Steps one web call through send, wait and retry until it brings a country code. run() picks up
 * at the step its last return value named, and loops only when the next step can go on at once.
 */
#include "Account/Calls/TaskLoadCountryCode.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>

namespace Controllers {

namespace {

enum Step : int { kStart = 0, kAwaitAnswer = 1, kAwaitRetry = 2, kDone = -1 };

}  // namespace

int TaskLoadCountryCode::run() {
    CVN_DCHECK_MAIN_THREAD();
    int step = state;
    for (;;) {
        switch (step) {
            case kStart:
                call.reset();
                call.params = true;
                call();
                [[fallthrough]];
            case kAwaitAnswer: {
                call();
                if (!call.is_done()) return kAwaitAnswer;
                const auto& result = call.call.result;
                if (result.status == WebAPI::Ok && result.value) {
                    countryCode = result.value->country_code;
                    return kDone;
                }
                call.reset();
                // Doubled before use, so the waits run 200, 400, 800 ms and so on up to 51200
                // after the ninth failure, then stay at 60000.
                retryDelayMs = std::min(retryDelayMs * 2, kMaxDelayMs);
                wakeUpMs = cvn::mainloop::nowMs() + retryDelayMs;
                if (cvn::mainloop::nowMs() >= wakeUpMs) {
                    step = kStart;
                    continue;
                }
                return kAwaitRetry;
            }
            case kAwaitRetry:
                if (cvn::mainloop::nowMs() < wakeUpMs) return kAwaitRetry;
                step = kStart;
                continue;
            default:
                return kDone;
        }
    }
}

}  // namespace Controllers
