/*
 * Writes small model texts to files, loads them into a PhysicsModel and checks what comes out:
 * bodies with their defaults, constraints with their anchors and rows, or a single error message
 * and an empty model. Constraint sections name bodies that must already have been read, and an
 * empty line must close a section before the next header, so the order and spacing of the test
 * texts matter. Two small generators build inputs that sit exactly on a size limit or just past
 * it.
 */
#include <gtest/gtest.h>

#include <string>

#include "model_test_support.h"
#include "physics/multibody/physics_model.h"
#include "physics_support/model_fixtures.h"

namespace {

using ModelLoad = ModelFileTest;

// B sits one unit below A, which gives the anchor offsets in the tests simple values. The closing
// empty line lets a test append a section directly, because a header that follows keys without one
// is rejected.
const char* const kTwoBodies = "[BODY]\nname=A pos=(0,0,0)\n\n"
                               "[BODY]\nname=B pos=(0,-1,0)\n\n";

// The text should end with an empty line when it is a section, or the copies would run into each
// other. A count of zero gives an empty string.
std::string Repeat(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += text;
    }
    return out;
}

// The index goes into both the name and the x position: a count of 2 gives B0 at (0,0,0) and B1 at
// (1,0,0). Names must differ because the loader refuses duplicates.
std::string NumberedBodies(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += "[BODY]\nname=B" + std::to_string(i) + " pos=(" + std::to_string(i) + ",0,0)\n\n";
    }
    return out;
}

} // namespace

TEST_F(ModelLoad, BodyKeysTakeTheirDefaultsAndEveryNumberForm) {
    PhysicsModel model;
    // One text mixes the accepted forms: several keys on a line, a key given twice, a bracketed
    // single number, a triple with only two values, a stray line between sections and an indented
    // lower-case header.
    LoadText(model, "// bodies only\n"
                    "[BODY]\nname=Chassis mass=850\ninertia=(3,2)\npos=(1,2,3) ori=(0.1,0.2,0.3)\n"
                    "vel=(4,5,6)\nrot=(0,0.5,0)\nmass=(900)\n\n"
                    "junk outside any section=1\n\n"
                    "  [body]  // lower case opens a section as well\nname=wheel\n\n");
    EXPECT_EQ(model.BodyCount(), 2);
    EXPECT_EQ(model.RowCount(), 0);
    // Names are stored in upper case, and the lookup ignores the case of its argument.
    RigidBody* chassis = model.FindBody("chassis");
    ASSERT_NE(chassis, nullptr);
    EXPECT_EQ(chassis->name, "CHASSIS");
    EXPECT_EQ(chassis->mass, 900.0); // the last line wins
    // The file gives only (3,2), so the third moment keeps its default of 1.
    EXPECT_EQ(chassis->inertia, Vec3d(3.0, 2.0, 1.0));
    EXPECT_EQ(chassis->position, Vec3d(1.0, 2.0, 3.0));
    EXPECT_EQ(chassis->orientation, Matrix3d::FromEuler({0.1, 0.2, 0.3}));
    EXPECT_EQ(chassis->velocity, Vec3d(4.0, 5.0, 6.0));
    EXPECT_NEAR((chassis->angularVelocity - Vec3d(0.0, 0.5, 0.0)).Length(), 0.0, 1e-15);
    RigidBody* wheel = model.FindBody("WHEEL");
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(wheel->mass, 1.0);
    EXPECT_EQ(wheel->inertia, Vec3d(1.0, 1.0, 1.0));
    EXPECT_EQ(wheel->position, Vec3d());
    EXPECT_EQ(model.FindBody("nothing"), nullptr);
}

