#pragma once

#include "cvn_libucc_ui/UCC/UI/AMessage.h"

#include <string>
#include <vector>

namespace UCC::UI {

// Where the sender's own files of one attachment are.
struct UploadFileData {
    std::string path;
    // May be empty.
    std::string previewPath;

    // Stands for a missing entry.
    static const UploadFileData Zero;
};

// Lets the sender's own pending message find its local files, one entry per item. Declared for the attachments;
// not built yet.
class UploaderAppData final : public MsgAppData {
public:
    ~UploaderAppData() override;

    std::vector<UploadFileData> files;
};

}  // namespace UCC::UI
