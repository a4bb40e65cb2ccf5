#pragma once

#include <cstdint>
#include <memory>

class PitCrew;
class PitDirector;
class TireBrand;
class VehicleSetup;
struct VehicleSlot;

// One line of the pit menu: value = minimum + step x value index, over count values.
struct PitMenuItem {
    static constexpr int kTextSize = 34;

    double minimum = 0.0;
    double step = 0.0;
    int32_t count = 0;
    int32_t valueIndex = 0;
    int32_t enabled = 0;
    // Stepping past an end goes round to the other end; otherwise it stays at the end.
    uint8_t wraps = 1;
    char text[kTextSize] = {};
};

// What a full stop asks of the crew, handed to PitCrew::PlanStop to time its animations (s).
struct PitStopPlan {
    float delay = 0.0f;
    uint8_t tyres = 0;
    float wheelTimes[4] = {}; // front left, front right, rear left, rear right
    float jackTime = 5.5f;
    float jackLead = 1.0f;
    uint8_t refuel = 0;
    float hoseDelay = 0.0f;
    float hoseLead = 1.0f;
    float fillTime = 0.0f;
    float hoseRelease = 0.5f;
    float otherWork = 0.0f;
};

// What a stop asks of the layers above the car: race control's pit lights, the AI driver's service, the
// cameras, the displays and the menus. Filled by the program; each is skipped when null (the lights then
// read green, an AI car counts as stopped by its speed, and nothing is shown).
struct PitStateLinks {
    // The state of the pit-entry (0) or pit-exit (1) light: 1 green, 2 red, 4 flashing.
    int (*pitLight)(int which) = nullptr;
    // The world centre (m) of the pit-exit light; false when the track has none.
    bool (*pitExitLightCentre)(float (&centre)[3]) = nullptr;
    // The AI driver's service step at the box (true once it stands ready), the end of its service, whether
    // the coming stop ends its session, and a track event (AIDriver::OnTrackEvent).
    bool (*serviceAtBox)(VehicleSlot& car) = nullptr;
    void (*finishService)(VehicleSlot& car) = nullptr;
    bool (*isFinalStop)(VehicleSlot& car) = nullptr;
    void (*onTrackEvent)(VehicleSlot& car, int event, int value) = nullptr;
    // The player's pit view (CamMan::StartCinematicView with 9 or 10) and its end.
    void (*startCinematicView)(int view) = nullptr;
    void (*endCinematicView)() = nullptr;
    // The broadcast displays: the persistent display (2 while the viewed car stands in its box) and a
    // one-off display (6 after the stop).
    void (*setPersistentDisplay)(int display) = nullptr;
    void (*showBroadcastDisplay)(int display) = nullptr;
    // The on-screen display's mode (1 while the pit menu is up).
    int (*onscreenMode)() = nullptr;
    // The car's graphics take their view mode again (after the crew's wheel props came and went).
    void (*refreshViewMode)(VehicleSlot& car) = nullptr;
    // The menus take the player back to the garage monitor.
    void (*returnToGarageMonitor)() = nullptr;
};

// One car's pit data: the pit menu (stop/go, fuel, tyres, wing, damage), the planned stops, the tyre rules,
// the pit request with its stop timing, whether it is in the pit lane, and its pit crews. It lives inside
// the car's Vehicle; the car's pit and garage spot are fields of its VehicleSlot. Times are session time
// (s), fuel in litres. Main thread only.
class VehiclePitState {
public:
    // Request states: 0 none, 1 requested, 2 on the way into the box, 3 in the box, 4 stop done or standing
    // in the garage.
    static constexpr int32_t kRequestNone = 0;
    static constexpr int32_t kRequestAsked = 1;
    static constexpr int32_t kRequestEntering = 2;
    static constexpr int32_t kRequestInBox = 3;
    static constexpr int32_t kRequestInGarage = 4;
    // States of the pit director figure.
    static constexpr int32_t kDirectorHidden = 0;
    static constexpr int32_t kDirectorStanding = 1;
    static constexpr int32_t kDirectorWaving = 2;
    // The menu's lines.
    static constexpr int kItemStopGo = 0;
    static constexpr int kItemFuel = 1;
    static constexpr int kItemTyres = 2;
    static constexpr int kItemWing = 3;
    static constexpr int kItemDamage = 4;
    static constexpr int kItemCount = 5;
    static constexpr int kMaxPlannedStops = 3;
    static constexpr int kMaxTyreSets = 16;
    // Service flags.
    static constexpr int kServiceStopGo = 0;
    static constexpr int kServiceFuel = 1;
    static constexpr int kServiceTyres = 2;
    static constexpr int kServiceWing = 3;
    static constexpr int kServiceDamage = 4;
    // Refuelling rate (litres per second).
    static constexpr float kFuelRate = 12.0f;
    // A request nobody answers is dropped after this (s).
    static constexpr float kRequestExpiry = 150.0f;
    // An event that never happens (s).
    static constexpr float kNever = 99999.0f;