TEST_F(ModelLoad, ConstraintSectionsMakeTheirRecordsAndAnchors) {
    PhysicsModel model;
    LoadText(model, std::string(kTwoBodies) +
                        "[JOINT&HINGE]\nname=bearing posbody=b negbody=a\npos=B axis=(0,0,2)\n\n"
                        "[bar]\nname=Link posbody=A negbody=B\npos=(1,0,0) neg=(1,-1,0)\n\n"
                        "[BAR]\nposbody=A negbody=B\npos=(0,0,1)\n\n"
                        "[HINGE]\nposbody=A negbody=B\npos=(9,9,9) axis=(1,0,0)\n\n"
                        "[JOINT]\nposbody=A negbody=B\npos=(0,-0.5,0)\n");
    ASSERT_EQ(model.JointCount(), 2);
    ASSERT_EQ(model.HingeCount(), 2);
    ASSERT_EQ(model.BarCount(), 2);
    // A joint takes three rows, a hinge two and a bar one. The combined section makes one joint
    // and one hinge, so five sections give two of each kind and 6 + 4 + 2 = 12 rows.
    EXPECT_EQ(model.RowCount(), 2 * 3 + 2 * 2 + 2);
    const RigidBody* a = model.FindBody("A");
    const RigidBody* b = model.FindBody("B");

    // pos=B puts the joint at B's centre of mass; the joint and the hinge share the section's name.
    const Joint& bearing = model.GetJoint(0);
    EXPECT_EQ(bearing.name, "BEARING");
    EXPECT_EQ(bearing.posBody, b);
    EXPECT_EQ(bearing.negBody, a);
    EXPECT_EQ(bearing.point, Vec3d(0.0, -1.0, 0.0));
    // Offsets are measured from each body's own position. The joint lies on B at (0,-1,0), so B's
    // offset is zero while A, at the origin, sees (0,-1,0).
    EXPECT_EQ(bearing.posAnchor->localOffset, Vec3d());
    EXPECT_EQ(bearing.negAnchor->localOffset, Vec3d(0.0, -1.0, 0.0));
    EXPECT_EQ(model.GetHinge(0).name, "BEARING");
    // The file's axis (0,0,2) is brought to unit length.
    EXPECT_EQ(model.GetHinge(0).posAnchor->axis, Vec3d(0.0, 0.0, 1.0));
    EXPECT_EQ(model.GetJoint(1).name, "");

    Bar* link = model.FindBar("link");
    ASSERT_EQ(link, &model.GetBar(0));
    // The direction runs from the negative end to the positive one: (1,0,0) - (1,-1,0) = (0,1,0),
    // of length 1.
    EXPECT_EQ(link->posAnchor->length, 1.0);
    EXPECT_EQ(link->posAnchor->direction, Vec3d(0.0, 1.0, 0.0));
    // The second bar has no "neg": its negative end is the origin.
    EXPECT_EQ(model.GetBar(1).negPoint, Vec3d());
    // The origin seen from B is (0,0,0) - (0,-1,0) = (0,1,0).
    EXPECT_EQ(model.GetBar(1).negAnchor->localOffset, Vec3d(0.0, 1.0, 0.0));
    EXPECT_EQ(model.GetBar(1).negAnchor->length, 1.0);
    // The second bar is unnamed, yet an empty search name must not match it.
    EXPECT_EQ(model.FindBar(""), nullptr);

    // Every row belongs to exactly one constraint; flags are cleared once the anchors hold the rows.
    std::vector<int> owners(static_cast<size_t>(model.RowCount()), 0);
    // Counts the claims on each row. Both anchors of a joint carry the same first row, so only the
    // positive anchor is passed in; counting both would double the tally.
    const auto own = [&](int first, int count) {
        for (int r = first; r < first + count; ++r) {
            ++owners[static_cast<size_t>(r)];
        }
    };
    for (int i = 0; i < 2; ++i) {
        own(model.GetJoint(i).posAnchor->row, 3);
        EXPECT_EQ(model.GetJoint(i).negAnchor->row, model.GetJoint(i).posAnchor->row);
        own(model.GetHinge(i).posAnchor->row, 2);
        own(model.GetBar(i).posAnchor->row, 1);
        EXPECT_EQ(model.GetJoint(i).flags, 0);
    }
    // All ones means no gap and no overlap between the constraints' row ranges.
    EXPECT_EQ(owners, std::vector<int>(static_cast<size_t>(model.RowCount()), 1));
    // A is the negative body of the first joint and the positive body of the second, and both
    // count. B is the negative body of both bars.
    EXPECT_EQ(a->jointAnchorCount, 2);
    EXPECT_EQ(b->barAnchorCount, 2);
}

