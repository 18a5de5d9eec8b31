/*
 * Reads the room server list from its JSON file and checks every entry before any of it is used.
 * Faults are gathered rather than stopping at the first, so one run shows all that is wrong with
 * the keys and addresses. The list is returned whole or not at all: one fault added here makes the
 * result nullopt.
 */
#include "platform/rooms/room_servers.h"

#include "platform/core/assets.h"
#include "platform/core/reflection.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace cb {

std::string roomServerListPath(const std::string& assetDir) { return assetDir + "/online/room_servers.json"; }

std::optional<RoomServerList> readRoomServerList(const std::string& file, std::vector<DataFault>& faults) {
    std::string error;
    // Keeps a file that is absent, which yields the defaults, apart from one whose check failed,
    // which is a fault.
    const bool present = Assets::isFile(file, error);
    if (!error.empty()) {
        faults.push_back({file, "", error});
        return std::nullopt;
    }
    RoomServerList list;
    if (!present) return list;
    // The caller's vector may already hold faults of other files; only growth past this size
    // counts against this one.
    const size_t before = faults.size();
    auto json = Assets::parseFile(file, faults);
    if (!json) return std::nullopt;
    auto fault = [&](const std::string& path, const std::string& message) { faults.push_back({file, path, message}); };
    if (!json->is_object()) {
        fault("", "expected an object with \"servers\" (a list of HOST or HOST:PORT) and \"lanProbePort\"");
        return std::nullopt;
    }
    for (auto& [key, value] : json->items()) {
        const std::string path = jsonPointer("", key);
        if (key == "description") {
            if (!value.is_string()) fault(path, "expected a text");
        } else if (key == "servers") {
            if (!value.is_array()) {
                fault(path, "expected a list of room server addresses (HOST or HOST:PORT), tried in order");
                continue;
            }
            // One fault for the whole list; entries past the limit are not checked one by one.
            if (value.size() > RoomServerList::kMaxServers)
                fault(path, "at most " + std::to_string(RoomServerList::kMaxServers) + " servers, got " + std::to_string(value.size()));
            for (size_t i = 0; i < value.size() && i < RoomServerList::kMaxServers; ++i) {
                const std::string at = jsonPointer(path, i);
                if (!value[i].is_string()) {
                    fault(at, "expected a text HOST or HOST:PORT");
                    continue;
                }
                const std::string text = value[i].get<std::string>();
                // A text without a port keeps the default of RoomsSettings, so a host written once
                // bare and once with that default port is reported as listed twice.
                auto parsed = RoomsSettings::parse(text);
                if (!parsed) {
                    fault(at, "\"" + text + "\" is not HOST or HOST:PORT (a host name or address, a port from 1 to 65535)");
                    continue;
                }
                RoomsAddress a{parsed->host, parsed->port};
                if (std::find(list.servers.begin(), list.servers.end(), a) != list.servers.end())
                    fault(at, "\"" + text + "\" is listed twice");
                else
                    list.servers.push_back(a);
            }
        } else if (key == "lanProbePort") {
            // Checked as a 64-bit value before the narrowing cast below, which would turn 70000
            // into 4464.
            if (!value.is_number_integer() || value.get<int64_t>() < 0 || value.get<int64_t>() > 65535)
                fault(path, "expected a UDP port from 1 to 65535, or 0 for no probe of the local network");
            else
                list.lanProbePort = static_cast<uint16_t>(value.get<int64_t>());
        } else {
            fault(path, "unknown key (known: description, servers, lanProbePort)");
        }
    }
    if (faults.size() != before) return std::nullopt;
    return list;
}

} // namespace cb
