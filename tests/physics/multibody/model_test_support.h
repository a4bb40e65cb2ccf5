#pragma once

// What the multibody model tests share: a scratch folder that is also the current folder (the loader writes
// its error file there), and the car's midpoint step.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "physics/multibody/physics_model.h"
#include "temp_dir.h"

class ModelFileTest : public ::testing::Test {
protected:
    ModelFileTest() : current_(dir_.Path()) {}

    // Writes a model file into the scratch folder and returns its path.
    std::string Write(const std::string& name, const std::string& text) { return dir_.Write(name, text); }
    // Loads text into model; the test fails when the load does.
    void LoadText(PhysicsModel& model, const std::string& text, const std::string& name = "model.pm") {
        ASSERT_EQ(model.Load(Write(name, text).c_str()), 0) << ErrorText();
    }
    std::string ErrorText() const { return ReadAll(dir_.File(PhysicsModel::kErrorFile)); }
    bool ErrorFileExists() const { return std::filesystem::exists(dir_.File(PhysicsModel::kErrorFile)); }

    TempDir dir_;

private:
    ScopedCurrentDir current_;
};

// One step of h seconds as the car takes it: forces, solve and apply, predict half the step; forces again at
// the predicted state, solve and apply, correct the whole step. addForces puts the external forces on the
// bodies after they were cleared. Returns the step ratio.
template <typename AddForces> double MidpointStep(PhysicsModel& model, double h, AddForces&& addForces) {
    model.ClearForces();
    addForces();
    model.Solve();
    model.ApplyConstraintForces();
    model.Predict(0.5 * h);
    model.ClearForces();
    addForces();
    model.Solve();
    model.ApplyConstraintForces();
    return model.Correct(h);
}

// Gravity on every body (m/s², along -y).
inline void AddGravity(PhysicsModel& model, double g = 9.81) {
    for (int i = 0; i < model.BodyCount(); ++i) {
        RigidBody& body = model.Body(i);
        body.force += Vec3d(0.0, -g * body.mass, 0.0);
    }
}