    struct PlannedStop {
        int32_t lap = 0;
        int32_t fuelIndex = 0;
    };

    VehiclePitState();
    ~VehiclePitState();
    VehiclePitState(const VehiclePitState&) = delete;
    VehiclePitState& operator=(const VehiclePitState&) = delete;

    // The car this record belongs to; set once with the slot.
    void SetOwner(VehicleSlot* slot) { owner = slot; }

    // Menu and data (pit_state.cpp).
    // Every item wraps; no tyre brand; request, times, flags and service back to 0; no locked compound and
    // planned-stop count -1; the crews and the director are freed. The owner stays.
    void Reset();
    // Each time the car's physics is built, from its setup and tyre brand: FUEL and WING from the setup (not
    // wrapping), the tyre set in use, STOP/GO and DAMAGE off, the planned stops, no request; in qualifying,
    // warm-up and race the dry compound in use is locked.
    void InitFromVehicle(const VehicleSetup& setup, const TireBrand* brand, int32_t compound);
    // Steps item i one value up or down (TYRES refreshes its list first): past the end to the other end
    // when the item wraps, else it stays. STOP/GO chooses the crew.
    void NextMenuValue(int i);
    void PrevMenuValue(int i);
    // The pit menu cursor's next line after `from` going down (or up) that the player can change (two
    // values or more); `from` when no line can, after one pass.
    int NextMenuLine(int from, bool down) const;
    // STOP/GO on ("Yes", two values, enabled) or off ("N/A", one value).
    void SetStopGoItem(bool on);
    // The same for DAMAGE ("Repair" when on).
    void SetDamageRepair(bool on);
    bool RepairWanted() const { return menu[kItemDamage].count > 1 && menu[kItemDamage].valueIndex == 1; }
    bool StopGoWanted() const { return menu[kItemStopGo].count > 1 && menu[kItemStopGo].valueIndex == 1; }
    // FUEL's index for that many litres, rounded and kept within the item.
    void SetFuelAmount(float litres);
    // Litres the FUEL item asks for.
    float FuelTarget() const;
    // The menu's value texts, every word through the dictionary.
    void FormatMenuValues();
    // The tyre sets on offer (TYRES values 1..): the brand's compounds in file order, a dry one only when no
    // compound is locked or it is the locked one, a wet one in test day, warm-up and race, and in other
    // sessions only while it rains.
    void RefreshTyreSets();
    // The compound number (ParseTyreCompound) of tyre set n (1-based); 0 when there is none.
    int32_t TyreCompoundOf(int n) const;
    // The brand's compound index of tyre set n (1-based); -1 when none.
    int32_t TyreSetCompound(int n) const;
    // The planned stops from the setup: each stint's laps from its fuel and the laps per litre, less the
    // profile's "Race Stint Offset"; laps 1024, 2048 and 3072 when the laps per litre are unknown.
    void PlanStops(const VehicleSetup& setup);
    // The first planned stop lap above the laps completed and below the lap limit; -1 when none.
    int32_t NextPlannedStopLap() const;
    // The request state of another car in the same pit box; 0 when none.
    int32_t TeamMateRequestState() const;

    // When the car is loaded (pitcrew_load.cpp): resets the record, then, outside replay playback, for the
    // local player's car (any car with "Pitcrew Detail" above 2) loads the stop/go and normal crews with
    // wheel props from the car's scene file, and the player's pit director.
    void LoadCrew(const char* vehicleSceneFile);

