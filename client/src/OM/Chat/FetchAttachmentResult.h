#pragma once

#include "cvn_platform_uikit/Om.h"
#include "cvn_platform_uikit/Value.h"

#include <memory>
#include <string>

namespace RemoteFile {
class Attachment;
}

namespace OM {

// What the pages get when they fetch a chat attachment: a live, read-only view of it. It keeps the attachment
// alive and copies nothing: every property reads the attachment when it is read. Main thread only.
class FetchAttachmentResult : public sciter::om::asset<FetchAttachmentResult> {
public:
    explicit FetchAttachmentResult(std::shared_ptr<RemoteFile::Attachment> attachment);
    ~FetchAttachmentResult() override;

    int status();
    double progress();
    std::string path();
    std::string name();
    // Decimal digits: sizes above 2^53 stay exact in script.
    std::string size();
    std::string sid();
    std::string url();
    // A new thumbnail object on every read; it holds none unless the attachment is a picture on disk.
    sciter::value thumbnail();

    som_passport_t* asset_get_passport() const override;

private:
    std::shared_ptr<RemoteFile::Attachment> attachment;
};

}  // namespace OM
