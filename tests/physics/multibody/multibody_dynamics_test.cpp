#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "model_test_support.h"
#include "physics/multibody/physics_model.h"
#include "physics_support/model_fixtures.h"

namespace multibody_dynamics_test {

namespace {

using Multibody = ModelFileTest;

constexpr double kStep = 1.0 / 400.0; // s
constexpr double kGravity = 9.81;     // m/s²

// A chain of bobs of 1 kg on bars of length (m), hanging in a straight line at angle (rad) from the vertical
// below a pivot too heavy to move.
std::string Pendulum(double length, double angle, int bobs = 1) {
    std::string text = "[BODY]\nname=PIVOT mass=1e12 inertia=(1e12,1e12,1e12)\n\n";
    std::string above = "PIVOT";
    Vec3d abovePosition;
    for (int i = 1; i <= bobs; ++i) {
        const std::string name = "BOB" + std::to_string(i);
        const Vec3d position(i * length * std::sin(angle), -i * length * std::cos(angle), 0.0);
        text += "[BODY]\nname=" + name + " mass=1 inertia=(0.01,0.01,0.01)\npos=" +
                model_fixtures::Triple(position.x, position.y, 0.0) + "\n\n";
        text += "[BAR]\nposbody=" + name + " negbody=" + above + "\npos=" + name +
                " neg=" + model_fixtures::Triple(abovePosition.x, abovePosition.y, 0.0) + "\n\n";
        above = name;
        abovePosition = position;
    }
    return text;
}

// Gravity on every body but the pivot.
void BobGravity(PhysicsModel& model) {
    for (int i = 1; i < model.BodyCount(); ++i) {
        model.Body(i).force += Vec3d(0.0, -kGravity * model.Body(i).mass, 0.0);
    }
}

double Energy(PhysicsModel& model) {
    double energy = 0.0;
    for (int i = 1; i < model.BodyCount(); ++i) {
        const RigidBody& b = model.Body(i);
        energy += 0.5 * b.mass * b.velocity.LengthSquared() + 0.5 * b.angularVelocity.Dot(b.angularMomentum) +
                  b.mass * kGravity * b.position.y;
    }
    return energy;
}

// The multipliers of every constraint, keyed by kind and name (numbered when unnamed).
std::map<std::string, std::vector<double>> MultipliersByName(PhysicsModel& model) {
    std::map<std::string, std::vector<double>> out;
    const auto take = [&](const std::string& key, int row, int count) {
        out[key] = std::vector<double>(model.Rhs() + row, model.Rhs() + row + count);
    };
    for (int i = 0; i < model.JointCount(); ++i) {
        take("joint " + model.GetJoint(i).name, model.GetJoint(i).posAnchor->row, 3);
    }
    for (int i = 0; i < model.HingeCount(); ++i) {
        take("hinge " + model.GetHinge(i).name, model.GetHinge(i).posAnchor->row, 2);
    }
    for (int i = 0; i < model.BarCount(); ++i) {
        take("bar " + model.GetBar(i).name, model.GetBar(i).posAnchor->row, 1);
    }
    return out;
}

void ExpectMultipliersNear(const std::map<std::string, std::vector<double>>& actual,
                           const std::map<std::string, std::vector<double>>& expected, double tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& [key, values] : expected) {
        const auto found = actual.find(key);
        ASSERT_NE(found, actual.end()) << key;
        for (size_t k = 0; k < values.size(); ++k) {
            EXPECT_NEAR(found->second[k], values[k], tolerance) << key << " row " << k;
        }
    }
}

double LargestMultiplier(PhysicsModel& model) {
    double largest = 0.0;
    for (int i = 0; i < model.RowCount(); ++i) {
        largest = std::max(largest, std::fabs(model.Rhs()[i]));
    }
    return largest;
}

// How far the model's constraints are from holding: joint gaps, bar stretch (m) and hinge axis angles (rad).
double ConstraintError(PhysicsModel& model) {
    double error = 0.0;
    model.UpdateConstraints();
    for (int i = 0; i < model.JointCount(); ++i) {
        const Joint& j = model.GetJoint(i);
        if (!j.Released()) {
            error = std::max(error, ((j.posBody->position + j.posAnchor->worldOffset) -
                                     (j.negBody->position + j.negAnchor->worldOffset))
                                        .Length());
        }
    }
    for (int i = 0; i < model.HingeCount(); ++i) {
        const Hinge& h = model.GetHinge(i);
        if (!h.Released()) {
            Vec3d theta;
            RotationVectorBetween(h.negBody->orientation * h.negAnchor->axis,
                                  h.posBody->orientation * h.posAnchor->axis, theta);
            error = std::max(error, theta.Length());
        }
    }
    for (int i = 0; i < model.BarCount(); ++i) {
        const Bar& b = model.GetBar(i);
        if (!b.Released()) {
            const double length = ((b.posBody->position + b.posAnchor->worldOffset) -
                                   (b.negBody->position + b.negAnchor->worldOffset))
                                      .Length();
            error = std::max(error, std::fabs(length - b.posAnchor->length));
        }
    }
    return error;
}

} // namespace

