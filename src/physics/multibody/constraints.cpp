#include "physics/multibody/constraints.h"

void Joint::Update() {
    posAnchor->worldOffset = posBody->orientation * posAnchor->localOffset;
    negAnchor->worldOffset = negBody->orientation * negAnchor->localOffset;
}

void Hinge::Update() {
    HingeAnchor& pos = *posAnchor;
    HingeAnchor& neg = *negAnchor;
    const Matrix3d& rPos = posBody->orientation;
    const Matrix3d& rNeg = negBody->orientation;
    pos.worldU = rPos * pos.u;
    pos.worldW = rPos * pos.w;
    // Project the positive body's perpendicular onto the plane across the negative body's own axis. The
    // vectors are not normalised: the hinge keeps the axes aligned, so they stay near unit length.
    neg.u = rNeg.TransposeTimes(pos.worldU);
    neg.w = neg.axis.Cross(neg.u);
    neg.u = neg.w.Cross(neg.axis);
    neg.worldU = rNeg * neg.u;
    neg.worldW = rNeg * neg.w;
}

void Bar::Update() {
    BarAnchor& pos = *posAnchor;
    BarAnchor& neg = *negAnchor;
    pos.worldOffset = posBody->orientation * pos.localOffset;
    neg.worldOffset = negBody->orientation * neg.localOffset;
    const Vec3d direction =
        ((posBody->position + pos.worldOffset) - (negBody->position + neg.worldOffset)).Normalised();
    pos.direction = direction;
    neg.direction = direction;
}

void Bar::SetLengthToCurrent() {
    const Vec3d posEnd = posBody->position + posBody->orientation * posAnchor->localOffset;
    const Vec3d negEnd = negBody->position + negBody->orientation * negAnchor->localOffset;
    const double length = (posEnd - negEnd).Length();
    posAnchor->length = length;
    negAnchor->length = length;
}
