#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The texts with which failures reach the user, translated through the global locale. Main thread.
namespace Validation {

// code: a web service's response code (WebAPI::QueryResponseCode); the helpers sit beneath the web services.
std::string getErrorMessage(int32_t code, const std::string& notFound);
std::string getNotFoundErorrMessage(bool login);
std::string getLoginErrorMessage(int32_t code);
// A meeting start that failed, by the meeting's start result: its result value, whether the user was starting as
// host, the start task's error code and the session's failure text.
std::string getStartErrorMessage(int32_t result, bool host, int code, const std::string& message);
std::string getSessionTerminationMessage(const std::string& reason);
// Empty when the reason is not known.
std::string mapSessionTerminationMessage(const std::string& reason);
std::string getNetworkErrorMessage();
std::string getInstallerLaunchErrorMessage();

// The account's web address for a path (the account controller's webURL); the composition root sets it.
void setWebURLSource(std::function<std::string(const std::string& path)> source);

}  // namespace Validation
