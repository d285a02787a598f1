#pragma once

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/ASIO/Processor.h"

// A protocol's calls belong to the io thread of its connection; one not attached yet has nothing to check.
#define DP_DCHECK_CONNECTION_THREAD(connection)                                    \
    do {                                                                           \
        if ([[maybe_unused]] ::ASIO::IOStream* dpCheckedConnection = (connection)) \
            CVN_DCHECK_IO_THREAD(dpCheckedConnection->ioService());                \
    } while (0)

// A stream's calls belong to its session's io thread, once the owner bound it.
#define DP_DCHECK_CONTEXT_THREAD(io)                                                                                  \
    do {                                                                                                              \
        if ([[maybe_unused]] const ::boost::asio::io_context* dpCheckedIo = (io)) CVN_DCHECK_IO_THREAD(*dpCheckedIo); \
    } while (0)
