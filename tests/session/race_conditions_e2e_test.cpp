#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "game_support/driven_program.h"
#include "lib/menu_content.h"
#include "lib/menu_content_options.h"

namespace {

// Each click waits for a few frames of the program first (none with 0): the page is up and its frames come
// before the press and the release, however slow they are under the sanitizers on a loaded machine.
using driven::LineAfter;
using driven::drawn::Click;

// The real program played by its driver thread; the player and one computer-driven car.
class RaceConditionsEndToEndTest : public driven::DrivenProgramTest {
protected:
    void SetUp() override { program_.Field(2); }
};

// The weather chosen on the race conditions page (the rules of the race, which a quick race plays by) is the
// weather of the quick race started from the main menu afterwards: rain falls, the track is wet, and the
// session monitor's sky says so.
TEST_F(RaceConditionsEndToEndTest, TheWeatherChosenOnTheConditionsPageIsTheQuickRacesWeather) {
    constexpr int kWeatherRow = 2;
    const tools::MenuEntry* entries = tools::MenuMainEntries(nullptr);
    const tools::MenuEntry& options = entries[6];
    const tools::MenuEntry& quickRace = entries[0];
    const tools::OptionPagePoints rules = tools::OptionPage(3);
    const tools::OptionPagePoints conditions = tools::OptionPage(6);
    ASSERT_STREQ(conditions.name, "RACE CONDITIONS");
    std::string steps;
    for (const char* value : {"Selected Season", "Dry", "Overcast", "Raining"}) {
        steps += Click(tools::OptionRowPoint(kWeatherRow, true)) + "wait Option \"Weather\" set to \"" +
                 value + "\"\n";
    }
    const int status =
        Play("page MAIN MENU\n" + Click(tools::MenuPoint{options.x, options.y}) + "page OPTIONS\n" +
             Click(rules.entry) + "page RULES OPTIONS\n" + Click(conditions.entry) +
             "page RACE CONDITIONS\n" + steps + Click(conditions.backButton) + "page RULES OPTIONS\n" +
             Click(rules.backButton) + "page OPTIONS\n" + Click(tools::ProfilePage().backButton) +
             "page MAIN MENU\n" + Click(tools::MenuPoint{quickRace.x, quickRace.y}) +
             "page SELECTCIRCUITPAGE\n" + Click(tools::MenuStartButton()) +
             "page MONITORPAGE\nwait The session's weather\nsleep 3\n" + Click(tools::MenuMainMenuButton()) +
             "page MAIN MENU\nwait Entered Options::Setup()\n" + Click(tools::MenuQuitButton()));
    ASSERT_EQ(status, 0) << Output();
    ASSERT_EQ(Output().find(": timed out"), std::string::npos) << Output();
    const std::string trace = Trace();

    const std::string weather = LineAfter(trace, "The session's weather: ");
    float rain = 0.0f;
    float cloud = 0.0f;
    float onLine = 0.0f;
    float offLine = 0.0f;
    int option = -1;
    ASSERT_EQ(std::sscanf(weather.c_str(), "option %d, rain %f, cloud %f, wetness %f on the line, %f off it",
                          &option, &rain, &cloud, &onLine, &offLine),
              5)
        << trace;
    EXPECT_EQ(option, 4) << "Raining";
    EXPECT_GT(rain, 0.0f);
    EXPECT_EQ(cloud, 1.0f);
    EXPECT_GT(onLine, 0.0f);
    EXPECT_GT(offLine, 0.0f);
    // The monitor may be drawn before the session has its weather: what it shows last is what counts.
    std::string sky;
    for (const std::string& shown : driven::LinesAfter(trace, "The session monitor's sky shows ")) {
        if (shown.size() > 4 && shown.compare(shown.size() - 4, 4, " now") == 0) {
            sky = shown;
        }
    }
    EXPECT_EQ(sky, "\"Raining\" now") << trace;
}

} // namespace
