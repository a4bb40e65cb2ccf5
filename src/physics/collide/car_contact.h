#pragma once

#include <cstdint>

class LightModel;

// The contact mechanics of a car's rigid body in the collision world, on the light model's single-precision
// state (every car carries it, whatever moves the car): the response of a point of the car to an impulse,
// the impulse that stops the approach of two parties at a contact, and its application. World axes unless
// stated; the car frame is the light model's (+x left, +y up, +z rear). Units m, s, kg, N s.

// How a material point of the car moves and how heavy it is along a normal.
struct CarPointResponse {
    float normalVelocity = 0.0f; // m/s along the normal
    float inverseMass = 0.0f;    // 1/kg: the inverse effective mass along the normal
    float tangent[3] = {};       // m/s: the velocity across the normal (world)
};

// The response at a world point along a world unit normal. A point inside a tyre's sphere whose tyre is on
// the car (bit i of tyresOn for wheel i; the first such tyre) moves with the tyre's rim as well, across the
// normal.
CarPointResponse CarResponseAt(const LightModel& car, uint32_t tyresOn, const float (&point)[3],
                               const float (&normal)[3]);

// The impulse of a contact: its size (N s) and unit direction (zero when the size is 0), with the normal
// impulse that stops the approach (N s) and the sliding speed across the normal (m/s) it was found from.
struct ContactImpulse {
    float magnitude = 0.0f;
    float direction[3] = {};
    float normalImpulse = 0.0f;
    float slideSpeed = 0.0f;
};

// The impulse on the car at a probe contact that stops the approach along the normal n, with friction
// factor f across it: vn, w and t are the relative normal velocity, the summed inverse masses and the
// relative tangential velocity (world). A separating contact takes no impulse; the friction is limited to
// what stops the sliding within the approach.
ContactImpulse ProbeContactImpulse(float vn, float w, const float (&t)[3], const float (&n)[3], float f);
// The same at a contact found by the box test, with friction 0.2 and the tangential velocity taken as a unit
// vector when faster than 1 m/s.
ContactImpulse BoxContactImpulse(float vn, float w, const float (&t)[3], const float (&n)[3]);

// Applies an impulse (N s, world) at a world point to the car's light-model motion: its velocities in both
// frames and its rotation rate. r and j receive the point and the impulse in the car frame.
void ApplyCarImpulse(LightModel& car, const float (&point)[3], const float (&impulse)[3], float (&r)[3],
                     float (&j)[3]);

// The push that takes the car off a loose body's vertex P (car frame) found inside its box: the larger of
// the radial push out of the probe sphere and the push to the nearer side face, a tenth of it per pass.
// push receives the car's displacement (car frame); its length is the contact's depth.
void BoxVertexPush(const float (&boxMin)[3], const float (&boxMax)[3], float probeRadius,
                   const float (&vertex)[3], float (&push)[3]);
