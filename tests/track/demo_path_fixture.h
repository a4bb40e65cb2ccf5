#pragma once

// The demo circuit's AI path as the track generator writes it, the height tree of its ground, and the demo
// car's light model, for the tests of the path and its speed profile.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/text_file.h"
#include "lib/demo_car_geometry.h"
#include "lib/track_aiw.h"
#include "lib/track_builder.h"
#include "physics/car/vehicle_params.h"
#include "physics/car/vehicle_setup.h"
#include "physics/ground/ground_material.h"
#include "physics/ground/hat_mesh.h"
#include "physics/ground/hat_tree.h"
#include "physics/light/light_model.h"
#include "physics/tire/tire_manager.h"
#include "temp_dir.h"
#include "track/ai_db.h"

namespace demo_path {

inline const tools::TrackScene& DemoTrack() {
    static const tools::TrackScene scene = tools::BuildTrack(tools::TrackOptions{});
    return scene;
}

// Reads the demo circuit's AI file, as generated, into db.
inline void LoadDemoPath(AIDatabase& db) {
    TempDir dir;
    const std::string path = dir.Write("Demo.aiw", tools::BuildTrackAIW(DemoTrack()));
    TextFile file;
    ASSERT_TRUE(file.OpenRead(path.c_str(), 1));
    db.fileName = path;
    db.ReadFile(file);
}

// The height tree of the demo circuit's ground (road, kerbs and run-off) with its surfaces; built once.
inline const HatTree& DemoGround() {
    struct Ground {
        GroundMaterial materials[tools::kTrackSurfaceCount];
        const GroundMaterial* pointers[tools::kTrackSurfaceCount] = {};
        HatTree tree;
    };
    static const std::unique_ptr<Ground> ground = [] {
        auto g = std::make_unique<Ground>();
        const tools::TrackSurface* surfaces = tools::TrackSurfaces();
        for (int i = 0; i < tools::kTrackSurfaceCount; ++i) {
            g->materials[i].dryGrip = surfaces[i].dry;
            g->materials[i].wetGripReduction = surfaces[i].dry - surfaces[i].wet;
            g->pointers[i] = &g->materials[i];
        }
        HatMesh collected;
        for (const tools::GroundFace& f : DemoTrack().groundFaces) {
            collected.AddGroundTriangle({f.p[0][0], f.p[0][1], f.p[0][2]}, {f.p[1][0], f.p[1][1], f.p[1][2]},
                                        {f.p[2][0], f.p[2][1], f.p[2][2]}, static_cast<int16_t>(f.surface));
        }
        HatMesh final;
        BuildFinalGroundMesh(collected, final);
        g->tree.Build(final, GroundMaterials(g->pointers, tools::kTrackSurfaceCount));
        return g;
    }();
    return ground->tree;
}

// The demo car's light model from the demo content (its files, its tyres, its wheels where its graphics
// have them), with the grip tables the speed planning uses.
inline void BuildDemoCar(LightModel& car) {
    const std::string folder = std::string(VARONDA_DEMO_DIR) + "/SeasonData/Vehicles/Demo/";
    TireManager tires;
    ASSERT_EQ(tires.LoadAll(folder.c_str()), 1);
    VehicleParams params;
    VehicleSetup setup;
    VehicleFileContext context;
    context.tires = &tires;
    ASSERT_EQ(params.ReadFile((folder + "Demo.hdv").c_str(), setup, 0, context), 0);
    const TireBrand* brand = tires.FindBrand(params.tireBrand, true);
    ASSERT_NE(brand, nullptr);
    LightSetupInputs inputs;
    for (int w = 0; w < 4; ++w) {
        for (int i = 0; i < 3; ++i) {
            inputs.wheelCentres[w][i] = static_cast<float>(tools::demo_car::kWheelCentre[w][i]);
        }
    }
    inputs.compound = setup.General(GeneralSetting::TireCompound).index;
    for (int w = 0; w < 4; ++w) {
        inputs.axles[w] = tires.ChooseAxle(brand, inputs.compound, w).axle;
    }
    LightSetupResult result;
    car.SetUpLightModel(params, setup, inputs, result);
    car.BuildGripTables(true, LightGripUsage());
}

} // namespace demo_path
