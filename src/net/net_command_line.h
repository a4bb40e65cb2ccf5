#pragma once

// The network options of the game's command line, found anywhere in it and matched ignoring case:
// +password "text", +dedicated, +host, +gamename "text", +connect address:port, +name text or +name "text",
// +maxplayers n. "+dedicated" hosts without a local driver; "+host" hosts and drives; "+connect" joins (and
// is ignored beside either).
struct NetCommandLine {
    static constexpr int kPasswordChars = 15;
    static constexpr int kGameNameChars = 63;
    static constexpr int kAddressChars = 79;
    static constexpr int kNameChars = 30;

    // Reads the options; portStart replaces a missing or zero port of "+connect".
    void Parse(const char* commandLine, int portStart);

    char password[32] = {};
    // "+password" given without a password, or with one that holds a double quote: the game does not start.
    bool passwordRefused = false;
    bool dedicated = false;
    bool autoHost = false;
    char gameName[64] = {};
    bool autoJoin = false;
    char connectAddress[80] = {};
    char networkName[80] = {};
    // 2..104, -1 when not given.
    int maxPlayers = -1;
};
