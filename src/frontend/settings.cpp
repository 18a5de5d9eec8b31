/*
 * Keeps the player's graphics, sound and camera choices in step in three places: the preference
 * store, the live settings and the menu's controls. At start the store is filled if it looks
 * empty, then loaded into the other two; after that a bound operation writes its choice to both
 * the store and the live settings. Quality options are stored one by one beside the level, so the
 * level has to be applied first and the options over it. The rest switches panels and shows or
 * hides the menu, along with the game speed and the unit shop.
 */
#include "frontend/settings.h"
#include "platform/core/reflection.h"

#include "common/cam_controller.h"
#include "common/names.h"
#include "common/pref_keys.h"
#include "common/settings_menu.h"
#include "platform/world/audio.h"
#include "platform/world/effects.h"

#include <cmath>

namespace cb {

namespace {

Prefs& prefs() { return Game::current().prefs(); }
std::string key(std::string_view k) { return std::string(k); }

Dropdown* dropdownOf(const Ref<SceneObject>& o) {
    SceneObject* p = o.get();
    return p ? p->getComponent<Dropdown>() : nullptr;
}
void setControl(const Ref<SceneObject>& o, int32_t v) {
    // Set without notifying, so that showing a stored value doesn't run the operation bound to the
    // control and write to the store again.
    if (Dropdown* d = dropdownOf(o)) d->setValueWithoutNotify(v);
}
void setControl(const Ref<Slider>& s, float v) {
    if (Slider* p = s.get()) p->setValueWithoutNotify(v);
}
float valueOf(const Ref<Slider>& s) {
    Slider* p = s.get();
    // A slider that isn't set counts as 0, and that 0 is what the callers store and apply.
    return p ? p->value : 0.0f;
}
// Converting a NaN or a float beyond the int32 range is undefined in C++, so the first gives 0 and
// the second is clamped to 2.0e9 either way, inside the limit of 2147483647. The fraction is cut
// towards zero: 49.9 gives 49 and -3.7 gives -3.
int32_t truncated(float v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(v), -2.0e9f, 2.0e9f));
}

// An unknown code gives nothing, and the callers then leave the live filtering mode as it was.
std::optional<AnisotropicFiltering> anisotropicForCode(int32_t c) {
    switch (c) {
    case 0: return AnisotropicFiltering::Disable;
    case 1: return AnisotropicFiltering::Enable;
    case 2: return AnisotropicFiltering::ForceEnable;
    default: return std::nullopt;
    }
}
// These codes must match the ones storeQualityOptions writes: 0 for CloseFit, 1 for StableFit.
std::optional<ShadowProjection> projectionForCode(int32_t c) {
    switch (c) {
    case 0: return ShadowProjection::CloseFit;
    case 1: return ShadowProjection::StableFit;
    default: return std::nullopt;
    }
}

QualitySettings& quality() { return QualitySettings::current(); }

} // namespace

