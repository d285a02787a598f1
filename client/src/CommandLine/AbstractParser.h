#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// The record of one parsed command line or link. Every parse starts from zeroVariables(), so nothing of an earlier
// line survives except programPath and ui.
template <class CharT>
class AbstractParser {
public:
    using string_type = std::basic_string<CharT>;

    enum ELoginAction : int32_t { eNone = 0, eHost = 1, eStudio = 2, eJoin = 3 };

    // What the processor runs.
    static constexpr int32_t kCommandJoin = 3;
    static constexpr int32_t kCommandHost = 4;
    static constexpr int32_t kCommandNone = 9;
    static constexpr int32_t kCommandSharedConfig = 17;
    static constexpr int32_t kCommandHostTokens = 18;
    static constexpr int32_t kStatusRejected = 3;
    static constexpr int32_t kStatusAccepted = 5;

    void zeroVariables() {
        phone.clear();
        meetingId.clear();
        name.clear();
        login.clear();
        email.clear();
        password.clear();
        securityToken.clear();
        sbc.clear();
        sharedToken.clear();
        tokens.clear();
        config.clear();
        gfxEngine.clear();
        locale.clear();
        userLocale.clear();
        spcCallTo.clear();
        tel.clear();
        pwd.clear();
        updateCode = -1;
        sessionId = 0;
        sessionKey = 0;
        broadcast = false;
        updateCodeIs10 = false;
        updateCodeGiven = false;
        persist = false;
        leave = false;
        help = false;
        simulateCrash = false;
        command = kCommandNone;
        status = kStatusAccepted;
        loginAction = eNone;
        restart = false;
        media.clear();
        refusedOptions.clear();
        outside = false;
    }

    string_type source;
    string_type programPath;
    string_type line;
    string_type phone;
    string_type meetingId;
    string_type name;
    string_type login;
    string_type email;
    string_type password;
    string_type securityToken;
    string_type sbc;
    string_type sharedToken;
    std::map<string_type, string_type> tokens;
    string_type config;
    string_type ui;
    string_type gfxEngine;
    string_type locale;
    string_type userLocale;
    string_type spcCallTo;
    string_type tel;
    string_type pwd;
    int32_t updateCode = -1;
    uint32_t sessionId = 0;
    uint32_t sessionKey = 0;
    bool broadcast = false;
    bool updateCodeIs10 = false;
    bool updateCodeGiven = false;
    bool persist = false;
    bool leave = false;
    bool help = false;
    bool simulateCrash = false;
    int32_t command = kCommandNone;
    int32_t status = kStatusAccepted;
    ELoginAction loginAction = eNone;
    bool restart = false;
    std::set<string_type> media;
    // Options that outside input (a link, another process's line) may not use; their values were dropped.
    std::vector<string_type> refusedOptions;
    // The line came from outside the process: a link, or another process's line.
    bool outside = false;
};
