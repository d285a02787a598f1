// Feeds arbitrary records from two viewers into the presenter's painter, mixed with the presenter's own commands,
// then redraws the board from its history.
#include "cvn_common/Exception.h"
#include "cvn_libviziano/WhiteBoard/Painter.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RefObj::Ptr<WhiteBoard::LocalPainter> host(new WhiteBoard::LocalPainter(1, 1, 64, 48, 0xFFFFFFFF, 4096));
    size_t at = 0;
    // A record starts with an op byte and a length byte, and the bound guarantees both; the cap of
    // 256 limits the time one input takes.
    for (int n = 0; n < 256 && at + 2 <= size; ++n) {
        const uint8_t op = data[at];
        const size_t length = data[at + 1];
        at += 2;
        const size_t take = length < size - at ? length : size - at;
        // The local commands skip no payload, so after them the next record starts right behind
        // the two header bytes.
        switch (op & 7) {
            case 0:
                host->undo();
                break;
            case 1:
                host->clearMy();
                break;
            case 2:
                host->clearAll();
                break;
            case 3:
                host->dellAllArrows();
                break;
            case 4:
                host->dellMyArrow();
                break;
            case 5: {
                // Ranges from 0 to 31: op 0x2D lands here with x = 5 and draws from (5, 5) to (10,
                // 2).
                const int x = op >> 3;
                host->onMouseDown(x, x);
                host->onMouseMove(x + 5, x / 2);
                host->onMouseUp(x + 5, x / 2);
                break;
            }
            default:
                try {
                    // Low bits 7 send as viewer 2, low bits 6 as viewer 3.
                    host->onRemoteData(op & 1 ? 2 : 3, data + at, static_cast<unsigned>(take));
                } catch (const Exception&) {
                }
                // Outside the try, so a rejected record is stepped over too.
                at += take;
                break;
        }
    }
    host->resize(50, 40);
    return 0;
}
