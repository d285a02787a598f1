// Loads arbitrary whiteboard item records into fresh and already grown items of every type, then writes the
// path back and checks that its record reads again.
#include "cvn_common/Exception.h"
#include "cvn_libviziano/WhiteBoard/Items.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WhiteBoard::Path path(1, 1, 0, 0, 0xFF000000, 1);
    path.onMouseMove(0, 0, 3, 4);
    WhiteBoard::UndoItem undo(2, 1);
    WhiteBoard::ArrowItem arrow(3, 1);
    WhiteBoard::Clear clear(4, 1);
    WhiteBoard::Item* items[] = {&path, &undo, &arrow, &clear};
    for (WhiteBoard::Item* item : items) {
        try {
            item->loadPayload(data, size);
        } catch (const Exception&) {
        }
    }
    if (path.steps.size() != path.version) std::abort();
    WhiteBoard::ItemBuffer out;
    out.writeItem(path, {});
    WhiteBoard::Path copy(1, 1, 0, 0, 0, 0);
    copy.loadPayload(out.data(), out.length());
    if (copy.version != path.version || copy.steps.size() != path.steps.size()) std::abort();
    return 0;
}
