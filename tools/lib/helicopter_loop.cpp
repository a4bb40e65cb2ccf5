#include "lib/helicopter_loop.h"

#include <cmath>
#include <numbers>

namespace tools {

AnmAnimation HelicopterLoop(const HelicopterLoopOptions& options) {
    AnmAnimation loop;
    loop.name = "heliloop";
    const int keys = options.keys > 1 ? options.keys : 2;
    // Keys at i / keys per second; the last key closes the circle on the first.
    loop.keysPerSecond = static_cast<float>(keys) / options.seconds;
    AnmChannel channel{"HELICOPTER", 0, {}};
    for (int i = 0; i <= keys; ++i) {
        const double angle = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(keys);
        // Counter-clockwise seen from above; the nose (-z of the mesh) points along the flight.
        AnmKey key = AnmRotation(0.0f, 1.0f, 0.0f, static_cast<float>(-angle));
        key.position[0] = options.centre[0] + options.radius * static_cast<float>(std::cos(angle));
        key.position[1] = options.centre[1] + options.height;
        key.position[2] = options.centre[2] + options.radius * static_cast<float>(std::sin(angle));
        channel.keys.push_back(key);
    }
    loop.channels.push_back(channel);
    return loop;
}

} // namespace tools
