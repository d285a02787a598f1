#include "OM/Chat/FetchAttachmentResult.h"

#include "OM/Chat/PictureThumbnail.h"
#include "RemoteFile/Attachments/Attachment.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace OM {

FetchAttachmentResult::FetchAttachmentResult(std::shared_ptr<RemoteFile::Attachment> attachment)
    : attachment(std::move(attachment)) {
    CVN_DCHECK_MAIN_THREAD();
}

FetchAttachmentResult::~FetchAttachmentResult() = default;

int FetchAttachmentResult::status() {
    CVN_DCHECK_MAIN_THREAD();
    return attachment ? int(attachment->getState()) : int(RemoteFile::Attachment::None);
}

double FetchAttachmentResult::progress() {
    CVN_DCHECK_MAIN_THREAD();
    return attachment ? attachment->getDownloadProgress() : -1;
}

std::string FetchAttachmentResult::path() {
    CVN_DCHECK_MAIN_THREAD();
    return attachment ? attachment->path().string() : std::string();
}

std::string FetchAttachmentResult::name() {
    CVN_DCHECK_MAIN_THREAD();
    return attachment ? attachment->getInfo().name : std::string();
}

std::string FetchAttachmentResult::size() {
    CVN_DCHECK_MAIN_THREAD();
    return std::to_string(attachment ? attachment->getInfo().size : 0);
}

std::string FetchAttachmentResult::sid() {
    CVN_DCHECK_MAIN_THREAD();
    return attachment ? attachment->getInfo().sid : std::string();
}

std::string FetchAttachmentResult::url() {
    CVN_DCHECK_MAIN_THREAD();
    return attachment ? attachment->getInfo().publishURI : std::string();
}

sciter::value FetchAttachmentResult::thumbnail() {
    CVN_DCHECK_MAIN_THREAD();
    sciter::om::hasset<PictureThumbnail> object(
        new PictureThumbnail(attachment ? attachment->getThumbnail() : nullptr));
    return sciter::value::wrap_asset(object.ptr());
}

som_passport_t* FetchAttachmentResult::asset_get_passport() const {
    using sciter::om::ro_property;
    static sciter::om::passport_def def("FetchAttachmentResult", {},
                                        {
                                            ro_property<&FetchAttachmentResult::status>("status"),
                                            ro_property<&FetchAttachmentResult::progress>("progress"),
                                            ro_property<&FetchAttachmentResult::path>("path"),
                                            ro_property<&FetchAttachmentResult::name>("name"),
                                            ro_property<&FetchAttachmentResult::size>("size"),
                                            ro_property<&FetchAttachmentResult::sid>("sid"),
                                            ro_property<&FetchAttachmentResult::url>("url"),
                                            ro_property<&FetchAttachmentResult::thumbnail>("thumbnail"),
                                        });
    return def.get();
}

}  // namespace OM
