#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/net_command_line.h"
#include "session/entry.h"

namespace {

// What the game reads of the arguments a shell hands it: the shell has taken the quotes off.
NetCommandLine ParseArguments(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    static char program[] = "varonda";
    argv.push_back(program);
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    const std::string line = JoinCommandLine(static_cast<int>(argv.size()), argv.data());
    NetCommandLine parsed;
    parsed.Parse(line.c_str());
    return parsed;
}

TEST(CommandLineTest, QuotedValuesTheShellUnquotedReachTheNetworkLayerWhole) {
    const NetCommandLine host =
        ParseArguments({"skipoptions", "+host", "+gamename", "Sunday Cup", "+password", "secret"});
    EXPECT_TRUE(host.autoHost);
    EXPECT_STREQ(host.gameName, "Sunday Cup");
    EXPECT_STREQ(host.password, "secret");

    const NetCommandLine client = ParseArguments(
        {"skipoptions", "+connect", "192.168.1.20:34397", "+NAME", "Ada Lovelace", "+password", "se cret"});
    EXPECT_TRUE(client.autoJoin);
    EXPECT_STREQ(client.connectAddress, "192.168.1.20:34397");
    EXPECT_STREQ(client.networkName, "Ada Lovelace");
    EXPECT_STREQ(client.password, "se cret");
}

// A password the line cannot carry (none, or one with a double quote) is refused, never taken as no
// password; a long one is still cut to its first 15 characters.
TEST(CommandLineTest, APasswordMissingOrHoldingAQuoteIsRefusedAndALongOneIsCut) {
    struct Case {
        std::vector<std::string> arguments;
        bool refused;
        const char* password;
    };
    const Case cases[] = {
        {{"+dedicated", "+password", "se\"cret"}, true, ""},
        {{"+dedicated", "+password"}, true, ""},
        {{"+dedicated", "+password", ""}, true, ""},
        {{"+dedicated", "+password", "abcdefghijklmnopqrst"}, false, "abcdefghijklmno"},
        {{"+dedicated"}, false, ""},
    };
    for (const Case& c : cases) {
        const NetCommandLine parsed = ParseArguments(c.arguments);
        EXPECT_EQ(parsed.passwordRefused, c.refused) << c.arguments.back();
        EXPECT_STREQ(parsed.password, c.password) << c.arguments.back();
    }
}

// "+connect" without a port of its own (nothing, 0 or no number after the colon) joins on the profile's "Port
// Start", put in once the profile is loaded, not on the one the game had before it; a port no address can
// have is refused, never joined on another.
TEST(CommandLineTest, AConnectPortMissingTakesTheProfilesAndAnImpossibleOneIsRefused) {
    struct Case {
        const char* address;
        bool refused;
        const char* joined; // with the profile's port 41000
    };
    const Case cases[] = {
        {"10.0.0.2:0", false, "10.0.0.2:41000"},
        {"10.0.0.2:", false, "10.0.0.2:41000"},
        {"10.0.0.2:abc", false, "10.0.0.2:41000"},
        {"10.0.0.2:34500", false, "10.0.0.2:34500"},
        {"10.0.0.2:65535", false, "10.0.0.2:65535"},
        {"10.0.0.2:65536", true, ""},
        {"10.0.0.2:99999", true, ""},
        {"10.0.0.2:-5", true, ""},
        {"10.0.0.2:12ab", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        NetCommandLine parsed = ParseArguments({"skipoptions", "+connect", c.address});
        EXPECT_EQ(parsed.connectPortRefused, c.refused);
        EXPECT_EQ(parsed.autoJoin, !c.refused);
        if (!c.refused) {
            parsed.AssignConnectPort(41000);
            EXPECT_STREQ(parsed.connectAddress, c.joined);
        }
    }
}

TEST(CommandLineTest, ValuesStillQuotedAndOtherArgumentsPassUnchanged) {
    std::vector<std::string> arguments = {"skipoptions", "+password", "\"x y\"",
                                          "+maxplayers", "12",        "+name"};
    std::vector<char*> argv = {nullptr};
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    // A trailing option with no value and an argument the caller left null are kept out of harm's way.
    argv.push_back(nullptr);
    EXPECT_EQ(JoinCommandLine(static_cast<int>(argv.size()), argv.data()),
              "skipoptions +password \"x y\" +maxplayers 12 +name");
}

} // namespace