void Settings::describe(Describer<Settings>& d) {
    d.field("multiplayer", &Settings::multiplayer, "the online battle: the menu leaves the game speed alone")
        .field("UnitShop", &Settings::UnitShop, "the unit shop's interface, hidden while the menu is open")
        .field("deletePreferences", &Settings::deletePreferences, "clear the whole store at every start")
        .field("qualityDropdown", &Settings::qualityDropdown, "drop-down of the quality level")
        .field("antiAliasingDropdown", &Settings::antiAliasingDropdown, "drop-down of the anti-aliasing samples (0, 2, 4, 8)")
        .field("VsyncDropdown", &Settings::VsyncDropdown, "drop-down of the vertical sync count")
        .field("textureQualityDropdown", &Settings::textureQualityDropdown, "drop-down of the texture limit")
        .field("blendWeightsDropdown", &Settings::blendWeightsDropdown, "drop-down of the bones per skinned vertex (1, 2, 4)")
        .field("anisotropicFilteringDropdown", &Settings::anisotropicFilteringDropdown, "drop-down of anisotropic filtering")
        .field("shadowCascadesDropdown", &Settings::shadowCascadesDropdown, "drop-down of the shadow cascades (0, 2, 4)")
        .field("shadowProjectionDropdown", &Settings::shadowProjectionDropdown, "drop-down of the shadow projection")
        .field("brightnessSlider", &Settings::brightnessSlider, "grey level of the ambient light")
        .field("volumeSlider", &Settings::volumeSlider, "master volume")
        .field("shadowDistanceSlider", &Settings::shadowDistanceSlider, "shadow distance in world units")
        .field("camMoveSpeedSlider", &Settings::camMoveSpeedSlider, "battle camera move speed (minimum above 0)")
        .field("camZoomSpeedSlider", &Settings::camZoomSpeedSlider, "battle camera zoom speed")
        .field("camMouseSensitivitySlider", &Settings::camMouseSensitivitySlider, "battle camera mouse sensitivity")
        .field("camClampAngleSlider", &Settings::camClampAngleSlider, "battle camera pitch limit in degrees")
        .field("generalPanel", &Settings::generalPanel, "found by name at start")
        .field("musicPanel", &Settings::musicPanel, "found by name at start")
        .field("lightingPanel", &Settings::lightingPanel, "found by name at start")
        .field("cameraPanel", &Settings::cameraPanel, "found by name at start")
        .operation("SetQuality", &Settings::SetQuality)
        .operation("AntiAliasing", &Settings::AntiAliasing)
        .operation("VSync", &Settings::VSync)
        .operation("TextureQuality", &Settings::TextureQuality)
        .operation("SetBlendWeights", &Settings::SetBlendWeights)
        .operation("SetAnisotropicFiltering", &Settings::SetAnisotropicFiltering)
        .operation("SetAmbientLight", &Settings::SetAmbientLight)
        .operation("SetVolume", &Settings::SetVolume)
        .operation("Mute", &Settings::Mute)
        .operation("SetShadowDistance", &Settings::SetShadowDistance)
        .operation("SetCamMoveSpeed", &Settings::SetCamMoveSpeed)
        .operation("SetCamZoomSpeed", &Settings::SetCamZoomSpeed)
        .operation("SetCamMouseSensitivity", &Settings::SetCamMouseSensitivity)
        .operation("SetCamClampAngle", &Settings::SetCamClampAngle)
        .operation("SetShadowCascades", &Settings::SetShadowCascades)
        .operation("SetShadowProjection", &Settings::SetShadowProjection)
        .operation("GeneralPanelActive", &Settings::GeneralPanelActive)
        .operation("MusicPanelActive", &Settings::MusicPanelActive)
        .operation("LightningPanelActive", &Settings::LightningPanelActive)
        .operation("CameraPanelActive", &Settings::CameraPanelActive)
        .operation("openSettingsMenu", &Settings::openSettingsMenu)
        .operation("closeSettingsMenu", &Settings::closeSettingsMenu)
        .operation("closeSettingsStartMenu", &Settings::closeSettingsStartMenu);
}

