#include "net/net_command_line.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/trace_log.h"

namespace {

// The first place of option in text, ignoring case; null when absent.
const char* FindOption(const char* text, const char* option) {
    const size_t n = std::strlen(option);
    for (const char* p = text; *p != '\0'; ++p) {
        size_t i = 0;
        while (i < n && p[i] != '\0' &&
               std::tolower(static_cast<unsigned char>(p[i])) ==
                   std::tolower(static_cast<unsigned char>(option[i]))) {
            ++i;
        }
        if (i == n) {
            return p;
        }
    }
    return nullptr;
}

const char* SkipBlanks(const char* p) {
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    return p;
}

// After the option: a blank and a double quote, then up to limit characters cut at the next double quote.
bool ReadQuoted(const char* after, char* out, int limit) {
    if (after[0] != ' ' || after[1] != '"') {
        return false;
    }
    const char* p = after + 2;
    int n = 0;
    while (n < limit && p[n] != '\0' && p[n] != '"') {
        out[n] = p[n];
        ++n;
    }
    out[n] = '\0';
    return true;
}

} // namespace

void NetCommandLine::Parse(const char* commandLine) {
    const char* line = commandLine != nullptr ? commandLine : "";
    TRACE(1, "NetComm checking command line: \"%s\"", line);
    if (const char* p = FindOption(line, "+password")) {
        if (ReadQuoted(p + 9, password, kPasswordChars) && password[0] != '\0') {
            TRACE(1, "Setting Game Password to: \"%s\"", password);
        } else {
            // No password, or one holding a double quote (which ends it in the command line): the game would
            // be hosted open, or joined without the password asked for.
            password[0] = '\0';
            passwordRefused = true;
        }
    }
    dedicated = FindOption(line, "+dedicated") != nullptr;
    // A dedicated host hosts: "+dedicated" implies "+host".
    if (dedicated || FindOption(line, "+host") != nullptr) {
        autoHost = true;
        TRACE(1, "NetComm activated autohost mode");
        if (const char* p = FindOption(line, "+gamename")) {
            char name[kGameNameChars + 1] = {};
            if (ReadQuoted(p + 9, name, kGameNameChars) && name[0] != '\0') {
                std::memcpy(gameName, name, sizeof name);
                TRACE(1, "Setting Game Name to: \"%s\"", gameName);
            }
        }
    } else if (const char* p = FindOption(line, "+connect ")) {
        p = SkipBlanks(p + 9);
        int n = 0;
        while (n < kAddressChars && p[n] != '\0' && p[n] != ' ' && p[n] != '\t') {
            connectAddress[n] = p[n];
            ++n;
        }
        connectAddress[n] = '\0';
        char* colon = std::strchr(connectAddress, ':');
        if (colon != nullptr) {
            // The port: none, 0 or no number take the profile's "Port Start", which is only known once the
            // profile is loaded (AssignConnectPort); a number no port can have is refused rather than joined
            // on some other port.
            const char* digits = colon + 1;
            char* end = nullptr;
            const long port = std::strtol(digits, &end, 10);
            if (end == digits || (port == 0 && *end == '\0')) {
                colon[1] = '\0';
                connectPortFromProfile = true;
                autoJoin = true;
                TRACE(1, "NetComm activated autojoin mode");
            } else if (*end != '\0' || port < 1 || port > 65535) {
                connectPortRefused = true;
                TRACE(1, "NetComm: the port of \"%s\" is not 1 to 65535; no autojoin", connectAddress);
            } else {
                autoJoin = true;
                TRACE(1, "NetComm activated autojoin mode");
            }
        } else {
            TRACE(1, "No port specified for autojoin, will not enable the feature");
        }
    }
    if (const char* p = FindOption(line, "+name ")) {
        p = SkipBlanks(p + 6);
        char name[kNameChars + 1] = {};
        int n = 0;
        if (*p == '"') {
            ++p;
            while (n < kNameChars && p[n] != '\0' && p[n] != '"') {
                name[n] = p[n];
                ++n;
            }
        } else {
            while (n < kNameChars && p[n] != '\0' && p[n] != ' ' && p[n] != '\t') {
                name[n] = p[n];
                ++n;
            }
        }
        name[n] = '\0';
        if (n > 0) {
            std::memcpy(networkName, name, static_cast<size_t>(n + 1));
            TRACE(1, "NetComm set network name to \"%s\"", networkName);
        }
    }
    if (const char* p = FindOption(line, "+maxplayers ")) {
        const long value = std::strtol(SkipBlanks(p + 12), nullptr, 10);
        maxPlayers = value < 2 ? 2 : value > 104 ? 104 : static_cast<int>(value);
    }
}

bool NetCommandLine::AssignConnectPort(int portStart) {
    if (!connectPortFromProfile) {
        return false;
    }
    connectPortFromProfile = false;
    TRACE(1, "*** Autojoin address specified port 0, assigning plrfile port of %d", portStart);
    char* colon = std::strchr(connectAddress, ':');
    if (colon == nullptr) {
        return false;
    }
    std::snprintf(colon + 1, sizeof connectAddress - static_cast<size_t>(colon + 1 - connectAddress), "%d",
                  portStart);
    TRACE(1, "*** New address string = \"%s\"", connectAddress);
    return true;
}
