#pragma once
// The settings menu of the battle scenes: render quality and its per-option choices, lighting,
// master volume and the battle camera's values, each stored under its key when its control
// changes and applied to the renderer's quality settings, the ambient light, the audio output and
// the camera's class-wide values. When a battle scene starts, the saved choices are applied and
// every control set to its saved value; with nothing saved yet the renderer's current settings
// and the sliders' scene positions are written first. In the campaign the menu pauses the battle.
//
// Order matters: the quality level is applied before the per-option choices, both at start and
// in SetQuality, so the player's choices win over the values that come with the level. Choosing
// a level in SetQuality also stores its own values of the eight options as the choices, so a
// level changes what is drawn; an option chosen after it stands. What the options do not cover
// (shadow map size, particle budget, draw distance) only the level sets.
// Relies on: the eight drop-down objects and seven sliders (scene data, each optional), the
// objects "General panel", "Music panel", "Lighting panel", "Camera panel" and "Settings menu
// content" found by name at start (active in the scene until then).

#include "platform/core/game.h"
#include "platform/ui/controls.h"

#include <optional>

namespace cb {

struct QualityLevel;

class Settings : public Component {
public:
    static constexpr const char* kKind = "Settings";
    static void describe(Describer<Settings>& d);

    bool multiplayer = false;
    Ref<SceneObject> UnitShop;
    bool deletePreferences = false;

    Ref<SceneObject> qualityDropdown, antiAliasingDropdown, VsyncDropdown, textureQualityDropdown, blendWeightsDropdown,
        anisotropicFilteringDropdown, shadowCascadesDropdown, shadowProjectionDropdown;
    Ref<Slider> brightnessSlider, volumeSlider, shadowDistanceSlider, camMoveSpeedSlider, camZoomSpeedSlider,
        camMouseSensitivitySlider, camClampAngleSlider;

    Ref<SceneObject> generalPanel, musicPanel, lightingPanel, cameraPanel;  // found at start

    // Control value -> stored value -> applied setting, for the coded options.
    static std::optional<int32_t> samplesForOption(int32_t option);  // 0 1 2 3 -> 0 2 4 8
    static std::optional<int32_t> optionForSamples(int32_t samples);
    static std::optional<int32_t> bonesForCode(int32_t code);        // 0 1 2 -> 1 2 4
    static std::optional<int32_t> codeForBones(int32_t bones);

    void SetQuality(int32_t qualityLevel);
    void AntiAliasing(int32_t antiAliasingOptions);
    void VSync(int32_t vsync);
    void TextureQuality(int32_t textureQuality);
    void SetBlendWeights(int32_t weights);
    void SetAnisotropicFiltering(int32_t Filtering);
    void SetAmbientLight();
    void SetVolume();
    void Mute();
    void SetShadowDistance();
    void SetCamMoveSpeed();
    void SetCamZoomSpeed();
    void SetCamMouseSensitivity();
    void SetCamClampAngle();
    void SetShadowCascades(int32_t cascades);
    void SetShadowProjection(int32_t projection);
    void GeneralPanelActive();
    void MusicPanelActive();
    void LightningPanelActive();
    void CameraPanelActive();
    void openSettingsMenu();
    void closeSettingsMenu();
    void closeSettingsStartMenu();

    void awake() override;
    void start() override;
    void onDestroy() override;

private:
    void DeletePreferences();
    void writeSettingsKeys();
    // Stores a quality level's eight per-option values as the player's choices.
    void storeQualityOptions(const QualityLevel& level);
    void showPanel(const Ref<SceneObject>& panel);
    void setMenuShown(bool on, std::optional<float> speed);
    // Re-applies one stored per-option choice and sets its control.
    void applyBlendWeights();
    void applyAntiAliasing();
    void applyVsync();
    void applyTextureLimit();
    void applyAnisotropic();
    void applyShadowDistance();
    void applyShadowCascades();
    void applyShadowProjection();
};

// Buttons that open and close the settings menu from anywhere in a battle: closing goes back to
// the game speed that was in force when the menu opened (the start panel and the pause menu keep
// the battle paused, a running battle runs again).
// Relies on: a `Settings` in the scene.
class SettingsMenuButtons : public Component {
public:
    static constexpr const char* kKind = "SettingsMenuButtons";
    static void describe(Describer<SettingsMenuButtons>& d);
    void open();
    void close();

private:
    bool stoppedBeforeOpening_ = false;
};

} // namespace cb
