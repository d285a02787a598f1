/*
 * Converts attachment metadata between the JSON text of a message and a list of items. The first
 * item lives in the root object itself and further ones in an "items" array, and reading and
 * writing both follow this layout. Types and statuses are written as names where they have one and
 * as numbers otherwise, and both forms are read. When a message carries upload data, its local
 * file paths are added to the items by position.
 */
#include "cvn_libucc_ui/UCC/UI/AttachmentMessage.h"

#include "cvn_common/JSON/Entry.h"
#include "cvn_common/JSON/Writer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/UploaderAppData.h"

#include <exception>

namespace UCC::UI {

namespace attachment_message {

// Indexed by the type value, so the order must follow the enum; slot 0 has no name and must not be
// compared or written.
constexpr const char* kTypeNames[] = {nullptr, "file", "image", "sound"};

// Starts at File to stay clear of the null slot. A text that matches no name is read as a number,
// which is how serialize() writes a type without a name.
uint32_t decodeAttachmentType(const std::string& text) {
    for (uint32_t t = AttachmentMessage::File; t <= AttachmentMessage::Sound; ++t)
        if (text == kTypeNames[t]) return t;
    return Utils::EString(text).toUnsigned();
}

uint32_t decodeStatus(const std::string& text) {
    if (text == "pending") return AttachmentMessage::Pending;
    if (text == "ready") return AttachmentMessage::Ready;
    if (text == "failed") return AttachmentMessage::Failed;
    // Takes back the number that writeStatus() writes for a status without a name.
    return Utils::EString(text).toUnsigned();
}

void writeStatus(JSON::ObjectWriter& w, uint32_t status) {
    switch (status) {
        case AttachmentMessage::Pending:
            w.addValue("status", "pending");
            break;
        case AttachmentMessage::Ready:
            w.addValue("status", "ready");
            break;
        case AttachmentMessage::Failed:
            w.addValue("status", "failed");
            break;
        default:
            w.addU64("status", status);
    }
}

// Reads an object as an item; false when it has neither "sid" nor "status".
bool loadInfo(const JSON::Object& o, AttachmentMessage::ItemInfo& item) {
    // Lets the constructor tell a root object that carries an item from one that does not. A
    // pending item has no sid yet, so a status alone is enough.
    if (!o.entry("sid") && !o.entry("status")) return false;
    static const std::string kEmpty;
    // Without a "status" entry the item keeps the default status it was created with.
    if (const JSON::Value* status = o.value("status")) item.status = decodeStatus(status->text());
    if (const JSON::Value* sid = o.value("sid")) item.sid = sid->text();
    item.name = o.string("name", kEmpty);
    item.publishURI = o.string("publishURI", kEmpty);
    item.size = o.u64("size", 0);
    item.width = o.u32("width", 0);
    item.height = o.u32("height", 0);
    item.duration = o.u32("duration", 0);
    if (const JSON::Object* preview = o.object("preview")) {
        item.previewSid = preview->string("sid", kEmpty);
        item.previewPublishURI = preview->string("publishURI", kEmpty);
        item.previewSize = preview->u64("size", 0);
        item.previewWidth = preview->u32("width", 0);
        item.previewHeight = preview->u32("height", 0);
    }
    return true;
}

void writeItem(JSON::ObjectWriter& w, const AttachmentMessage::ItemInfo& item) {
    // The status is always written, so loadInfo() accepts the item even before it has a sid. Zero
    // and empty fields are left out below, and loadInfo() reads them back as zero or empty.
    writeStatus(w, item.status);
    if (!item.name.empty()) w.addValue("name", Utils::EString(item.name));
    if (item.size) w.addU64("size", item.size);
    if (item.width) w.addU64("width", item.width);
    if (item.height) w.addU64("height", item.height);
    if (item.duration) w.addU64("duration", item.duration);
    if (!item.sid.empty()) w.addValue("sid", Utils::EString(item.sid));
    if (!item.publishURI.empty()) w.addValue("publishURI", Utils::EString(item.publishURI));
    // The preview is written only once it has a sid, so the preview size of a pending item does
    // not appear in the text.
    if (item.previewSid.empty()) return;
    JSON::ObjectWriter p(w, "preview");
    p.addValue("sid", Utils::EString(item.previewSid));
    if (!item.previewPublishURI.empty()) p.addValue("publishURI", Utils::EString(item.previewPublishURI));
    if (item.previewSize) p.addU64("size", item.previewSize);
    if (item.previewWidth) p.addU64("width", item.previewWidth);
    if (item.previewHeight) p.addU64("height", item.previewHeight);
}

}  // namespace attachment_message

AttachmentMessage::AttachmentMessage() : AMetaMessage(Attachment) {}

AttachmentMessage::~AttachmentMessage() = default;

AttachmentMessage::AttachmentMessage(AMessage* message) : AMetaMessage(Attachment) {
    // A null message gives an object without items, not an error.
    if (!message) return;
    const auto* appData = dynamic_cast<const UploaderAppData*>(message->appData());
    auto append = [&](ItemInfo item) {
        // The position among the items accepted so far picks the local file, so the upload data
        // must list its files in the same order as the metadata. Items beyond its end, or all of
        // them when there is no upload data, get empty paths.
        const size_t i = items.size();
        const UploadFileData& local = appData && i < appData->files.size() ? appData->files[i] : UploadFileData::Zero;
        item.localPath = local.path;
        item.previewLocalPath = local.previewPath;
        items.push_back(std::move(item));
    };
    try {
        JSON::Object root;
        root.parse(Utils::EString(message->meta));
        static const std::string kEmpty;
        if (const JSON::Value* atype = root.value("atype"))
            type = attachment_message::decodeAttachmentType(atype->text());
        device = root.string("device", kEmpty);
        ItemInfo first;
        if (attachment_message::loadInfo(root, first)) {
            // Only the first item can take its name from the message text; later ones keep an
            // empty name.
            if (first.name.empty()) first.name = message->text;
            append(std::move(first));
        }
        if (const JSON::Array* more = root.array("items")) {
            for (uint32_t i = 0; i < more->size(); ++i) {
                const JSON::Entry* e = more->entry(i);
                // Checked before the cast below, so an entry of another kind is passed over
                // without ending the loop.
                if (!e || e->type() != JSON::ET_OBJECT) continue;
                ItemInfo item;
                if (attachment_message::loadInfo(static_cast<const JSON::Object&>(*e), item)) append(std::move(item));
            }
        }
    } catch (const std::exception& e) {
        // A parse failure does not leave the constructor: the object remains usable with whatever
        // was read before it.
        LOGF(Log::PNC, "Fail parse message meta [%s]: %s", message->meta.c_str(), e.what());
    }
}

void AttachmentMessage::serialize(std::string& out) const {
    JSON::ObjectWriter w(out);
    writeMessageType(metaType, w);
    // The range check keeps the index inside kTypeNames and off its null slot; the uploader's
    // initial type 0 goes out as a number.
    if (type >= File && type <= Sound)
        w.addValue("atype", attachment_message::kTypeNames[type]);
    else
        w.addU64("atype", type);
    if (!device.empty()) w.addValue("device", Utils::EString(device));
    if (!items.empty()) attachment_message::writeItem(w, items[0]);
    // With three items, the first is in the root and "items" holds the second and third; with one
    // item there is no "items" entry.
    if (items.size() < 2) return;
    JSON::ArrayWriter rest(w, "items");
    for (size_t i = 1; i < items.size(); ++i) {
        JSON::ObjectWriter item(rest);
        attachment_message::writeItem(item, items[i]);
    }
}

// Gives the constructor above empty paths to read when an item has no local file.
const UploadFileData UploadFileData::Zero;

UploaderAppData::~UploaderAppData() = default;

}  // namespace UCC::UI