// Turns a drop-down position into a sample count: 2 gives 4 samples, 3 gives 8. The store holds
// the count, not the position.
std::optional<int32_t> Settings::samplesForOption(int32_t option) {
    static constexpr int32_t kSamples[] = {0, 2, 4, 8};
    if (option < 0 || option > 3) return std::nullopt;
    return kSamples[option];
}
// Searches the same table backwards: 4 samples give position 2, while 3 samples give nothing. The
// loop stays within 0 to 3, so the dereference has a value each time.
std::optional<int32_t> Settings::optionForSamples(int32_t samples) {
    for (int32_t o = 0; o < 4; ++o)
        if (*samplesForOption(o) == samples) return o;
    return std::nullopt;
}
// Unlike the anti-aliasing samples, bones are stored by code: code 2 stands for 4 bones.
std::optional<int32_t> Settings::bonesForCode(int32_t code) {
    static constexpr int32_t kBones[] = {1, 2, 4};
    if (code < 0 || code > 2) return std::nullopt;
    return kBones[code];
}
// The way back from bones to code: 2 bones give 1, while 3 bones give nothing.
std::optional<int32_t> Settings::codeForBones(int32_t bones) {
    for (int32_t c = 0; c < 3; ++c)
        if (*bonesForCode(c) == bones) return c;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Start

void Settings::awake() {
    // The drag previews of the battle go under this object from the first frame on.
    SettingsMenuShared::current().carrier = object().ref();
}

void Settings::onDestroy() {
    SettingsMenuShared& s = SettingsMenuShared::current();
    // Another Settings object may have made itself the carrier in its awake before this one is
    // destroyed; its reference must stay.
    if (s.carrier.get() == &object()) s.carrier.reset();
}

// Fills the store from the live quality level and from the sliders as they stand. It runs before
// start loads anything into the sliders, so the positions set in the scene serve as the defaults.
void Settings::writeSettingsKeys() {
    Prefs& p = prefs();
    const QualitySettings& q = quality();
    p.setInt(key(keys::kQualityLevel), q.level);
    storeQualityOptions(q);
    p.setFloat(key(keys::kAmbientLight), valueOf(brightnessSlider));
    p.setFloat(key(keys::kVolume), valueOf(volumeSlider));
    // Must come after storeQualityOptions, which writes the level's distance under the same key;
    // here the slider's distance replaces it.
    p.setInt(key(keys::kShadowDistance), truncated(valueOf(shadowDistanceSlider)));
    p.setFloat(key(keys::kCamMoveSpeed), valueOf(camMoveSpeedSlider));
    p.setFloat(key(keys::kCamZoomSpeed), valueOf(camZoomSpeedSlider));
    p.setFloat(key(keys::kCamMouseSensitivity), valueOf(camMouseSensitivitySlider));
    p.setFloat(key(keys::kCamClampAngle), valueOf(camClampAngleSlider));
}

void Settings::storeQualityOptions(const QualityLevel& q) {
    Prefs& p = prefs();
    p.setInt(key(keys::kAntiAliasing), q.antiAliasing);
    p.setInt(key(keys::kVsync), q.vSyncCount);
    p.setInt(key(keys::kTextureQuality), q.textureLimit);
    p.setInt(key(keys::kShadowDistance), truncated(q.shadowDistance));
    // Stored as the drop-down position: 0, 2 and 4 cascades become 0, 1 and 2, and
    // applyShadowCascades doubles them again.
    p.setInt(key(keys::kShadowCascades), q.shadowCascades / 2);
    // A bone count without a code leaves the stored choice as it was.
    if (auto c = codeForBones(q.blendWeights)) p.setInt(key(keys::kBlendWeights), *c);
    // The enum's own number is stored, so it has to agree with the codes in anisotropicForCode.
    p.setInt(key(keys::kAnisotropicFiltering), static_cast<int32_t>(q.anisotropicFiltering));
    if (q.shadowProjection == ShadowProjection::CloseFit || q.shadowProjection == ShadowProjection::StableFit)
        p.setInt(key(keys::kShadowProjection), q.shadowProjection == ShadowProjection::CloseFit ? 0 : 1);
}

void Settings::DeletePreferences() {
    // This drops all keys, not just those of the settings, so the defaults must be written again
    // before start reads them.
    prefs().clearAll();
    writeSettingsKeys();
}

// The stored camera move speed doubles as the sign that the store has been filled. A saved 0 would
// count as an empty store and bring the defaults back over the other choices at the next start,
// which is why that slider needs a minimum above 0.
void Settings::start() {
    Prefs& p = prefs();
    // 1. Reset, or first initialisation while nothing is saved.
    if (deletePreferences) DeletePreferences();
    else if (p.getFloat(key(keys::kCamMoveSpeed)) == 0) writeSettingsKeys();

    // 2. Camera values.
    CamControllerValues& cam = CamControllerValues::current();
    // The camera values are class-wide, so they are set here even when a slider is missing.
    cam.movespeed = p.getFloat(key(keys::kCamMoveSpeed));
    setControl(camMoveSpeedSlider, cam.movespeed);
    cam.zoomSpeed = p.getFloat(key(keys::kCamZoomSpeed));
    setControl(camZoomSpeedSlider, cam.zoomSpeed);
    cam.mouseSensitivity = p.getFloat(key(keys::kCamMouseSensitivity));
    setControl(camMouseSensitivitySlider, cam.mouseSensitivity);
    cam.clampAngle = p.getFloat(key(keys::kCamClampAngle));
    setControl(camClampAngleSlider, cam.clampAngle);

    // 3. Quality level, before the per-option choices.
    quality().setLevel(p.getInt(key(keys::kQualityLevel)));
    setControl(qualityDropdown, p.getInt(key(keys::kQualityLevel)));
    // 4. to 8.
    applyAnisotropic();
    // These calls read the store and write over what setLevel has just set; run before it, the
    // player's single choices would give way to the level's own values.
    applyBlendWeights();
    applyAntiAliasing();
    applyVsync();
    applyTextureLimit();
    // 9. Ambient light, 10. volume.
    float v = p.getFloat(key(keys::kAmbientLight));
    // One number drives all three channels, so 0.5 gives a middle grey.
    RenderSettings::current().ambientLight = Color{v, v, v, 1};
    setControl(brightnessSlider, v);
    float vol = p.getFloat(key(keys::kVolume));
    // The saved volume counts here, whereas menuAwake sets full volume or silence. A muted 0 stays
    // silent in both.
    audio().setMasterVolume(vol);
    setControl(volumeSlider, vol);
    // 11. to 13.
    applyShadowDistance();
    applyShadowCascades();
    applyShadowProjection();

    // 14. Panels and the menu, found by name while still active.
    auto found = [this](std::string_view name) {
        SceneObject* o = world().find(name);
        // A name that isn't found gives an empty reference, which the steps below and showPanel
        // skip.
        return o ? o->ref() : Ref<SceneObject>();
    };
    generalPanel = found(names::kGeneralPanel);
    musicPanel = found(names::kMusicPanel);
    lightingPanel = found(names::kLightingPanel);
    cameraPanel = found(names::kCameraPanel);
    // The general panel is left out, so it is the one showing when the menu first opens.
    for (auto* panel : {&musicPanel, &lightingPanel, &cameraPanel})
        if (SceneObject* o = panel->get()) o->setActive(false);
    Ref<SceneObject> menu = found(names::kSettingsMenuContent);
    // setMenuShown reaches the menu through this shared reference. It has to be taken before the
    // menu is switched off, since the search by name relies on the object being active.
    SettingsMenuShared::current().settingsMenu = menu;
    if (SceneObject* m = menu.get()) m->setActive(false);
}

// ---------------------------------------------------------------------------------------------
// Per-option choices, re-applied from the store

void Settings::applyBlendWeights() {
    int32_t code = prefs().getInt(key(keys::kBlendWeights));
    // With a code outside 0 to 2 the bones set by the quality level stay in force.
    if (auto bones = bonesForCode(code)) quality().blendWeights = *bones;
    setControl(blendWeightsDropdown, code);
}
void Settings::applyAntiAliasing() {
    int32_t samples = prefs().getInt(key(keys::kAntiAliasing));
    quality().antiAliasing = samples;  // applied unchanged, whatever it is
    // A count that isn't in the table, such as 3, has no position to show, so the drop-down keeps
    // its old one.
    if (auto o = optionForSamples(samples)) setControl(antiAliasingDropdown, *o);
}
void Settings::applyVsync() {
    int32_t n = prefs().getInt(key(keys::kVsync));
    quality().vSyncCount = n;
    setControl(VsyncDropdown, n);
}
void Settings::applyTextureLimit() {
    int32_t n = prefs().getInt(key(keys::kTextureQuality));
    quality().textureLimit = n;
    setControl(textureQualityDropdown, n);
}
void Settings::applyAnisotropic() {
    int32_t code = prefs().getInt(key(keys::kAnisotropicFiltering));
    if (auto a = anisotropicForCode(code)) quality().anisotropicFiltering = *a;
    setControl(anisotropicFilteringDropdown, code);
}
void Settings::applyShadowDistance() {
    // Kept as a whole number, so a distance of 49.9 chosen on the slider comes back as 49.
    int32_t d = prefs().getInt(key(keys::kShadowDistance));
    quality().shadowDistance = static_cast<float>(d);
    setControl(shadowDistanceSlider, static_cast<float>(d));
}
void Settings::applyShadowCascades() {
    int32_t c = prefs().getInt(key(keys::kShadowCascades));
    // Position 1 means 2 cascades and position 2 means 4.
    quality().shadowCascades = 2 * c;
    setControl(shadowCascadesDropdown, c);
}
void Settings::applyShadowProjection() {
    int32_t code = prefs().getInt(key(keys::kShadowProjection));
    if (auto pr = projectionForCode(code)) quality().shadowProjection = *pr;
    setControl(shadowProjectionDropdown, code);
}

// ---------------------------------------------------------------------------------------------
// Operations bound to the controls

void Settings::SetQuality(int32_t qualityLevel) {
    prefs().setInt(key(keys::kQualityLevel), qualityLevel);
    // The level must be live before its options are stored, because storeQualityOptions reads them
    // from the live settings.
    quality().setLevel(qualityLevel);
    // Choosing a level chooses its per-option values too; a choice of one option made after it
    // stands over the level, here and at every battle start (the level first, then the options).
    storeQualityOptions(quality());
    // The store now holds the new level's options, so these calls change little in the live
    // settings but bring the controls into line. Without the store step before them they would
    // bring back the options of the level left behind.
    applyBlendWeights();
    applyAntiAliasing();
    applyVsync();
    applyTextureLimit();
    applyAnisotropic();
    applyShadowDistance();
    applyShadowCascades();
    applyShadowProjection();
}

// Position 2 stores and applies 4 samples. A position outside 0 to 3 stores nothing, and the count
// already in the store is applied again.
void Settings::AntiAliasing(int32_t antiAliasingOptions) {
    if (auto s = samplesForOption(antiAliasingOptions)) prefs().setInt(key(keys::kAntiAliasing), *s);
    quality().antiAliasing = prefs().getInt(key(keys::kAntiAliasing));
}

void Settings::VSync(int32_t vsync) {
    // The drop-down position is itself the count, so it is stored and applied without a table.
    prefs().setInt(key(keys::kVsync), vsync);
    quality().vSyncCount = vsync;
}

void Settings::TextureQuality(int32_t textureQuality) {
    // Here too the position is the value: 1 is stored as 1 and becomes a texture limit of 1.
    prefs().setInt(key(keys::kTextureQuality), textureQuality);
    quality().textureLimit = textureQuality;
}

void Settings::SetBlendWeights(int32_t weights) {
    // The position is stored as it comes, while the live setting takes the bones behind it:
    // position 1 is stored as 1 and applied as 2 bones.
    prefs().setInt(key(keys::kBlendWeights), weights);
    if (auto bones = bonesForCode(weights)) quality().blendWeights = *bones;
}

void Settings::SetAnisotropicFiltering(int32_t Filtering) {
    prefs().setInt(key(keys::kAnisotropicFiltering), Filtering);
    // A position without a mode leaves the live filtering alone.
    if (auto a = anisotropicForCode(Filtering)) quality().anisotropicFiltering = *a;
}

// Takes no argument and reads the slider itself, as the other slider operations do, so the slider
// must already hold the new value when this runs.
void Settings::SetAmbientLight() {
    float v = valueOf(brightnessSlider);
    RenderSettings::current().ambientLight = Color{v, v, v, 1};
    prefs().setFloat(key(keys::kAmbientLight), v);
}

void Settings::SetVolume() {
    float v = valueOf(volumeSlider);
    audio().setMasterVolume(v);
    prefs().setFloat(key(keys::kVolume), v);
}

void Settings::Mute() {
    audio().setMasterVolume(0);
    // The exact 0 matters: playerMuted looks for it, and so the menus stay silent too until a
    // volume is chosen.
    prefs().setFloat(key(keys::kVolume), 0);
    // Unlike setControl, this uses the notifying call, so a SetVolume bound to the slider runs as
    // if the player had moved it.
    if (Slider* s = volumeSlider.get()) s->setValue(0);
}

void Settings::SetShadowDistance() {
    float v = valueOf(shadowDistanceSlider);
    // The live distance keeps its fraction while the store gets the whole part: 49.9 is used now,
    // and 49 after the next start.
    quality().shadowDistance = v;
    prefs().setInt(key(keys::kShadowDistance), truncated(v));
}

// Acts at once through the class-wide camera values, and stores under the key that start tests to
// see whether the store has been filled.
void Settings::SetCamMoveSpeed() {
    CamControllerValues::current().movespeed = valueOf(camMoveSpeedSlider);
    prefs().setFloat(key(keys::kCamMoveSpeed), valueOf(camMoveSpeedSlider));
}
void Settings::SetCamZoomSpeed() {
    CamControllerValues::current().zoomSpeed = valueOf(camZoomSpeedSlider);
    prefs().setFloat(key(keys::kCamZoomSpeed), valueOf(camZoomSpeedSlider));
}
void Settings::SetCamMouseSensitivity() {
    CamControllerValues::current().mouseSensitivity = valueOf(camMouseSensitivitySlider);
    prefs().setFloat(key(keys::kCamMouseSensitivity), valueOf(camMouseSensitivitySlider));
}
void Settings::SetCamClampAngle() {
    CamControllerValues::current().clampAngle = valueOf(camClampAngleSlider);
    prefs().setFloat(key(keys::kCamClampAngle), valueOf(camClampAngleSlider));
}

void Settings::SetShadowCascades(int32_t cascades) {
    // The position goes to the store and its double to the live setting: 2 is stored, 4 cascades
    // are used.
    prefs().setInt(key(keys::kShadowCascades), cascades);
    quality().shadowCascades = 2 * cascades;
}

void Settings::SetShadowProjection(int32_t projection) {
    prefs().setInt(key(keys::kShadowProjection), projection);
    // A code other than 0 or 1 leaves the live projection as it was.
    if (auto pr = projectionForCode(projection)) quality().shadowProjection = *pr;
}

// ---------------------------------------------------------------------------------------------
// Panels and the menu

void Settings::showPanel(const Ref<SceneObject>& panel) {
    // The panel is recognised by the address of the member, not by the object it refers to. The
    // argument must therefore be one of these four fields; a copy of a reference would match none,
    // and all the panels would be hidden.
    for (auto* p : {&generalPanel, &musicPanel, &lightingPanel, &cameraPanel})
        if (SceneObject* o = p->get()) o->setActive(p == &panel);
}
void Settings::GeneralPanelActive() { showPanel(generalPanel); }
void Settings::MusicPanelActive() { showPanel(musicPanel); }
void Settings::LightningPanelActive() { showPanel(lightingPanel); }
void Settings::CameraPanelActive() { showPanel(cameraPanel); }

// Shows the menu and the unit shop in opposite states, and sets the game speed if one is given. In
// an online battle the speed is left alone whatever is passed.
void Settings::setMenuShown(bool on, std::optional<float> speed) {
    if (speed && !multiplayer) game().clock().setTimeScale(*speed);
    if (SceneObject* m = SettingsMenuShared::current().settingsMenu.get()) m->setActive(on);
    if (SceneObject* shop = UnitShop.get()) shop->setActive(!on);
}
// Speed 0 stops game time while the menu is open.
void Settings::openSettingsMenu() { setMenuShown(true, 0.0f); }
void Settings::closeSettingsMenu() { setMenuShown(false, 1.0f); }
// Closes the menu but leaves the game stopped, for a menu that was opened while the game already
// stood still.
void Settings::closeSettingsStartMenu() { setMenuShown(false, 0.0f); }

// ---------------------------------------------------------------------------------------------

void SettingsMenuButtons::describe(Describer<SettingsMenuButtons>& d) {
    d.operation("open", &SettingsMenuButtons::open).operation("close", &SettingsMenuButtons::close);
}

void SettingsMenuButtons::open() {
    Settings* s = world().findObjectOfType<Settings>();
    if (!s) return;
    // Has to be read before openSettingsMenu, which itself sets the speed to 0 outside online
    // battles; read afterwards, it would be true there each time, and closing would leave the game
    // stopped.
    stoppedBeforeOpening_ = game().clock().timeScale() == 0;
    s->openSettingsMenu();
}

void SettingsMenuButtons::close() {
    Settings* s = world().findObjectOfType<Settings>();
    if (!s) return;
    // A game that stood at speed 0 before opening stays at 0; one that ran goes on at speed 1.
    if (stoppedBeforeOpening_) s->closeSettingsStartMenu();
    else s->closeSettingsMenu();
}

} // namespace cb