TEST_F(ModelLoad, GzipFilesLoadAndASecondLoadReplacesEverything) {
    PhysicsModel model;
    ASSERT_EQ(model.Load(dir_.WriteGzip("car.pm.gz", model_fixtures::IndependentCar()).c_str()), 0)
        << ErrorText();
    EXPECT_EQ(model.BodyCount(), 10);
    EXPECT_EQ(model.RowCount(), 40);
    // The same model object is reused, so anything left from the car's ten bodies and forty rows
    // would show in the checks below.
    LoadText(model, kTwoBodies);
    EXPECT_EQ(model.BodyCount(), 2);
    EXPECT_EQ(model.BarCount(), 0);
    EXPECT_EQ(model.RowCount(), 0);
    EXPECT_EQ(model.PatternSolver(), nullptr);
    EXPECT_EQ(model.FindBody("FL_WHEEL"), nullptr);
}

TEST_F(ModelLoad, BadFilesFailWithOneMessageAndLeaveTheModelEmpty) {
    struct Case {
        const char* what;
        // The message is compared with the whole error text, newline included, so a second message
        // would fail the case too.
        std::string text;
        std::string message;
    };
    const std::string twoBodies = kTwoBodies;
    // Messages count bodies and constraints from 0, so the unnamed third body is "Body 2", and
    // they quote names and values in upper case. The size cases sit just past their limits: 86
    // joints stay below 128 constraints but need 86 x 3 = 258 rows, so the row limit is the one
    // that trips.
    const Case cases[] = {
        {"unnamed body", twoBodies + "[BODY]\nmass=3\n\n", "Body 2 must be named\n"},
        {"same name twice", "[BODY]\nname=Chassis\n\n[BODY]\nname=chassis\n\n",
         "Two bodies named \"CHASSIS\"\n"},
        {"body defined later", "[BODY]\nname=A\n\n[JOINT]\nposbody=LATER negbody=A\n\n[BODY]\nname=LATER\n\n",
         "Invalid body name \"LATER\" in hinge or joint\n"},
        {"no negbody", twoBodies + "[BAR]\nposbody=A pos=(1,0,0)\n\n",
         "Invalid body name \"\" in hinge or joint\n"},
        {"copy body missing", twoBodies + "[JOINT]\npos=NOWHERE posbody=A negbody=B\n\n",
         "Invalid copy body name \"NOWHERE\" in hinge or joint\n"},
        {"short triple as a word", twoBodies + "[JOINT]\npos=(3,2) posbody=A negbody=B\n\n",
         "Invalid copy body name \"(3\" in hinge or joint\n"},
        {"header glued to a section", "[BODY]\nname=A\n[BODY]\nname=B\n\n",
         "Section [BODY] follows the keys of a [BODY] section without an empty line\n"},
        {"constraint header glued", twoBodies + "[BAR]\nposbody=A negbody=B pos=(1,0,0)\n[JOINT&HINGE]\n\n",
         "Section [JOINT&HINGE] follows the keys of a [BAR] section without an empty line\n"},
        {"zero-length bar", twoBodies + "[BAR]\nposbody=A negbody=B pos=(1,2,3) neg=(1,2,3)\n\n",
         "Bar 0 has zero length\n"},
        {"hinge without axis", twoBodies + "[HINGE]\nposbody=A negbody=B\n\n", "Hinge 0 has no axis\n"},
        {"joint and hinge with a zero axis",
         twoBodies + "[JOINT&HINGE]\nposbody=A negbody=B axis=(0,0,0)\n\n", "Hinge 0 has no axis\n"},
        {"zero mass", "[BODY]\nname=A mass=0\n\n", "Body \"A\" must have a positive mass\n"},
        {"negative mass", "[BODY]\nname=A mass=-5\n\n", "Body \"A\" must have a positive mass\n"},
        {"mass not a number", "[BODY]\nname=A mass=nan\n\n",
         "Body \"A\" has a value that is not a finite number (MASS=NAN)\n"},
        {"zero moment", "[BODY]\nname=A inertia=(1,0,1)\n\n",
         "Body \"A\" must have positive moments of inertia\n"},
        {"infinite position", "[BODY]\nname=A pos=(0,inf,0)\n\n",
         "Body \"A\" has a value that is not a finite number (POS=(0,INF,0))\n"},
        {"overflowing inertia", "[BODY]\nname=A inertia=(1,1e999,1)\n\n",
         "Body \"A\" has a value that is not a finite number (INERTIA=(1,1E999,1))\n"},
        {"bar end not a number", twoBodies + "[BAR]\nposbody=A negbody=B pos=(nan,0,0)\n\n",
         "Bar 0 has a value that is not a finite number (POS=(NAN,0,0))\n"},
        {"constraint on one body", twoBodies + "[JOINT]\nposbody=A negbody=a\n\n",
         "Constraint joins body \"A\" to itself\n"},
        {"33 bodies", NumberedBodies(33), "Too many bodies (33, at most 32)\n"},
        {"129 constraints", twoBodies + Repeat("[BAR]\nposbody=A negbody=B pos=(1,0,0)\n\n", 129),
         "Too many constraints (129, at most 128)\n"},
        {"258 rows", twoBodies + Repeat("[JOINT]\nposbody=A negbody=B\n\n", 86),
         "Too many constraint rows for the general solver (258 rows, at most 256, and at most 255 coupled "
         "rows "
         "each)\n"},
    };
    for (const Case& c : cases) {
        PhysicsModel model;
        // A good model goes in first. Without it the model would be empty anyway, and the checks
        // after the failed load would prove nothing.
        LoadText(model, model_fixtures::IndependentCar(), "good.pm");
        EXPECT_EQ(model.Load(Write("bad.pm", c.text).c_str()), -1) << c.what;
        EXPECT_EQ(ErrorText(), c.message) << c.what;
        EXPECT_EQ(model.BodyCount(), 0) << c.what;
        EXPECT_EQ(model.RowCount(), 0) << c.what;
        // A failed model is safe to step: it holds nothing.
        model.Solve();
        model.Predict(0.01);
        EXPECT_EQ(model.Correct(0.01), 1.0);
    }
}

TEST_F(ModelLoad, TheErrorFileHoldsTheLatestLoadOnly) {
    PhysicsModel model;
    const std::string missing = dir_.File("missing.pm");
    EXPECT_EQ(model.Load(missing.c_str()), -1);
    EXPECT_EQ(ErrorText(), "Could not open " + missing + "\n");
    EXPECT_EQ(model.Load(missing.c_str()), -1);
    // Still one line after two failures: each load starts the error file afresh instead of
    // appending to it.
    EXPECT_EQ(ErrorText(), "Could not open " + missing + "\n");
    LoadText(model, kTwoBodies);
    // A successful load also removes the file left by the failure before it.
    EXPECT_FALSE(ErrorFileExists());
}

TEST_F(ModelLoad, LimitsAreInclusive) {
    PhysicsModel model;
    // Each bar runs from (5,0,0) to the default negative end at the origin, so none has zero
    // length. At one row each, 128 bars reach the constraint limit while staying well below the
    // row limit.
    LoadText(model, NumberedBodies(32) + Repeat("[BAR]\nposbody=B0 negbody=B1 pos=(5,0,0)\n\n", 128));
    EXPECT_EQ(model.BodyCount(), 32);
    EXPECT_EQ(model.RowCount(), 128);
}
