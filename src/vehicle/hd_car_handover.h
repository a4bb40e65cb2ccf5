#pragma once

class Vehicle;

// The local driver takes over a car the AI was driving, in a running session: the high-detail model (built
// for this car first when it is not its model yet, as when the AI has driven it since the restart) is put
// at the car's pose and takes the car's motion, and the car's record mirrors the model at once.
void TakeOverLocalCar(Vehicle& car);
// The locally driven car's wheels and driver's head drawn where the high-detail model has them: each
// attached wheel from its centre and its wheel and upright orientations, the head from its offsets with
// the player's "Head Physics" and "Head Rotation".
void PresentLocalCar(Vehicle& car);