    // Requests and the stop (pit_stop.cpp).
    // A request's new state (0..4, message 6/1) as every machine applies it: stored with the message's
    // time (s); a car driven elsewhere leaves the pit lane with state 0 and enters it with state 2; the crew
    // is chosen, stopped with state 0 and started (and placed at the pit spot) with states 1 and 2.
    void ApplyRequest(int32_t state, float time);
    // Changes the request: nothing when unchanged; the request time is taken for a new request (1) and for
    // an entry (2) that was not requested; posts 6/1 and applies it at once.
    void SetRequest(int32_t state);
    // The pit-in line: nothing when already in the pit lane; request 2, in the pit lane; outside a race a
    // lap being timed is timed no more; entering under a red pit-entry light is punished.
    void EnterPitLane();
    // The pit-out line: when in the pit lane, request 0, out of it, one more pit visit; leaving under a red
    // pit-exit light is punished. The pit director is hidden.
    void ExitPitLane();
    // The driver's "Request Pit" control: none or done -> requested, requested -> none; a stop under way is
    // not changed.
    void ToggleRequest();
    // The AI asks for a stop: none or done -> requested.
    void RequestIfIdle();
    // The car is placed on the grid: no request, out of the pit lane, director hidden.
    void ClearStop();
    // The car is placed in its garage: stop done, in the pit lane, director hidden.
    void FinishStop();
    // Run for locally driven cars on every physics tick and for AI cars on every all-car tick (tick n of the
    // 400-tick second, session time t): the request machine, the stop, the garage step.
    void Update(float t, int tick);
    // The car stands in its pit box (against the spot of its pit index): see pit_stop.cpp.
    bool IsInPitBox();
    // In a race or test day, for a car not finished or disqualified with its four wheels: the race started.
    bool IsRacing() const;
    // The local player's car at a sector line: in a race a planned stop on the lap being driven requests.
    void OnSectorLine();
    // The stop/go crew when STOP/GO says "Yes", else the normal crew.
    void SelectCrewFor();
    void SelectCrew(PitCrew* crew);
    // The stop starts once the car stood still: its start and end, the crew placed, the player's pit view.
    void BeginStop(float t);
    // The stop's duration (s) from the menu; plans the crew.
    float ComputeStopTime();
    // The stop under way: refuelling, jacks, and the release at its end.
    void RunStop(float t);
    // Every frame: the crews to session time t, the director by the frame time dt.
    void SetCrewAnimation(float dt, float t);
    // The crews back at the car's pit spot (after the window comes back).
    void PlaceCrews();

    // The menu; its drawing is the on-screen display's.
    PitMenuItem menu[kItemCount];
    // The car's tyre brand (owned by the tyre manager); null when unknown.
    const TireBrand* tyreBrand = nullptr;
    // The brand's compound index of each tyre set on offer (TYRES value n is set n - 1).
    int32_t tyreSets[kMaxTyreSets] = {};
    // The dry compound fixed from qualifying on (brand index); -1 none.
    int32_t lockedCompound = -1;
    // The compound on the car (brand index).
    int32_t currentCompound = 0;
    // The rear-wing setup index on the car.
    int32_t currentWing = 0;
    int32_t plannedStopCount = -1;
    PlannedStop plannedStops[kMaxPlannedStops];
    float lapsPerLitre = 0.0f;
    uint8_t inPitLane = 0;
    // The car's nearest waypoint has been on the pit lane since it entered: the pit-in line lies ahead of
    // where the pit lane's points part from the track's, so only after that does the main track take it out.
    uint8_t reachedPitLane = 0;
    // Session time (s) of the request's last application, and of the last new request.
    float requestMessageTime = 0.0f;
    float requestTime = 0.0f;
    // The car stood still when the stop began.
    uint8_t stopped = 0;
    float stopStart = 0.0f;
    float stopEnd = 0.0f;
    // Measured at release (s).
    float stopDuration = 0.0f;
    // The player's camera went to the pit view for this stop.
    uint8_t pitCamera = 0;
    float fuelInCar = 0.0f;
    float fuelStartTime = 0.0f;
    float fuelTarget = 0.0f;
    uint8_t service[5] = {};
    float tyreStart = 0.0f;
    float tyreEnd = 0.0f;
    // Pit-lane visits completed this session.
    int32_t pitVisits = 0;
    // Set while the car is driven through the pit lane automatically.
    uint8_t autoPitState = 0;
    // The pit director figure: 0 hidden, 1 standing, 2 waving.
    int32_t directorState = kDirectorHidden;
    // What every tick's pit update and every frame read of every car lie in one cache line: the owner, the
    // request and the crews the frame animates.
    alignas(64) VehicleSlot* owner = nullptr;
    int32_t requestState = kRequestNone;
    // The crew that serves the next stop (one of the two owned below); null when the car has none.
    PitCrew* currentCrew = nullptr;
    std::unique_ptr<PitCrew> normalCrew;
    std::unique_ptr<PitCrew> stopGoCrew;
    // The figure that waves the player's car out of its garage; null when none.
    std::unique_ptr<PitDirector> director;

    // Process-wide links to the layers above (see PitStateLinks).
    static PitStateLinks links;

private:
    void StepMenuValue(int i, int by);
    void GarageStep();
    void Punish(const char* text);
};

// Tyre compound numbers by name (letter case ignored): "Hard Compound" 2, "Soft Compound" 3, "Intermediate
// Compound" 4, "Wet Compound" 5, "Monsoon Compound" 6, any other 1.
int32_t ParseTyreCompound(const char* name);
// "STOP/GO:", "FUEL:", "TYRES:", "WING:", "DAMAGE:", else "ERROR".
const char* GetPitMenuItemName(int i);
