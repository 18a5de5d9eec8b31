#pragma once
// Literals that several parts of the game rely on: tags, object names, scene names, animation
// parameters. Each is exact and case-sensitive.

#include <string_view>

namespace cb::names {

// The game's folder for the user's data: $XDG_DATA_HOME/castle-battle, or
// ~/.local/share/castle-battle.
inline constexpr std::string_view kDataFolder = "castle-battle";

// Tags
inline constexpr std::string_view kKnight = "Knight";                // the player's campaign soldiers
inline constexpr std::string_view kEnemy = "Enemy";                  // the enemy's campaign soldiers
inline constexpr std::string_view kPlayerCastle = "Player Castle";   // the player's castle parts
inline constexpr std::string_view kEnemyCastle = "Enemy Castle";     // the enemy's castle parts
inline constexpr std::string_view kBattleGround = "Battle ground";   // ground for deployments and orders
inline constexpr std::string_view kEnemySpawnPosition = "Enemy spawn position";
inline constexpr std::string_view kMobileUnitsButton = "Mobile units button";
inline constexpr std::string_view kFlag = "Flag";
// Looks (Recolour) of the online sides' castles and units.
inline constexpr std::string_view kMasterSideLook = "master side";
inline constexpr std::string_view kClientSideLook = "client side";

// Scenes
inline constexpr std::string_view kSceneMenu = "menu";
inline constexpr std::string_view kSceneLevelSelect = "levelselect";
inline constexpr std::string_view kSceneBattle = "scene1";
inline constexpr std::string_view kSceneStartMenu = "Start Menu";
inline constexpr std::string_view kSceneQuit = "quit";
inline constexpr std::string_view kSceneSplash = "splash";          // first of the build list
inline constexpr std::string_view kSceneModeSelect = "modeselect";  // loaded by no screen by name

// Objects of the front end
inline constexpr std::string_view kMusicPlayerStatic = "musicPlayerStatic";  // the music object kept across loads
inline constexpr std::string_view kSettingsMenuContent = "Settings menu content";
inline constexpr std::string_view kGeneralPanel = "General panel";
inline constexpr std::string_view kMusicPanel = "Music panel";
inline constexpr std::string_view kLightingPanel = "Lighting panel";
inline constexpr std::string_view kCameraPanel = "Camera panel";

// Animation parameters
inline constexpr std::string_view kAttacking = "Attacking";
inline constexpr std::string_view kSpawning = "Spawning";
inline constexpr std::string_view kStartTrigger = "start";

// Objects of a campaign battle scene
inline constexpr std::string_view kManager = "Manager";
inline constexpr std::string_view kMobile = "Mobile";
inline constexpr std::string_view kUnitShop = "Unit shop";
inline constexpr std::string_view kCharacters = "Characters";
inline constexpr std::string_view kEnemies = "Enemies";

} // namespace cb::names
