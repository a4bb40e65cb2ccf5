// The aerodynamic elements of the high-detail car and the changes a pit stop makes to a running model.
#include "physics/hd/hdvehicle.h"

namespace {

// Coefficients run from the constant term up: {0.1, 0.02, 0.001} at 5 gives 0.1 + 0.1 + 0.025 =
// 0.225.
double Quadratic(const double (&c)[3], double x) {
    return c[0] + c[1] * x + c[2] * x * x;
}

// The array references fix the length at three, so passing an array of another size does not
// compile.
void Copy(double (&to)[3], const double (&from)[3]) {
    for (int i = 0; i < 3; ++i) {
        to[i] = from[i];
    }
}

double Value(const VehicleSetup& setup, int general) {
    return setup.General(general).Value();
}

// An element the car does not have keeps zero coefficients, so it adds nothing whatever its setting.
void SetupFender(HDFenderFlare& flare, const FenderParams& params) {
    // Resetting first keeps coefficients of an earlier build from surviving in a car whose
    // parameters lack the flare.
    flare = HDFenderFlare();
    flare.present = params.present;
    if (params.present) {
        Copy(flare.dragParams, params.dragParams);
        Copy(flare.liftParams, params.liftParams);
        flare.sideways = params.sideways;
    }
}

} // namespace

// Each element goes through the same steps: reset, copy the coefficients if the car has it, then
// apply the setup's value through the same setter a pit stop uses. The setters evaluate the stored
// coefficients, so they must come after the copying.
void HDVehicle::SetupAero(const VehicleSetup& setup, const VehicleParams& params) {
    SetupFender(leftFender, params.leftFender);
    SetupFender(rightFender, params.rightFender);
    SetFenderFlare(leftFender, Value(setup, GeneralSetting::LeftFenderFlare));
    SetFenderFlare(rightFender, Value(setup, GeneralSetting::RightFenderFlare));

    frontWing = HDWing();
    frontWing.present = params.frontWingPresent;
    if (params.frontWingPresent) {
        frontWing.maxHeight = params.fwMaxHeight;
        Copy(frontWing.liftParams, params.fwLiftParams);
        Copy(frontWing.dragParams, params.fwDragParams);
        frontWing.liftHeight = params.fwLiftHeight;
        frontWing.liftSideways = params.fwLiftSideways;
        frontWing.response = params.frontWingResponse;
    }
    SetFrontWing(Value(setup, GeneralSetting::FW));

    rearWing = HDWing();
    rearWing.present = params.rearWingPresent;
    if (params.rearWingPresent) {
        Copy(rearWing.liftParams, params.rwLiftParams);
        Copy(rearWing.dragParams, params.rwDragParams);
        rearWing.liftSideways = params.rwLiftSideways;
        rearWing.response = params.rearWingResponse;
    }
    SetRearWing(Value(setup, GeneralSetting::RW));

    bodyAero = HDBodyAero();
    bodyAero.dragBase = params.bodyDragBase;
    bodyAero.dragHeightAverage = params.bodyDragHeightAvg;
    bodyAero.dragHeightDifference = params.bodyDragHeightDiff;
    bodyAero.maxHeight = params.bodyMaxHeight;
    bodyAero.response = params.bodyResponse;
    bodyAero.radiatorDrag = params.radiatorDrag;
    bodyAero.radiatorLift = params.radiatorLift;
    bodyAero.brakeDuctDrag = params.brakeDuctDrag;
    bodyAero.brakeDuctLift = params.brakeDuctLift;
    bodyAero.radiatorCooling[0] = params.engine.radiatorCooling[0];
    bodyAero.radiatorCooling[1] = params.engine.radiatorCooling[1];
    // The duct setting is folded into the base values because ApplyPitSetting has no case for it.
    // A base drag of 0.3 with setting 2 and 0.01 per step gives 0.32, and the radiator is added on
    // top of that.
    const double duct = Value(setup, GeneralSetting::BrakeDuct);
    bodyAero.baseDrag = params.bodyDragBase + duct * params.brakeDuctDrag;
    bodyAero.baseLift = params.bodyResponse.fore[1] + duct * params.brakeDuctLift;
    // Needs baseDrag, baseLift and the radiator coefficients assigned above.
    SetRadiator(Value(setup, GeneralSetting::Radiator));

    diffuser = HDDiffuser();
    diffuser.present = params.diffuserPresent;
    if (params.diffuserPresent) {
        Copy(diffuser.base, params.diffuserBase);
        diffuser.frontHeight = params.diffuserFrontHeight;
        diffuser.sideways = params.diffuserSideways;
    }
    // Comes last, when the elements hold the values that follow from the setup.
    RecordUndamagedAero();
}

// Drag and lift are worked out afresh from the coefficients, so repeated changes leave no trace of
// earlier settings.
void HDVehicle::SetFenderFlare(HDFenderFlare& flare, double value) {
    flare.setting = value;
    flare.drag = Quadratic(flare.dragParams, value);
    flare.lift = Quadratic(flare.liftParams, value);
}

void HDVehicle::SetFrontWing(double value) {
    frontWing.setting = value;
    frontWing.lift = Quadratic(frontWing.liftParams, value);
    frontWing.drag = Quadratic(frontWing.dragParams, value);
}

void HDVehicle::SetRearWing(double value) {
    rearWing.setting = value;
    rearWing.lift = Quadratic(rearWing.liftParams, value);
    rearWing.drag = Quadratic(rearWing.dragParams, value);
}

// Starts from the base values and not from the current drag and lift; otherwise each pit stop
// would add the radiator's share again. One setting moves drag, lift and cooling together.
void HDVehicle::SetRadiator(double value) {
    bodyAero.radiatorSetting = value;
    bodyAero.drag = bodyAero.baseDrag + value * bodyAero.radiatorDrag;
    bodyAero.lift = bodyAero.baseLift + value * bodyAero.radiatorLift;
    radiatorCooling = bodyAero.radiatorCooling[0] + value * bodyAero.radiatorCooling[1];
}

void HDVehicle::SetWedge(double value) {
    // The wedge turns the rear-left spring's platform: its rest length follows the change.
    wheels[2].springRestLength += (value - wedge) * wedgeFactor;
    wedge = value;
}

// Routes one setting of the setup to the setter that updates what depends on it. The value is the
// setting's physical value, not its index.
void HDVehicle::ApplyPitSetting(int settingIndex, double value) {
    switch (settingIndex) {
    case GeneralSetting::Wedge:
        SetWedge(value);
        break;
    case GeneralSetting::LeftFenderFlare:
        SetFenderFlare(leftFender, value);
        break;
    case GeneralSetting::RightFenderFlare:
        SetFenderFlare(rightFender, value);
        break;
    case GeneralSetting::RightTrackBar:
        SetTrackBarHeight(value);
        break;
    case GeneralSetting::FW:
        SetFrontWing(value);
        break;
    case GeneralSetting::RW:
        SetRearWing(value);
        break;
    case GeneralSetting::Radiator:
        SetRadiator(value);
        break;
    // A setting without a case here leaves the running model unchanged, and the caller is not
    // told.
    default:
        break;
    }
}
