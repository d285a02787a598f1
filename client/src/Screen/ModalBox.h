#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Screen {

// The one native modal box the main window shows; the answer arrives as text.
struct ModalBox {
    enum BoxType : int32_t { common = 0 };
    enum CommonBoxType : int32_t { ok = 0, yes_no = 1 };

    std::string title;
    std::string message;
    uint32_t object_id = 0;
    BoxType type = common;
    CommonBoxType commonBoxType = ok;
    std::function<void(const std::string&)> callback;
};

}  // namespace Screen
