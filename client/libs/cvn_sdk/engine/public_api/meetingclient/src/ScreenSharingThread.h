#pragma once

#include "cvn_common/ASIO/Processor.h"

// The screen-sharing controller's commands run on the meeting client's io context.
#define RZ_SS_DCHECK_SDK_THREAD()                                                                           \
    do {                                                                                                    \
        if (meetingClient && meetingClient->ioService()) CVN_DCHECK_IO_THREAD(*meetingClient->ioService()); \
    } while (0)
