#pragma once
// The online battle scene's starter, on a scene object with a view id: sets the network rates,
// and on the master client sends "StartGame" to every device 0.7 s after the scene started (or
// later, once every player's castle has come in), which initialises every castle controller on
// each device and shows the opening banner with both names. When the opponent leaves, this device
// leaves too and, unless the battle has ended (the results stay on screen), goes back to the menu.

#include "platform/rooms/rooms.h"

#include <vector>

namespace cb {

class InitializeGame : public RoomListener {
public:
    static constexpr const char* kKind = "InitializeGame";
    static void describe(Describer<InitializeGame>& d);

    static constexpr const char* kStartGame = "StartGame";
    static constexpr float kStartDelay = 0.7f;
    static constexpr float kBannerSeconds = 3;
    static constexpr int kStreamRate = 3;
    static constexpr int kSendRate = 30;

    std::string menuScene = "Start Menu";
    Ref<SceneObject> startUI;
    std::vector<Ref<SceneObject>> localPlayerName;
    std::vector<Ref<SceneObject>> enemyPlayerName;

    void start() override;
    void StartGame();
    bool BattleEnded() const;
    void LoadMenu();

    void onPlayerLeft(const RoomPlayer& player) override;
    void onLeftRoom() override;

    bool startGameReceived() const { return started_; }

private:
    Sequence StartUI();
    // Every player in the room has its castle on this device.
    bool everyCastleIn() const;
    Sequence ShowStartUI();
    bool started_ = false;
};

} // namespace cb
