#pragma once
// The game's list of room servers: a data file in the asset folder (online/room_servers.json)
// naming the entry address of the service, or several tried in order, and the UDP port on which
// the local network is asked for one. Checked like every other data file: each fault names the
// file and the JSON path.
//
//     {"description": "...", "servers": ["rooms.example.org:27961", "10.0.0.7"], "lanProbePort": 27962}

#include "platform/core/field_types.h"
#include "platform/rooms/rooms.h"

#include <optional>
#include <string>
#include <vector>

namespace cb {

struct RoomServerList {
    std::vector<RoomsAddress> servers;
    uint16_t lanProbePort = rooms::kLanProbePort;  // 0: the local network is not asked
    static constexpr size_t kMaxServers = 16;
};

// The file's path in an asset folder.
std::string roomServerListPath(const std::string& assetDir);
// The list; a missing file is the default list (no servers, the default probe port). nullopt when
// the file is faulty, with every fault in `faults`.
std::optional<RoomServerList> readRoomServerList(const std::string& file, std::vector<DataFault>& faults);

} // namespace cb