TEST_F(Multibody, APendulumSwingsWithItsAnalyticPeriodAndKeepsItsEnergy) {
    const double length = 1.0;
    const double amplitude = 0.2;
    PhysicsModel model;
    LoadText(model, Pendulum(length, amplitude));
    const RigidBody& bob = model.Body(1);
    const double startEnergy = Energy(model);
    const double swingEnergy = kGravity * length * (1.0 - std::cos(amplitude));

    std::vector<double> crossings; // times the bob passes the bottom moving to -x
    double largestGain = 0.0;
    double largestLoss = 0.0;
    double largestStretch = 0.0;
    for (int step = 1; step <= 10000; ++step) {
        const double before = bob.position.x;
        MidpointStep(model, kStep, [&] { BobGravity(model); });
        const double after = bob.position.x;
        if (before > 0.0 && after <= 0.0) {
            crossings.push_back(kStep * (step - 1 + before / (before - after)));
        }
        largestGain = std::max(largestGain, Energy(model) - startEnergy);
        largestLoss = std::max(largestLoss, startEnergy - Energy(model));
        largestStretch = std::max(largestStretch, std::fabs(bob.position.Length() - length));
    }

    // The period of the swing with its amplitude correction.
    const double analytic = 2.0 * std::numbers::pi * std::sqrt(length / kGravity) *
                            (1.0 + amplitude * amplitude / 16.0 + 11.0 * std::pow(amplitude, 4) / 3072.0);
    ASSERT_GE(crossings.size(), 12u);
    const double period = (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
    EXPECT_NEAR(period, analytic, 2e-5 * analytic);
    // Over 25 s the energy moves by a few parts in ten thousand of the swing's, mostly the potential energy
    // of the bar's stretch at the bottom; it does not grow.
    EXPECT_LT(largestGain, 1e-4 * swingEnergy);
    EXPECT_LT(largestLoss, 2e-3 * swingEnergy);
    // The bar stretches only by the drift its stabilisation lets through (v² / (L · positionGain)).
    EXPECT_LT(largestStretch, 5e-5);
}

TEST_F(Multibody, AChainOfBarsHoldsItsLengthsAndDoesNotGainEnergy) {
    PhysicsModel model;
    // Four links of 0.5 m released in a straight line at 0.6 rad: a chaotic swing.
    LoadText(model, Pendulum(0.5, 0.6, 4));
    ASSERT_EQ(model.RowCount(), 4);
    const double startEnergy = Energy(model);
    const double swingEnergy = kGravity * 0.5 * (1.0 + 2.0 + 3.0 + 4.0) * (1.0 - std::cos(0.6));
    double largestError = 0.0;
    double largestGain = 0.0;
    double largestLoss = 0.0;
    double lowestEnd = 0.0;
    for (int step = 0; step < 4000; ++step) {
        MidpointStep(model, kStep, [&] { BobGravity(model); });
        largestError = std::max(largestError, ConstraintError(model));
        largestGain = std::max(largestGain, Energy(model) - startEnergy);
        largestLoss = std::max(largestLoss, startEnergy - Energy(model));
        lowestEnd = std::min(lowestEnd, model.Body(4).position.y);
    }
    EXPECT_LT(largestError, 1e-3);
    EXPECT_LT(largestGain, 1e-4 * swingEnergy);
    EXPECT_LT(largestLoss, 2e-3 * swingEnergy);
    EXPECT_LT(lowestEnd, -1.95); // it does swing through the bottom
}

TEST_F(Multibody, BodiesWithoutConstraintsMoveFreely) {
    PhysicsModel model;
    LoadText(model, "[BODY]\nname=A vel=(1,0,0)\n\n[BODY]\nname=B mass=2 pos=(0,5,0)\n\n");
    EXPECT_EQ(model.RowCount(), 0);
    model.ClearForces();
    model.Solve();
    model.ApplyConstraintForces();
    EXPECT_EQ(model.Body(0).force, Vec3d());
    model.Predict(0.1);
    // B's force jumps from 0 to 1000 N between predictor and corrector: its ratio is the smaller.
    model.Body(1).force = {1000.0, 0.0, 0.0};
    EXPECT_NEAR(model.Correct(0.1), 0.5 * 256.0 / 1000.0, 1e-15);
    EXPECT_EQ(model.Body(0).position, Vec3d(0.1, 0.0, 0.0));
}

TEST_F(Multibody, TheCarPicksThe40RowSolverThatAgreesWithTheGeneralOne) {
    PhysicsModel generated;
    generated.SetGains(2.0 * 320.0, 320.0 * 320.0); // the gains of a 400 Hz step
    LoadText(generated, model_fixtures::IndependentCar());
    EXPECT_EQ(generated.RowCount(), 40);
    EXPECT_EQ(generated.PatternIndex(), 0);
    ASSERT_NE(generated.PatternSolver(), nullptr);
    EXPECT_EQ(generated.Rows(), generated.PatternSolver()->Rows());

    PhysicsModel general;
    general.SetGains(2.0 * 320.0, 320.0 * 320.0);
    general.SetPatternSolversAllowed(false);
    LoadText(general, model_fixtures::IndependentCar());
    EXPECT_EQ(general.PatternIndex(), -1);

    for (PhysicsModel* model : {&generated, &general}) {
        model->ClearForces();
        model_fixtures::AddCarForces(*model);
        model->Solve();
    }
    const double scale = LargestMultiplier(general);
    EXPECT_GT(scale, 500.0);
    ExpectMultipliersNear(MultipliersByName(generated), MultipliersByName(general), 1e-12 * scale);

    for (int step = 0; step < 200; ++step) {
        MidpointStep(generated, kStep, [&] { model_fixtures::AddCarForces(generated); });
        MidpointStep(general, kStep, [&] { model_fixtures::AddCarForces(general); });
    }
    // Half a second of a stiff system (springs, critically damped constraint drift) amplifies the last-bit
    // differences, but the two stay within micrometres per second of each other.
    for (int i = 0; i < generated.BodyCount(); ++i) {
        EXPECT_LT((generated.Body(i).position - general.Body(i).position).Length(), 1e-8) << i;
        EXPECT_LT((generated.Body(i).velocity - general.Body(i).velocity).Length(), 1e-6) << i;
    }
    // Half a second of cornering holds the car together to a few hundredths of a millimetre.
    EXPECT_LT(ConstraintError(generated), 5e-5);
}

TEST_F(Multibody, ARigidRearAxlePicksThe34RowSolver) {
    PhysicsModel generated;
    LoadText(generated, model_fixtures::RigidAxleCar());
    EXPECT_EQ(generated.RowCount(), 34);
    EXPECT_EQ(generated.PatternIndex(), 1);
    PhysicsModel general;
    general.SetPatternSolversAllowed(false);
    LoadText(general, model_fixtures::RigidAxleCar());
    for (PhysicsModel* model : {&generated, &general}) {
        model->ClearForces();
        model_fixtures::AddCarForces(*model);
        model->Solve();
    }
    ExpectMultipliersNear(MultipliersByName(generated), MultipliersByName(general),
                          1e-12 * LargestMultiplier(general));
}

TEST_F(Multibody, AFreelyFallingCarNeedsNoConstraintForces) {
    PhysicsModel model;
    LoadText(model, model_fixtures::IndependentCar());
    model.ClearForces();
    AddGravity(model);
    model.Solve();
    // Against a weight of about 7 kN.
    EXPECT_LT(LargestMultiplier(model), 1e-7);
}

TEST_F(Multibody, AReleasedJointActsAsIfItWereNotThere) {
    // The same car with the front-left wheel held by its hinge alone.
    std::string withoutJoint = model_fixtures::IndependentCar();
    const size_t first = withoutJoint.find("[JOINT&HINGE]");
    withoutJoint.replace(first, std::string("[JOINT&HINGE]").size(), "[HINGE]");
    PhysicsModel reference;
    LoadText(reference, withoutJoint, "without.pm");
    reference.ClearForces();
    model_fixtures::AddCarForces(reference);
    reference.Solve();
    std::map<std::string, std::vector<double>> expected = MultipliersByName(reference);
    expected["joint FL_BEARING"] = {0.0, 0.0, 0.0};

    for (const bool patterns : {true, false}) {
        PhysicsModel model;
        model.SetPatternSolversAllowed(patterns);
        LoadText(model, model_fixtures::IndependentCar());
        ASSERT_EQ(model.GetJoint(0).name, "FL_BEARING");
        model.GetJoint(0).flags |= kConstraintReleased;
        model.ClearForces();
        model_fixtures::AddCarForces(model);
        model.Solve();
        const auto actual = MultipliersByName(model);
        EXPECT_EQ(actual.at("joint FL_BEARING"), std::vector<double>(3, 0.0));
        ExpectMultipliersNear(actual, expected, 1e-9 * LargestMultiplier(reference));
    }
}

TEST_F(Multibody, TheSameFileGivesTheSameRowsAndTheSameMotion) {
    PhysicsModel first;
    PhysicsModel second;
    LoadText(first, model_fixtures::IndependentCar(), "first.pm");
    LoadText(second, model_fixtures::IndependentCar(), "second.pm");
    for (int i = 0; i < first.BarCount(); ++i) {
        EXPECT_EQ(first.GetBar(i).posAnchor->row, second.GetBar(i).posAnchor->row);
    }
    for (int step = 0; step < 100; ++step) {
        MidpointStep(first, kStep, [&] { model_fixtures::AddCarForces(first); });
        MidpointStep(second, kStep, [&] { model_fixtures::AddCarForces(second); });
    }
    for (int i = 0; i < first.BodyCount(); ++i) {
        EXPECT_EQ(first.Body(i).position, second.Body(i).position);
        EXPECT_EQ(first.Body(i).orientation, second.Body(i).orientation);
        EXPECT_EQ(first.Body(i).angularMomentum, second.Body(i).angularMomentum);
    }
}

TEST_F(Multibody, OrderingBringsCoupledConstraintsTogether) {
    struct Case {
        const char* what;
        std::string bars;
        std::vector<int> rows; // of the bars in file order
    };
    const std::string bodies =
        "[BODY]\nname=A\n\n[BODY]\nname=B pos=(1,0,0)\n\n[BODY]\nname=C pos=(2,0,0)\n\n"
        "[BODY]\nname=D pos=(3,0,0)\n\n";
    // From the centre of one body to the centre of the other (body n stands at x = n).
    const auto bar = [](const char* pos, const char* neg) {
        const std::string negCentre = "(" + std::to_string(neg[0] - 'A') + ",0,0)";
        return std::string("[BAR]\nposbody=") + pos + " negbody=" + neg + " pos=" + pos +
               " neg=" + negCentre + "\n\n";
    };
    const Case cases[] = {
        // A chain in file order costs 2; every swap would cost 5.
        {"chain", bar("A", "B") + bar("B", "C") + bar("C", "D"), {0, 1, 2}},
        // The middle link listed last moves between its neighbours.
        {"chain listed out of order", bar("A", "B") + bar("C", "D") + bar("B", "C"), {0, 2, 1}},
    };
    for (const Case& c : cases) {
        PhysicsModel model;
        LoadText(model, bodies + c.bars);
        for (int i = 0; i < model.BarCount(); ++i) {
            EXPECT_EQ(model.GetBar(i).posAnchor->row, c.rows[static_cast<size_t>(i)])
                << c.what << " bar " << i;
        }
    }
}

TEST_F(Multibody, MoveAssemblyCarriesTheConnectedBodiesAsOneRigidPiece) {
    for (const bool connectedOnly : {true, false}) {
        PhysicsModel model;
        LoadText(model, model_fixtures::IndependentCar());
        for (int i = 0; i < model.BodyCount(); ++i) {
            model.Body(i).velocity = {1.0, 0.0, -20.0};
        }
        RigidBody& body = *model.FindBody("BODY");
        const RigidBody& tank = *model.FindBody("FUEL_TANK");
        const RigidBody& wheel = *model.FindBody("RR_WHEEL");
        const Vec3d tankStart = tank.position;
        const Vec3d wheelLocal = body.orientation.TransposeTimes(wheel.position - body.position);
        const Vec3d momentum = wheel.angularMomentum;

        const Vec3d angles(0.05, 1.2, -0.1);
        model.MoveAssembly(&body, {100.0, 2.0, -50.0}, angles, connectedOnly);
        EXPECT_LT((body.position - Vec3d(100.0, 2.0, -50.0)).Length(), 1e-12);
        EXPECT_LT((body.orientation.EulerAngles() - angles).Length(), 1e-12);
        EXPECT_LT((body.orientation.TransposeTimes(wheel.position - body.position) - wheelLocal).Length(),
                  1e-12);
        EXPECT_LT(ConstraintError(model), 1e-12);
        EXPECT_EQ(wheel.velocity, Vec3d(1.0, 0.0, -20.0));
        EXPECT_EQ(wheel.angularMomentum, momentum);
        // The fuel tank is joined to nothing: it moves only with everything.
        EXPECT_EQ(tank.position == tankStart, connectedOnly);
    }
}

TEST_F(Multibody, MoveAssemblyToTheCurrentPoseChangesNothingAndReleasedConstraintsDoNotConnect) {
    PhysicsModel model;
    LoadText(model, model_fixtures::IndependentCar());
    RigidBody& body = *model.FindBody("BODY");
    body.SetOrientation({0.02, 0.4, -0.01});
    std::vector<Vec3d> start;
    for (int i = 0; i < model.BodyCount(); ++i) {
        start.push_back(model.Body(i).position);
    }
    model.MoveAssembly(&body, body.position, body.orientation.EulerAngles(), false);
    for (int i = 0; i < model.BodyCount(); ++i) {
        EXPECT_LT((model.Body(i).position - start[static_cast<size_t>(i)]).Length(), 1e-14) << i;
        start[static_cast<size_t>(i)] = model.Body(i).position;
    }

    // The front-left wheel loses its bearing: moving it leaves the rest of the car.
    model.GetJoint(0).flags |= kConstraintReleased;
    model.GetHinge(0).flags |= kConstraintReleased;
    RigidBody& wheel = *model.FindBody("FL_WHEEL");
    model.MoveAssembly(&wheel, {0.0, 5.0, 0.0}, {}, true);
    EXPECT_EQ(wheel.position, Vec3d(0.0, 5.0, 0.0));
    for (int i = 0; i < model.BodyCount(); ++i) {
        if (&model.Body(i) != &wheel) {
            EXPECT_EQ(model.Body(i).position, start[static_cast<size_t>(i)]) << i;
        }
    }
}

// The demo car's own model file, through the loader the car's build uses: its 40 rows take the generated
// solver, which agrees with the general one, and as built every bar has its length and every joint meets.
TEST_F(Multibody, TheDemoCarModelPicksThe40RowSolver) {
    const std::string path = std::string(VARONDA_DEMO_DIR) + "/SeasonData/Vehicles/Demo/Demo.pm";
    PhysicsModel generated;
    ASSERT_EQ(generated.Load(path.c_str()), 0) << ErrorText();
    EXPECT_EQ(generated.RowCount(), 40);
    EXPECT_EQ(generated.PatternIndex(), 0);
    for (const char* name : {"body", "fuel_tank", "fl_wheel", "fr_wheel", "rl_wheel", "rr_wheel",
                             "fl_spindle", "fr_spindle", "rl_spindle", "rr_spindle"}) {
        EXPECT_NE(generated.FindBody(name), nullptr) << name;
    }
    for (const char* name : {"fl_steering", "fr_steering", "fl_fore_lower", "fr_fore_upper"}) {
        EXPECT_NE(generated.FindBar(name), nullptr) << name;
    }
    EXPECT_LT(ConstraintError(generated), 1e-9);

    PhysicsModel general;
    general.SetPatternSolversAllowed(false);
    ASSERT_EQ(general.Load(path.c_str()), 0) << ErrorText();
    for (PhysicsModel* model : {&generated, &general}) {
        model->ClearForces();
        model_fixtures::AddCarForces(*model);
        model->Solve();
    }
    ExpectMultipliersNear(MultipliersByName(generated), MultipliersByName(general),
                          1e-12 * LargestMultiplier(general));
}

} // namespace multibody_dynamics_test
