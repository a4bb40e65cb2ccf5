/*
 * Loads a head body's mass, moments, view limits and springs from a text file, drives that body
 * with the springs, and turns its motion against the chassis into a view offset. Load runs first
 * and fills the record through ReadFile, which opens each spring with StartSpring and then fills
 * it from the lines that follow. ApplyForces reads both bodies and adds force to the head.
 * GetViewOffset compares the resulting pose with the chassis and changes nothing. Both cope with a
 * record that has no body.
 */
#include "physics/hd/driver_head.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/check.h"
#include "core/file_line.h"
#include "core/text_file.h"
#include "physics/multibody/rigid_body.h"

namespace {

// Pi / 180: the file gives the rotation limits in degrees, and the record keeps radians.
constexpr double kDegToRad = 0.017453292519943295;
// The spring array starts with room for this many records and doubles when full, so that a file of many
// springs loads in time linear in its lines.
constexpr int32_t kFirstSpringCapacity = 3;
constexpr int kWordSize = 32;

// Writes out only when the line carries the key with three numbers. ReadFile can therefore try
// each key on each line, and a line about something else leaves the earlier value alone.
bool ReadVec(FileLine& line, const char* key, Vec3d& out) {
    Vec3d v;
    if (!line.GetDoubles(key, &v.x, &v.y, &v.z)) {
        return false;
    }
    out = v;
    return true;
}

// Works on each axis by itself. With lo 2 and hi 1, an x of 0 is raised to 2 and then cut to 1.
Vec3d Clamp(const Vec3d& v, const Vec3d& lo, const Vec3d& hi) {
    // std::clamp requires lo <= hi; a file may give them crossed, where the upper limit wins.
    const auto one = [](double x, double a, double b) { return std::min(std::max(x, a), b); };
    return {one(v.x, lo.x, hi.x), one(v.y, lo.y, hi.y), one(v.z, lo.z, hi.z)};
}

} // namespace

void DriverHead::Clear() {
    body = nullptr;
    restPosition = Vec3d();
    minPosition = Vec3d();
    maxPosition = Vec3d();
    restRotation = Vec3d();
    minRotation = Vec3d();
    maxRotation = Vec3d();
    springs_.reset();
    springCapacity_ = 0;
    springCount_ = 0;
}

// The reference points into the spring array, so it must not be kept across a Load or Clear.
const HeadSpring& DriverHead::Spring(int i) const {
    VARONDA_ASSERT(i >= 0 && i < springCount_, "head spring index out of range");
    return springs_[static_cast<size_t>(i)];
}

void DriverHead::Load(RigidBody* head, const char* file, const Vec3d& rest, const Vec3d& rotation) {
    Clear();
    // The rest pose has to be in place before ReadFile, which uses it to convert the springs' body
    // points.
    restPosition = rest;
    restRotation = rotation;
    body = head;
    // ReadFile writes mass and moments through body, so without one the file is not opened.
    if (body == nullptr) {
        return;
    }
    ReadFile(file);
}

// The returned pointer lasts until the next call, which may move the array: capacity goes 3, 6,
// 12, and each growth copies the records and frees the old block.
HeadSpring* DriverHead::StartSpring(int32_t kind) {
    if (springCount_ == springCapacity_) {
        const int32_t capacity = springCapacity_ == 0 ? kFirstSpringCapacity : springCapacity_ * 2;
        auto grown = std::make_unique<HeadSpring[]>(static_cast<size_t>(capacity));
        std::copy(springs_.get(), springs_.get() + springCount_, grown.get());
        springs_ = std::move(grown);
        springCapacity_ = capacity;
    }
    HeadSpring& spring = springs_[static_cast<size_t>(springCount_++)];
    spring = HeadSpring();
    spring.kind = kind;
    return &spring;
}

