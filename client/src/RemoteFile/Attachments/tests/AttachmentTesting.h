/*
 * Builds a full download path around Attachment objects, with only the two services faked. A test
 * calls make(), which records the item under a new message id and registers the attachment with
 * the forwarder by sid. When the attachment starts a transfer, links() finds its downloader and
 * hands it to the storage client. The client's events come back through the relay and the
 * forwarder to the attachment, whose reports end up in the status recorder. Work moves on while a
 * test pumps the loop, as settlesAs() and runFor() do.
 */
#pragma once

// Attachments of messages in a chat of the team client at the fake chat service, their files served by the fake
// storage service through the file storage client, for the tests of attachments and of their script objects.

#include "RemoteFile/Attachments/Attachment.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "RemoteFile/Thumbnails/impl/FileSystemWorker.h"
#include "Teamchat/FileStorage/FileStorageClient.h"
#include "TeamchatTesting.h"
#include "async/TaskList.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/AttachmentDownloader.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_testing/FakeStorageService.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace attachment_testing {

namespace fs = std::filesystem;
using Info = UCC::UI::AttachmentMessage::ItemInfo;
using cvn::testing::FakeStorageService;
using RemoteFile::Attachment;

constexpr uint32_t kPending = UCC::UI::AttachmentMessage::Pending;
constexpr uint32_t kReady = UCC::UI::AttachmentMessage::Ready;
constexpr uint32_t kFailed = UCC::UI::AttachmentMessage::Failed;
// The chat that make() gives to its attachments; links() finds no downloader for another chat.
inline const UCP::ChatID kChat(teamchat_testing::kMe, teamchat_testing::kPeer);

// A file that cannot be opened reads as an empty string, so check that it exists where the
// difference matters.
inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces earlier content. The temporary stream closes at the end of the statement, so the bytes
// are written out before the function returns. The parent folder must exist.
inline void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Repeatable content for files. i * 7 alone would repeat every 256 bytes; i / 97 shifts the
// pattern, so a misplaced block shows. With seed 0, byte 0 is 0 and byte 256 is 1792 + 2, which is
// 2 as a char.
inline std::string bytesOf(size_t size, char seed) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = char(seed + i * 7 + i / 97);
    return out;
}

inline Info item(const std::string& sid, const std::string& name, uint64_t size, uint32_t status) {
    Info info;
    info.sid = sid;
    info.name = name;
    info.size = size;
    info.status = status;
    return info;
}
// Reports of attachments to the pages, as the remote-file manager hears them.
class StatusRecorder final : public RemoteFile::IDownloadStatus {
public:
    void onDownloadComplete(const std::string& id, bool ok) override {
        lines.push_back("complete " + id + (ok ? " ok" : " failed"));
    }
    void onDownloadProgress(const std::string& id, double progress) override {
        // std::to_string writes six decimals, so 0.5 for sid "a" is recorded as "progress a
        // 0.500000".
        lines.push_back("progress " + id + " " + std::to_string(progress));
        progressTimes.push_back(cvn::mainloop::nowMs());
    }
    std::vector<std::string> lines;
    // Grows with the progress lines only, so its indexes differ from those in lines once a
    // completion has been recorded.
    std::vector<uint64_t> progressTimes;
};

// The storage client's download events handed to the attachment under their id, as the manager does.
class Forwarder final : public FileStorage::FileStorageNotifications {
public:
    void onDownloadProgress(const std::string& id, uint64_t received, uint64_t total, const std::string&) override {
        if (auto* a = find(id)) a->onDownloadProgress(received, total);
    }
    // The error's code and texts are dropped here; the attachment learns only that the download
    // failed.
    void onDownloadError(const std::string& id, uint32_t, int, const std::string&, const std::string&) override {
        if (auto* a = find(id)) a->onDownloadComplete(false);
    }
    void onDownloadFinished(const std::string& id, uint64_t, const std::string&) override {
        if (auto* a = find(id)) a->onDownloadComplete(true);
    }
    std::map<std::string, Attachment*> attachments;

private:
    // Gives null for an id that is not registered, and the callers then drop the event.
    Attachment* find(const std::string& id) {
        auto it = attachments.find(id);
        return it == attachments.end() ? nullptr : it->second;
    }
};

