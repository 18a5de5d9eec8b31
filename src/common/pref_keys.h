#pragma once
// Every key the game keeps in the preferences store, with its type. Keys are case-sensitive and
// used exactly as written here; numbered families are built by the functions below (decimal, no
// leading zeros). What each value means and who writes it is noted beside it.

#include <string>
#include <string_view>

namespace cb::keys {

// Campaign progress and level choice
inline std::string savedLevel(int level) { return "SavedLevel" + std::to_string(level); }  // int: 1 = level won
inline constexpr std::string_view kCurrentLevel = "CurrentLevel";                          // text: "1" ... "34"
inline constexpr std::string_view kCurrentLevelToLoad = "CurrentLevelToLoad";              // text: "scene" + level
inline constexpr int kFirstLevel = 1;
inline constexpr int kLastLevel = 34;

// Units and gems
inline constexpr std::string_view kGems = "gems";                                      // int: gem balance
inline std::string unit(int rosterIndex) { return "unit" + std::to_string(rosterIndex); }  // int: 1 = unlocked

// Online name, camera orientation, sound
inline constexpr std::string_view kUsername = "Username";          // text
inline constexpr std::string_view kCamera = "camera";              // int: 1 = initial heading
inline constexpr std::string_view kSoundEnabled = "soundEnabled";  // int: always 1

// Settings, in the order the settings reset writes them
inline constexpr std::string_view kQualityLevel = "QualityLevel";                  // int
inline constexpr std::string_view kAntiAliasing = "AntiAliasing";                  // int: 0, 2, 4, 8
inline constexpr std::string_view kVsync = "Vsync";                                // int
inline constexpr std::string_view kTextureQuality = "textureQuality";              // int
inline constexpr std::string_view kAmbientLight = "ambientLight";                  // float
inline constexpr std::string_view kVolume = "volume";                              // float
inline constexpr std::string_view kShadowDistance = "shadowDistance";              // int
inline constexpr std::string_view kShadowCascades = "shadowCascades";              // int: 0, 1, 2
inline constexpr std::string_view kCamMoveSpeed = "camMoveSpeed";                  // float; 0 = nothing saved yet
inline constexpr std::string_view kCamZoomSpeed = "camZoomSpeed";                  // float
inline constexpr std::string_view kCamMouseSensitivity = "camMouseSensitivity";    // float
inline constexpr std::string_view kCamClampAngle = "camClampAngle";                // float, degrees
inline constexpr std::string_view kBlendWeights = "blendWeights";                  // int: 0, 1, 2
inline constexpr std::string_view kAnisotropicFiltering = "anisotropicFiltering";  // int: 0, 1, 2
inline constexpr std::string_view kShadowProjection = "shadowProjection";          // int: 0, 1

inline constexpr std::string_view kSettingsInOrder[] = {
    kQualityLevel, kAntiAliasing, kVsync,           kTextureQuality,      kAmbientLight,
    kVolume,       kShadowDistance, kShadowCascades, kCamMoveSpeed,        kCamZoomSpeed,
    kCamMouseSensitivity, kCamClampAngle, kBlendWeights, kAnisotropicFiltering, kShadowProjection,
};

// Interface aids of the settings menu, kept apart from the settings above (the settings reset
// neither writes nor needs them; a clear of the store forgets them like everything else)
inline constexpr std::string_view kInterfaceScale = "interfaceScale";          // float: 0.75 ... 2, 0 = 1
inline constexpr std::string_view kColourBlindPalette = "colourBlindPalette";  // int: 1 = colour-blind palette
inline constexpr std::string_view kShowFps = "showFps";                        // int: 1 = frame rate shown

// World/level lock keys: "scene" + world + ":" + level
inline std::string levelLock(int world, int level) {
    return "scene" + std::to_string(world) + ":" + std::to_string(level);
}

// The progress key that a won battle credits, from the stored level text: "scene1", "scene"
// (no level) and "scene0" credit level 1; "scene2" ... "scene34" credit their level; any other
// text credits level 1.
std::string savedLevelForCurrentLevel(std::string_view currentLevel);

} // namespace cb::keys
