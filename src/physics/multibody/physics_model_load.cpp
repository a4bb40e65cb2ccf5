// The multibody model file: text read line by line (plain or gzip), in sections "[BODY]", "[JOINT]",
// "[HINGE]", "[BAR]" and "[JOINT&HINGE]", each a header line followed by KEY=VALUE lines up to the first
// empty line. Errors end the load with one message in the error file.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/file_line.h"
#include "core/text_file.h"
#include "physics/multibody/physics_model.h"

namespace {

// kJointAndHinge is a section kind of its own, but LoadFile turns it into two records, one Joint
// and one Hinge. kNone marks a line that opens no section.
enum class Section { kNone, kBody, kJoint, kHinge, kBar, kJointAndHinge };

// The section a normalised line opens. Both passes over the file use this one test, so they agree on which
// lines are headers.
Section SectionOf(const char* line) {
    // The match may sit anywhere in the line, so text around the header does no harm. None of the
    // five bracketed words contains another ("[JOINT]" is not part of "[JOINT&HINGE]"), so the
    // order of the tests matters only for a line that holds two headers, where the first test to
    // match wins.
    if (std::strstr(line, "[BODY]") != nullptr) {
        return Section::kBody;
    }
    if (std::strstr(line, "[JOINT&HINGE]") != nullptr) {
        return Section::kJointAndHinge;
    }
    if (std::strstr(line, "[JOINT]") != nullptr) {
        return Section::kJoint;
    }
    if (std::strstr(line, "[HINGE]") != nullptr) {
        return Section::kHinge;
    }
    if (std::strstr(line, "[BAR]") != nullptr) {
        return Section::kBar;
    }
    return Section::kNone;
}

// Gives the header text back for the error about glued sections. LoadFile calls it only with real
// sections, so the empty string for kNone just closes the switch.
const char* SectionName(Section section) {
    switch (section) {
    case Section::kBody:
        return "[BODY]";
    case Section::kJoint:
        return "[JOINT]";
    case Section::kHinge:
        return "[HINGE]";
    case Section::kBar:
        return "[BAR]";
    case Section::kJointAndHinge:
        return "[JOINT&HINGE]";
    case Section::kNone:
        break;
    }
    return "";
}

// A word value fits the line it came from.
constexpr int kLoadWordSize = FileLine::kSize;

// The keys of one section; every section starts from these defaults.
struct SectionKeys {
    bool hasName = false;
    char name[kLoadWordSize] = {};
    double mass = 1.0;
    Vec3d inertia{1.0, 1.0, 1.0};
    Vec3d pos;
    bool posIsWord = false;
    char posWord[kLoadWordSize] = {};
    Vec3d ori;
    Vec3d vel;
    Vec3d rot;
    bool hasPosBody = false;
    char posBody[kLoadWordSize] = {};
    bool hasNegBody = false;
    char negBody[kLoadWordSize] = {};
    Vec3d neg;
    Vec3d axis;
    // A figure of the section was no finite number (the line reader refused it).
    bool refused = false;
};

// A triple "(x,y,z)". A shorter tuple stores the numbers it has into the first components and is false.
bool ReadTriple(FileLine& line, const char* key, Vec3d& value) {
    return line.GetDoubles(key, &value.x, &value.y, &value.z);
}

// Called for each key line of a section, and tries every known key against it. Keys that the
// section has no use for are still stored and then ignored, for example MASS in a joint. When a
// key is repeated, the later line overwrites the earlier one.
void ReadKeys(FileLine& line, SectionKeys& keys) {
    if (line.GetWords("NAME", keys.name, kLoadWordSize, nullptr, 0) != 0) {
        keys.hasName = true;
    }
    line.GetDoubles("MASS", &keys.mass);
    ReadTriple(line, "INERTIA", keys.inertia);
    // POS is either a triple or the name of a body whose position is to be copied. Clearing
    // posIsWord on a full triple lets a later "POS=(1,2,3)" override an earlier name, and the else
    // branch does the reverse.
    if (ReadTriple(line, "POS", keys.pos)) {
        keys.posIsWord = false;
    } else if (line.GetWords("POS", keys.posWord, kLoadWordSize, nullptr, 0) != 0) {
        keys.posIsWord = true;
    }
    ReadTriple(line, "ORI", keys.ori);
    ReadTriple(line, "VEL", keys.vel);
    ReadTriple(line, "ROT", keys.rot);
    if (line.GetWords("POSBODY", keys.posBody, kLoadWordSize, nullptr, 0) != 0) {
        keys.hasPosBody = true;
    }
    if (line.GetWords("NEGBODY", keys.negBody, kLoadWordSize, nullptr, 0) != 0) {
        keys.hasNegBody = true;
    }
    ReadTriple(line, "NEG", keys.neg);
    ReadTriple(line, "AXIS", keys.axis);
}

// False as soon as one component is NaN or infinite.
bool LoadFinite(const Vec3d& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The finite test is needed besides the comparison, because infinity is greater than zero and
// would give an inverse mass or inverse moment of 0.
bool Positive(double value) {
    return std::isfinite(value) && value > 0.0;
}

// The attribute makes the compiler check the arguments from the second on against the format in
// the first.
void LogErrorf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats one message and hands it to PhysicsModel::LogError. A text longer than 4095 characters
// is cut off there, still with its terminating zero.
void LogErrorf(const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    PhysicsModel::LogError(text);
}

// Reads one raw line; false at the end of the file.
bool LoadNextLine(TextFile& file, FileLine& line, FileLineKind& kind) {
    // At the end of the file kind keeps its old value, so callers must test the result before they
    // look at kind.
    if (file.GetLine(line.line, FileLine::kSize) == nullptr) {
        return false;
    }
    kind = line.ProcessStr();
    return true;
}

} // namespace

// Appends to the error file, opening and closing it for each message. If the file cannot be opened
// the message is dropped and the caller carries on.
void PhysicsModel::LogError(const char* text) {
    TextFile file;
    if (!file.OpenAppend(kErrorFile, 0, 1, false)) {
        return;
    }
    // The text goes through "%s" because it can hold names from the model file, and a percent sign
    // in one would otherwise be taken as a format.
    file.Printf("%s", text);
    file.Close();
}

// Returns 0 on success and -1 on failure. The old model is cleared before the file is opened, so a
// failed load leaves an empty model, not the previous one. The old error file is removed first
// too, so that what it holds afterwards belongs to this load.
int PhysicsModel::Load(const char* path) {
    Clear();
    RemoveFile(kErrorFile);
    TextFile file;
    if (path == nullptr || !file.OpenRead(path, 1)) {
        LogErrorf("Could not open %s\n", path != nullptr ? path : "");
        return -1;
    }
    const int result = LoadFile(file, path);
    file.Close();
    if (result != 0) {
        // A half-built model (bodies without anchors, a system without a solver) must not be stepped.
        Clear();
    }
    return result;
}

// Reads the file twice: once to count the records and size the arrays, once to fill them. Then it
// gives each body its anchors and builds the constraint system. Each error returns -1 at once with
// the model half filled, and Load does the clearing.
int PhysicsModel::LoadFile(TextFile& file, const char* path) {
    FileLine line;
    FileLineKind kind = kLineNormal;

    // Counting pass: one record per header line.
    int bodies = 0;
    int joints = 0;
    int hinges = 0;
    int bars = 0;
    while (LoadNextLine(file, line, kind)) {
        if (kind != kLineNormal) {
            continue;
        }
        switch (SectionOf(line.line)) {
        case Section::kBody:
            ++bodies;
            break;
        case Section::kJoint:
            ++joints;
            break;
        case Section::kHinge:
            ++hinges;
            break;
        case Section::kBar:
            ++bars;
            break;
        // One section, two records. A file with one [JOINT] and one [JOINT&HINGE] counts 2 joints
        // and 1 hinge, which is 3 towards kMaxConstraints.
        case Section::kJointAndHinge:
            ++joints;
            ++hinges;
            break;
        case Section::kNone:
            break;
        }
    }
    if (bodies > kMaxBodies) {
        LogErrorf("Too many bodies (%d, at most %d)\n", bodies, kMaxBodies);
        return -1;
    }
    if (joints + hinges + bars > kMaxConstraints) {
        LogErrorf("Too many constraints (%d, at most %d)\n", joints + hinges + bars, kMaxConstraints);
        return -1;
    }

    // The arrays get their final size here and do not grow later. Constraints keep raw pointers to
    // bodies, and hinge anchors point back at their hinge, so moving the records would leave those
    // pointers dangling. The extra record means that a count of zero still gives an array with an
    // element.
    bodies_ = std::make_unique<RigidBody[]>(static_cast<size_t>(bodies) + 1);
    joints_ = std::make_unique<Joint[]>(static_cast<size_t>(joints) + 1);
    hinges_ = std::make_unique<Hinge[]>(static_cast<size_t>(hinges) + 1);
    bars_ = std::make_unique<Bar[]>(static_cast<size_t>(bars) + 1);

    // Reading pass. The counts grow as the records are filled, so the model never holds a record that is
    // not complete.
    if (!file.Rewind()) {
        LogErrorf("Could not open %s\n", path);
        return -1;
    }
    while (LoadNextLine(file, line, kind)) {
        if (kind != kLineNormal) {
            continue;
        }
        const Section section = SectionOf(line.line);
        // Lines outside a section are skipped without an error.
        if (section == Section::kNone) {
            continue;
        }
        // Fresh keys for each section, so nothing carries over from the one before.
        SectionKeys keys;
        // The reader's flag is reset once per section, not per line, so a bad figure in any key
        // line is still known when the section ends.
        line.refused = false;
        // A section ends at the first empty line or at the end of the file. Other lines that are
        // not normal ones are skipped and do not end it.
        while (LoadNextLine(file, line, kind) && kind != kLineEmpty) {
            if (kind != kLineNormal) {
                continue;
            }
            const Section glued = SectionOf(line.line);
            if (glued != Section::kNone) {
                // Without an empty line the header would be read as a key line of this section and its own
                // keys would be lost.
                LogErrorf("Section %s follows the keys of a %s section without an empty line\n",
                          SectionName(glued), SectionName(section));
                return -1;
            }
            ReadKeys(line, keys);
        }
        keys.refused = line.refused;

        if (section == Section::kBody) {
            // Bodies are found by name only, so a nameless one could not be joined to anything.
            // The message gives its index, counted from 0.
            if (!keys.hasName) {
                LogErrorf("Body %d must be named\n", bodyCount_);
                return -1;
            }
            if (FindBody(keys.name) != nullptr) {
                LogErrorf("Two bodies named \"%s\"\n", keys.name);
                return -1;
            }
            if (keys.refused) {
                LogErrorf("Body \"%s\" has a value that is not a finite number (%s)\n", keys.name,
                          line.refusedPair);
                return -1;
            }
            // A section without a MASS line passes, as the default is 1.0. The same holds for
            // INERTIA below. Init divides by these figures, so zero must not get through.
            if (!Positive(keys.mass)) {
                LogErrorf("Body \"%s\" must have a positive mass\n", keys.name);
                return -1;
            }
            if (!Positive(keys.inertia.x) || !Positive(keys.inertia.y) || !Positive(keys.inertia.z)) {
                LogErrorf("Body \"%s\" must have positive moments of inertia\n", keys.name);
                return -1;
            }
            if (!LoadFinite(keys.pos) || !LoadFinite(keys.ori) || !LoadFinite(keys.vel) ||
                !LoadFinite(keys.rot)) {
                LogErrorf("Body \"%s\" has a value that is not a finite number\n", keys.name);
                return -1;
            }
            // The array was sized by the counting pass. If the file has grown since then, the load
            // stops here before it writes a record that was not counted.
            if (bodyCount_ >= bodies) {
                LogErrorf("%s changed while it was read\n", path);
                return -1;
            }
            RigidBody& body = bodies_[static_cast<size_t>(bodyCount_)];
            // The order matters. Init supplies the inverse moments that SetOrientation needs, and
            // SetOrientation recomputes the angular velocity from the momentum. SetAngularVelocity
            // therefore comes last: it keeps the ROT value as given and derives the momentum from
            // the final orientation.
            body.Init(keys.name, keys.mass, keys.inertia);
            body.position = keys.pos;
            body.SetOrientation(keys.ori);
            body.velocity = keys.vel;
            body.SetAngularVelocity(keys.rot);
            ++bodyCount_;
            continue;
        }

        const bool makesJoint = section == Section::kJoint || section == Section::kJointAndHinge;
        const bool makesHinge = section == Section::kHinge || section == Section::kJointAndHinge;
        if (keys.refused) {
            // A joint and hinge section is reported as a joint, under the joint's index.
            const int index = section == Section::kBar ? barCount_ : (makesJoint ? jointCount_ : hingeCount_);
            const char* kindName = section == Section::kBar ? "Bar" : (makesJoint ? "Joint" : "Hinge");
            LogErrorf("%s %d has a value that is not a finite number (%s)\n", kindName, index,
                      line.refusedPair);
            return -1;
        }
        // The copy is taken at once from the body's position as loaded. A body gets its name only
        // when its section is read, so it must stand in the file before the constraints that name
        // it, here and for POSBODY and NEGBODY.
        if (keys.posIsWord) {
            const RigidBody* copy = FindBody(keys.posWord);
            if (copy == nullptr) {
                LogErrorf("Invalid copy body name \"%s\" in hinge or joint\n", keys.posWord);
                return -1;
            }
            keys.pos = copy->position;
        }
        // A missing key and an unknown name both end in the same error.
        RigidBody* posBody = keys.hasPosBody ? FindBody(keys.posBody) : nullptr;
        if (posBody == nullptr) {
            LogErrorf("Invalid body name \"%s\" in hinge or joint\n", keys.posBody);
            return -1;
        }
        RigidBody* negBody = keys.hasNegBody ? FindBody(keys.negBody) : nullptr;
        if (negBody == nullptr) {
            LogErrorf("Invalid body name \"%s\" in hinge or joint\n", keys.negBody);
            return -1;
        }
        if (posBody == negBody) {
            // Both ends on one body would give the constraint rows of zero and a singular system.
            LogErrorf("Constraint joins body \"%s\" to itself\n", posBody->name.c_str());
            return -1;
        }
        // Only joints and bars use POS, so a plain hinge is not checked for it.
        if (makesJoint && !LoadFinite(keys.pos)) {
            LogErrorf("Joint %d has a value that is not a finite number\n", jointCount_);
            return -1;
        }
        // The axis need not have unit length. One so short that its square underflows, such as
        // 1e-200, counts as zero and is refused, as no direction could be got from it.
        if (makesHinge && !(LoadFinite(keys.axis) && keys.axis.LengthSquared() > 0.0)) {
            LogErrorf("Hinge %d has no axis\n", hingeCount_);
            return -1;
        }
        if (section == Section::kBar) {
            if (!LoadFinite(keys.pos) || !LoadFinite(keys.neg)) {
                LogErrorf("Bar %d has a value that is not a finite number\n", barCount_);
                return -1;
            }
            // POS and NEG are the bar's two ends. If they coincide, the bar has no direction for
            // its constraint row to act along.
            if (!((keys.pos - keys.neg).LengthSquared() > 0.0)) {
                LogErrorf("Bar %d has zero length\n", barCount_);
                return -1;
            }
        }
        // Both counts are tested before either record is written, so a joint and hinge section
        // adds both of its records or none.
        if ((makesJoint && jointCount_ >= joints) || (makesHinge && hingeCount_ >= hinges) ||
            (section == Section::kBar && barCount_ >= bars)) {
            LogErrorf("%s changed while it was read\n", path);
            return -1;
        }
        if (makesJoint) {
            Joint& joint = joints_[static_cast<size_t>(jointCount_++)];
            joint.name = keys.hasName ? keys.name : "";
            joint.posBody = posBody;
            joint.negBody = negBody;
            joint.point = keys.pos;
            // Counts one more joint end on each body. AllocateAnchors sizes the anchor arrays from
            // these counts, so they must match the Add calls below one for one. Hinges and bars do
            // the same with their own counts.
            ++posBody->jointAnchorCount;
            ++negBody->jointAnchorCount;
        }
        if (makesHinge) {
            Hinge& hinge = hinges_[static_cast<size_t>(hingeCount_++)];
            hinge.name = keys.hasName ? keys.name : "";
            hinge.posBody = posBody;
            hinge.negBody = negBody;
            hinge.axis = keys.axis;
            ++posBody->hingeAnchorCount;
            ++negBody->hingeAnchorCount;
        }
        if (section == Section::kBar) {
            Bar& bar = bars_[static_cast<size_t>(barCount_++)];
            bar.name = keys.hasName ? keys.name : "";
            bar.posBody = posBody;
            bar.negBody = negBody;
            bar.posPoint = keys.pos;
            bar.negPoint = keys.neg;
            ++posBody->barAnchorCount;
            ++negBody->barAnchorCount;
        }
    }
    // Catches a file that became shorter between the passes; growth was caught above.
    if (bodyCount_ != bodies || jointCount_ != joints || hingeCount_ != hinges || barCount_ != bars) {
        LogErrorf("%s changed while it was read\n", path);
        return -1;
    }

    // Only now are the ends of every body fully counted. AllocateAnchors sets the counts back to
    // zero and the Add calls below raise them again.
    for (int32_t i = 0; i < bodyCount_; ++i) {
        bodies_[static_cast<size_t>(i)].AllocateAnchors();
    }
    rowCount_ = OrderConstraints();
    for (int32_t i = 0; i < jointCount_; ++i) {
        Joint& joint = joints_[static_cast<size_t>(i)];
        // Until here flags carries the constraint's first row, which both anchors receive. It is
        // cleared only after the second call, since clearing it sooner would send that end to row
        // 0. The last argument is 1 for the positive end and 0 for the negative one. Hinges and
        // bars follow the same pattern.
        joint.posAnchor = joint.posBody->AddJointAnchor(joint.point, joint.flags, 1);
        joint.negAnchor = joint.negBody->AddJointAnchor(joint.point, joint.flags, 0);
        joint.flags = 0;
        joint.Update();
    }
    for (int32_t i = 0; i < hingeCount_; ++i) {
        Hinge& hinge = hinges_[static_cast<size_t>(i)];
        hinge.posAnchor = hinge.posBody->AddHingeAnchor(hinge.axis, hinge.flags, 1, &hinge);
        hinge.negAnchor = hinge.negBody->AddHingeAnchor(hinge.axis, hinge.flags, 0, &hinge);
        hinge.flags = 0;
        hinge.Update();
    }
    for (int32_t i = 0; i < barCount_; ++i) {
        Bar& bar = bars_[static_cast<size_t>(i)];
        // The rest length is the distance between the two points as loaded, and both ends store
        // it. Ends at (0,0,0) and (3,4,0) give 5.
        const double length = (bar.posPoint - bar.negPoint).Length();
        bar.posAnchor = bar.posBody->AddBarAnchor(bar.posPoint, bar.flags, 1, length);
        bar.negAnchor = bar.negBody->AddBarAnchor(bar.negPoint, bar.flags, 0, length);
        bar.flags = 0;
        bar.Update();
    }
    if (BuildSystem() != 0) {
        LogErrorf("Too many constraint rows for the general solver (%d rows, at most %d, and at most %d "
                  "coupled rows each)\n",
                  rowCount_, GeneralSolver::kMaxRows, GeneralSolver::kMaxListLength);
        return -1;
    }
    return 0;
}