void DriverHead::ReadFile(const char* file) {
    TextFile text;
    if (file == nullptr || file[0] == '\0' || !text.OpenRead(file, 1)) {
        return;
    }
    // Spring body points are given relative to the head's rest pose; this matrix turns them into
    // chassis axes.
    const Matrix3d restTurn = Matrix3d::FromEuler(restRotation);
    HeadSpring* spring = nullptr;
    FileLine line;
    while (text.GetLine(line.line, FileLine::kSize) != nullptr) {
        if (line.ProcessStr() != kLineNormal) {
            continue;
        }
        double mass = 0.0;
        // The head's own mass and moments replace the model file's; values that are not positive would
        // give the solver infinite inverses and are left out.
        if (line.GetDoubles("HEADMASS", &mass) && std::isfinite(mass) && mass > 0.0) {
            body->mass = mass;
            body->inverseMass = 1.0 / mass;
        }
        Vec3d inertia;
        // A NaN fails the comparisons, and a sum of positive values is infinite as soon as one of
        // them is, so one isfinite call covers the three.
        if (ReadVec(line, "HEADINERTIA", inertia) && inertia.x > 0.0 && inertia.y > 0.0 && inertia.z > 0.0 &&
            std::isfinite(inertia.x + inertia.y + inertia.z)) {
            body->SetInertia(inertia);
            body->UpdateInverseInertia();
        }
        // A limit the file does not give stays at the zero set by Clear. With both limits of an
        // axis at zero, the view does not move on it.
        ReadVec(line, "MINPOS", minPosition);
        ReadVec(line, "MAXPOS", maxPosition);
        Vec3d degrees;
        if (ReadVec(line, "MINORI", degrees)) {
            minRotation = degrees * kDegToRad;
        }
        if (ReadVec(line, "MAXORI", degrees)) {
            maxRotation = degrees * kDegToRad;
        }
        char word[kWordSize] = {};
        if (line.GetWords("SPRING", word, kWordSize, nullptr, 0) != 0) {
            if (std::strcmp(word, "SLIDING") == 0) {
                spring = StartSpring(HeadSpring::kSliding);
            } else if (std::strcmp(word, "NORMAL") == 0) {
                spring = StartSpring(HeadSpring::kNormal);
            } else if (std::strcmp(word, "FREEDAMPING") == 0) {
                spring = StartSpring(HeadSpring::kFreeDamping);
            }
        }
        // Spring keys before the first spring have nothing to apply to.
        if (spring == nullptr) {
            continue;
        }
        ReadVec(line, "SPRINGDIR", spring->direction);
        ReadVec(line, "SPRINGHEAD", spring->headPoint);
        Vec3d point;
        if (ReadVec(line, "SPRINGBODY", point)) {
            // With a rest position of (0, 0.5, 0) and no rest rotation, a point (0, 0.1, 0) is
            // stored as (0, 0.6, 0).
            spring->bodyPoint = restPosition + restTurn * point;
        }
        line.GetDoubles("SPRINGCOLLLEN", &spring->collisionLength);
        line.GetDoubles("SPRINGPARAMS", &spring->rate, &spring->damping);
    }
}

void DriverHead::ApplyForces(const RigidBody& chassis) {
    if (body == nullptr) {
        return;
    }
    RigidBody& head = *body;
    for (int32_t i = 0; i < springCount_; ++i) {
        const HeadSpring& spring = springs_[static_cast<size_t>(i)];
        const Vec3d headOffset = head.orientation * spring.headPoint;
        const Vec3d h = head.position + headOffset;
        // The velocity of the attachment point, not of the body's centre: the spin adds angular
        // velocity x offset. The chassis end is treated the same way.
        const Vec3d vh = head.velocity + head.angularVelocity.Cross(headOffset);
        const Vec3d bodyOffset = chassis.orientation * spring.bodyPoint;
        const Vec3d b = chassis.position + bodyOffset;
        const Vec3d vb = chassis.velocity + chassis.angularVelocity.Cross(bodyOffset);
        const Vec3d d = b - h;
        const Vec3d dv = vb - vh;

        Vec3d direction;
        if (spring.kind == HeadSpring::kSliding) {
            direction = chassis.orientation * spring.direction;
        } else {
            const double length = d.Length();
            // Coincident points have no line between them. The zero vector is kept instead of
            // dividing by zero, and the spring term then vanishes.
            direction = length > 0.0 ? d * (1.0 / length) : d;
        }
        const double e = direction.Dot(d);
        const double l = spring.collisionLength;
        // This gap is a threshold, not an offset. With a length of 0.02, a stretch of 0.015 gives
        // no force or damping, while 0.03 is charged in full as 0.03 x rate.
        if (l > 0.0 && std::fabs(e) < l) {
            continue;
        }
        Vec3d f;
        if (spring.kind == HeadSpring::kFreeDamping) {
            f = dv * spring.damping + direction * (e * spring.rate);
        } else {
            // Positive p pulls the head towards the car's point. At rate 1000, damping 20, e 0.03
            // and a closing speed of 2, p is 30 - 40 = -10, which the test below drops if there is
            // a collision length.
            const double p = direction.Dot(dv) * spring.damping + e * spring.rate;
            // With a collision length the spring only pulls the head towards its attachment on the car;
            // damping never turns it round.
            if (l > 0.0 && ((p > 0.0 && e < 0.0) || (p < 0.0 && e > 0.0))) {
                continue;
            }
            f = direction * p;
        }
        head.AddForceAtOffset(headOffset, f);
    }
}

void DriverHead::GetViewOffset(const RigidBody& chassis, double positionScale, double rotationScale,
                               Vec3d& position, Vec3d& rotation) const {
    if (body == nullptr) {
        position = Vec3d();
        rotation = Vec3d();
        return;
    }
    const RigidBody& head = *body;
    const Vec3d relative =
        chassis.orientation.TransposeTimes(head.position - chassis.position) - restPosition;
    // Scaling comes before the limits, so they bound the offset the view gets and not the head's
    // real travel.
    position = Clamp(relative * positionScale, minPosition, maxPosition);
    Matrix3d turn;
    // The transpose of a rotation is its inverse, so turn is the head's orientation seen from the
    // chassis.
    Matrix3d::Multiply(chassis.orientation.Transposed(), head.orientation, turn);
    // The angles clamp the sine they take, so a turn rounded past the pole still gives numbers.
    rotation = Clamp(turn.EulerAngles() * (positionScale * rotationScale), minRotation, maxRotation);
}
