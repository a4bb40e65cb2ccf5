#pragma once

#include <cstdint>

struct LooseObject;
struct SurfaceMaterial;

// One touch found by a car's collision pass: what the car touches, where, how deep and the impulse the car
// takes. World axes; m, N s.
struct Contact {
    // The other party: a loose body of that kind (2 also for a sign hit by a probe), another car, or the
    // track (static and fixed instances).
    static constexpr int32_t kKindVehicle = 6;
    static constexpr int32_t kKindTrack = 9;

    // The car's probe 0..12, or -1 for a contact found by the box test.
    int32_t probe = -1;
    // Impulse on the car along impulseDir.
    float impulse = 0.0f;
    // Penetration along normal to be removed from the car.
    float depth = 0.0f;
    int32_t kind = kKindTrack;
    // Kinds 0 to 6: the other party's record. Kind 9: the surface of the face hit (may be null).
    LooseObject* other = nullptr;
    const SurfaceMaterial* material = nullptr;
    float point[3] = {};
    // Unit direction of the impulse on the car (zero with no impulse).
    float impulseDir[3] = {};
    // Unit normal out of the other party towards the car.
    float normal[3] = {};
};

// The contacts of one car's pass: 32 entries shared by every car, emptied at the start of each pass. Past
// 32 the spare entry takes every further contact, which is never applied.
class ContactList {
public:
    static constexpr int kCapacity = 32;

    void Clear() { count_ = 0; }
    Contact* New() {
        Contact* entry = count_ < kCapacity ? &entries_[count_++] : &spare_;
        *entry = Contact();
        return entry;
    }
    int Count() const { return count_; }
    Contact& operator[](int i) { return entries_[i]; }
    const Contact& operator[](int i) const { return entries_[i]; }

private:
    Contact entries_[kCapacity];
    Contact spare_;
    int count_ = 0;
};

// The list of the pass under way (main thread only).
extern ContactList gContacts;

// Several contacts of one pass share the largest impulse and the largest depth between them: each value is
// scaled by largest / sum (by 1 when the sum is not positive), so that many probes on one face push no
// harder than one.
void BalanceContacts(ContactList& contacts);
