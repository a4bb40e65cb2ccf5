#include "vehicle/garage_setup.h"

VehicleSetup gGarageSetup;