// Attachments of messages in a chat of the team client at the fake chat service; files come from the storage
// service through the file storage client.
class AttachmentFixture : public teamchat_testing::TeamClientFixture {
protected:
    void SetUp() override {
        // The base set-up comes first because the lines below already use client.
        TeamClientFixture::SetUp();
        CVN4D::StorageInfo& settings = client->storageInfo();
        settings.baseAddress = service.baseUrl();
        settings.containerId = service.containerSid();
        settings.authKind = CVN4D::StorageInfo::Bearer;
        settings.token = service.token();
        client->setAttachmentLoaderListener(&storage);
        relay = std::make_unique<FileStorage::MainThreadRelay>(&forwarder);
        storage.add(relay.get());
        RemoteFile::setDownloadStatus(&status);
        std::string dir = ::testing::TempDir() + "attachment-XXXXXX";
        // mkdtemp replaces the X's inside dir itself, so root can be taken from dir only after
        // this call.
        ASSERT_NE(::mkdtemp(dir.data()), nullptr);
        root = dir;
        folder = root / "attachments";
        fs::create_directories(folder);
        worker.start();
    }
    // Takes things down against the direction of use: the attachments go first, then the worker is
    // stopped and waited for, and the relay is removed from the storage client before it is
    // destroyed. The folder goes last, when the worker no longer runs.
    void TearDown() override {
        attachments.clear();
        worker.stop(true);
        worker.wait();
        RemoteFile::setDownloadStatus(nullptr);
        storage.remove(relay.get());
        relay.reset();
        client->setAttachmentLoaderListener(nullptr);
        async::force_clear();
        TeamClientFixture::TearDown();
        // The message after << is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(service.violations().empty()) << service.violations().front();
        fs::remove_all(root);
    }

    // The callbacks capture the fixture, so an attachment holding them must not use them after the
    // fixture is gone.
    RemoteFile::AttachmentLinks links() {
        RemoteFile::AttachmentLinks l;
        l.downloaderFor = [this](const UCP::ChatID& chat, uint64_t messageId, uint32_t index) {
            return chat == kChat ? client->getDownloader(messageFor(messageId), int(index)) : nullptr;
        };
        l.startTransfer = [this](UCC::UI::AttachmentDownloader* d, const std::string& path, uint32_t index,
                                 const std::string& sid) {
            // Counts each request for a transfer, also those that transferStarts = false keeps
            // from the storage client.
            ++transfers;
            // The sid is returned without calling the storage client, so a test can hold an
            // attachment in a transfer that brings no events.
            if (!transferStarts) return sid;
            return storage.downloadFile(d, Utils::EString(path), index, sid, false);
        };
        l.openFile = [this](const std::string& path) { opened.push_back(path); };
        return l;
    }
    Attachment& make(const Info& info) {
        // Ids count up from the base with the size of the vector: B000 for the first attachment,
        // B001 for the second. They stay unique as long as a test does not shorten the vector.
        const uint64_t messageId = 0x5F0000000000B000ull + attachments.size();
        messageMeta[messageId] = info;
        attachments.push_back(std::make_shared<Attachment>(info, kChat, messageId, 0, folder, worker, links()));
        // One entry per sid: a second attachment with the same sid takes over the events of the
        // first.
        forwarder.attachments[info.sid] = attachments.back().get();
        return *attachments.back();
    }
    // The received message whose one item the downloader saves.
    UCC::UI::AMessage* messageFor(uint64_t messageId) {
        // The first call for an id builds the message and later calls return the same one, so a
        // change to messageMeta after that has no effect.
        auto& m = messages[messageId];
        if (!m) {
            const Info& info = messageMeta[messageId];
            UCC::UI::MessageInfo mi;
            mi.type = UCC::UI::MessageInfo::Text;
            m = RefObj::Ptr<UCC::UI::AMessage>(new UCC::UI::AMessage(mi));
            m->ts = messageId;
            // The sid is pasted into the JSON unescaped, so it must not hold quotes or
            // backslashes. Name and status are fixed here, whatever the Info says.
            m->meta = R"({"type":"attachment","atype":"file","status":"ready","name":"f","size":)" +
                      std::to_string(info.size) + R"(,"sid":")" + info.sid + R"("})";
        }
        return m.get();
    }
    // Runs the scheduler before each look at the state. The state is only sampled, so one that is
    // passed through between two looks can be missed.
    bool settlesAs(Attachment& a, Attachment::State state) {
        return pumpUntil([&] {
            async::heartbit();
            return a.getState() == state;
        });
    }
    // Runs the main loop and the scheduler for a while.
    void runFor(std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        pumpUntil([&] {
            async::heartbit();
            return std::chrono::steady_clock::now() >= end;
        });
    }
    // Counts requests whose target contains the sid anywhere: "F1" also counts requests for "F12",
    // so no sid in a test should be part of another.
    size_t downloadsOf(const std::string& sid) const {
        size_t n = 0;
        for (const auto& r : service.requests())
            if (r.target.find(sid) != std::string::npos) ++n;
        return n;
    }

    FakeStorageService service;
    FileStorage::FileStorageClient storage;
    Forwarder forwarder;
    std::unique_ptr<FileStorage::MainThreadRelay> relay;
    StatusRecorder status;
    RemoteFile::FileSystemWorker worker{"VZMNGR-test"};
    fs::path root;
    fs::path folder;
    std::vector<std::string> opened;
    int transfers = 0;
    bool transferStarts = true;
    std::map<uint64_t, Info> messageMeta;
    std::map<uint64_t, RefObj::Ptr<UCC::UI::AMessage>> messages;
    // Declared after the worker and the storage client, so these are destroyed before them.
    std::vector<std::shared_ptr<Attachment>> attachments;
};

}  // namespace attachment_testing
