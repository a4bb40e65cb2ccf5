#pragma once

#include "gui/app_gizmo_catalogue.h"
#include "gui/media_gizmo.h"

struct Instance;

// A 3D gizmo whose scene's first instance turns on a turntable in front of its view: the left button held
// and dragged sideways throws it round (it keeps turning at half a radian a second, the throw's extra speed
// fading over three seconds), dragged up and down tilts the view; the right button dragged up and down
// moves the view nearer or farther. The player file's free-view option lifts the limits and lets both
// buttons together move the object about.
class OrbitViewGizmo : public Object3DGizmo {
public:
    // The manager's pointer shapes.
    static constexpr int kPointerArrow = 0;
    static constexpr int kPointerWait = 1;
    static constexpr int kPointerOpenHand = 2;
    static constexpr int kPointerClosedHand = 3;
    static constexpr float kTurnRate = 0.5f; // radians a second
    static constexpr float kIdleLimit = 3.0f;
    static constexpr float kReloadDelay = 2.0f;

    int OnMouseEnter() override;
    int OnMouseLeave() override;
    int OnClick() override;
    int OnRelease() override;
    int OnRightClick() override;
    int OnRightRelease() override;
    void OnPageLeave() override;
    int Refresh() override;
    // Joins the top-draw list; runs the reload when its timer runs out; orbits the view while a button is
    // held; turns the object; then the update hook.
    int SyncWithData() override;
    // Loads the scene, places the view and the object and activates the view.
    bool LoadScene() override;
    // Renders this gizmo's scene alone into its rectangle: another scene loaded meanwhile (the session's
    // track) must not show in the box nor be drawn for it.
    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;

    // The view's move for a pointer movement while a button is held.
    void Orbit(int dx, int dy);
    // One frame of the turntable at the pointer's x.
    void Spin(float frameTime, int pointerX);
    // The view at its distance and elevation.
    void PlaceView();
    // Turns the object about the centre of its bounds (lo..hi in its own frame) rather than its origin, and
    // puts the view at the distance from which the object, at any heading of its turn, fills the box
    // without leaving it at the present elevation.
    void FrameBounds(const float (&lo)[3], const float (&hi)[3]);
    void SetPointer(int shape);

    Instance* car = nullptr; // the scene's first instance
    bool leftHeld = false;
    bool rightHeld = false;
    float distance = 5.0f;
    float maxDistance = 10.0f;
    float minDistance = 5.0f;
    int lastX = 0;
    int lastY = 0;
    float idleTime = 0.0f; // since the last throw, up to kIdleLimit
    // Pixels a second of the last throw, halved; a small positive start turns the object at the steady rate
    // before any throw.
    float spinSpeed = 1.0f;
    float heading = 0.0f;
    // The view's height (in the view's negated convention: -1 puts it a metre above), side offset and
    // elevation angle.
    float viewHeight = -1.0f;
    float sideOffset = 0.0f;
    float elevation = 0.0f;
    float reloadTimer = -1.0f; // negative while no reload is due
    // The point of the object, in its own frame, it turns about and the view looks at; the object's origin
    // by default.
    float pivotX = 0.0f;
    float pivotY = 0.0f;
    float pivotZ = 0.0f;
};

// The chosen car on the turntable (APP_Picture_VehicleDisplay), in the player's livery: the selected car of
// the vehicle filter (the player's car once the session's car is chosen). A change of car rebuilds the
// scene two seconds after the last change, so that paging through cars quickly loads only the last.
class VehicleDisplayGizmo : public OrbitViewGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 150;
    // The scene file written for the display in the save folder (in a private temporary folder when the
    // save folder takes no file), and the showroom template in the vehicles folder.
    static constexpr const char* kSceneFile = "tmpvehicle.scn";
    static constexpr const char* kTemplateFile = "vview.scn";
    // The wheels' names and the toe each shows.
    static constexpr const char* kWheels[4] = {"LFTIRE", "RFTIRE", "LRTIRE", "RRTIRE"};
    static constexpr float kWheelToe[4] = {0.038f, -0.038f, 0.013f, -0.013f};

    VehicleDisplayGizmo() : AppCatalogued(kIndex) {}
    explicit VehicleDisplayGizmo(int index) : AppCatalogued(index) {}

    // Releases the scene and forgets the car.
    bool Tick() override;
    int Refresh() override;
    // Starts on the profile's car.
    void OnPageEnter() override;
    // Hidden while the player file shows driver statistics instead; otherwise follows the filter's car.
    int OnUpdate() override;
    // Builds the car's scene from the showroom template.
    bool LoadScene() override;
    // The steering wheel straight ahead (the middle key of the arms' steering animation).
    void CentreSteering();

    int shownIndex = -1; // the catalogue index shown; -1 none
};

// The player's car on the main page (APP_Picture_MainPageVehicleDisplay): the profile's "Vehicle File" among
// the cars its opponent filter allows. Hidden while a new car's scene waits to be built, so that the old car
// does not show under the new name.
class MainPageVehicleDisplay : public VehicleDisplayGizmo {
public:
    static constexpr int kMainPageIndex = 151;

    MainPageVehicleDisplay() : VehicleDisplayGizmo(kMainPageIndex) {}
    // A car other than the one shown is built at the page's first frame.
    void OnPageEnter() override;
    int OnUpdate() override;
    // The profile's "Vehicle File" selected in the filter of its allowed cars: its catalogue index, -1
    // without a car.
    static int ProfileCar();
};
