#pragma once

#include "ReportIssue/Report/ReportIssueProtocol.h"
#include "async/Task.h"

#include "cvn_webservices/rz/HTTPRequest.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace WebAPI {
class TaskHTTPRequest;
}

// The steps of one report, each a job of the main-thread scheduler. Main thread only, but for the compression,
// which runs on a worker thread of its own.
namespace Tools::ReportIssue {

// Gzip-compresses one file on a worker thread; the copy is readable by its owner only.
class TaskZipFile final : public async::task<TaskZipFile> {
public:
    TaskZipFile(std::filesystem::path source, std::filesystem::path destination);
    // Joins a worker still running.
    ~TaskZipFile();
    TaskZipFile(const TaskZipFile&) = delete;
    TaskZipFile& operator=(const TaskZipFile&) = delete;

    int run();

    std::filesystem::path source;
    std::filesystem::path destination;
    // Written by the worker before done; read once the worker has been joined.
    bool ok = false;

private:
    bool isDone();

    Utils::Mutex m_lock;
    bool m_done GUARDED_BY(m_lock) = false;
    std::shared_ptr<std::thread> m_thread;
};

// Sends one file's bytes to the tracker's upload resource.
class TaskUploadFile final : public async::task<TaskUploadFile> {
public:
    TaskUploadFile(std::filesystem::path path, IssueServer server);
    ~TaskUploadFile();
    TaskUploadFile(const TaskUploadFile&) = delete;
    TaskUploadFile& operator=(const TaskUploadFile&) = delete;

    int run();
    bool success() const;
    // The token of the answer; empty when the upload failed or the answer carries none.
    std::string getUploadToken();

    std::filesystem::path path;
    rz::HTTPRequest::RequestParams params;
    std::shared_ptr<WebAPI::TaskHTTPRequest> http;

private:
    void fillHTTPRequest();

    IssueServer m_server;
};

// One report: compress and upload the files one after another, then create the issue that names them. Every copy
// it compressed is removed at its end, whatever the outcome, and when it is dropped unfinished.
class TaskReportIssue final : public async::task<TaskReportIssue> {
public:
    TaskReportIssue(const std::string& contact, const std::string& description,
                    std::vector<std::filesystem::path> files, IssueServer server, const ReportFacts& facts);
    ~TaskReportIssue();
    TaskReportIssue(const TaskReportIssue&) = delete;
    TaskReportIssue& operator=(const TaskReportIssue&) = delete;

    int run();
    // The issue's id; empty before the issue was created or when the answer carries none.
    std::string getReportId();
    // The issue request ran and succeeded.
    bool succeeded() const;

    std::vector<std::filesystem::path> files;
    std::vector<std::filesystem::path> compressedFiles;
    size_t index = 0;
    std::filesystem::path zipPath;
    Body body;
    rz::HTTPRequest::RequestParams params;
    std::shared_ptr<WebAPI::TaskHTTPRequest> http;
    std::shared_ptr<TaskZipFile> zip;
    std::shared_ptr<TaskUploadFile> upload;
    bool completed = false;

private:
    enum Step : int { kNextFile = 0, kZipping, kUploading, kIssue, kDone = -1 };

    int nextFile();
    int startUpload(const std::filesystem::path& file);
    int fail();
    void fillHTTPRequest();
    void deleteCompressedFiles();

    IssueServer m_server;
};

}  // namespace Tools::ReportIssue
