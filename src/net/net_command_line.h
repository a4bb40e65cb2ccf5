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

    // Reads the options.
    void Parse(const char* commandLine);
    // "+connect" without a port of its own (nothing, 0 or no number after the colon) joins on the profile's
    // "Port Start", which the game knows only once it has loaded the profile: it is put into the address
    // then. True when the address took it.
    bool AssignConnectPort(int portStart);

    char password[32] = {};
    // "+password" given without a password, or with one that holds a double quote: the game does not start.
    bool passwordRefused = false;
    bool dedicated = false;
    bool autoHost = false;
    char gameName[64] = {};
    bool autoJoin = false;
    char connectAddress[80] = {};
    // The address ends in its colon, waiting for the profile's port (AssignConnectPort).
    bool connectPortFromProfile = false;
    // "+connect" with a port no address can have (below 1, above 65535, a number followed by other text):
    // the game does not start, rather than join on another port.
    bool connectPortRefused = false;
    char networkName[80] = {};
    // 2..104, -1 when not given.
    int maxPlayers = -1;
};
