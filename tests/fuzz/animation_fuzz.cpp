// The animation controller reader on any bytes.

#include "fuzz_target.h"

#include "platform/core/assets.h"
#include "platform/world/animation.h"

#include <cmath>

// Bad input may be refused, but only with a fault to show for it. Whatever is accepted must hold
// together, so that code using a controller can index states and parameters without checking
// again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<cb::DataFault> faults;
    auto json = cb::Assets::parseText(cb::fuzz::text(data, size), "fuzz.json", faults);
    cb::fuzz::require(json.has_value() == faults.empty(), "a parse gives a document or a fault");
    if (!json) return 0;
    // The fault list is still empty here, because a document was read, so the next check speaks of
    // this step alone.
    auto controller = cb::AnimatorController::parse(*json, "fuzz", "fuzz.json", faults);
    cb::fuzz::require((controller != nullptr) == faults.empty(), "a controller reads, or says why not");
    if (!controller) return 0;
    // What was read answers its own lookups.
    for (size_t l = 0; l < controller->layers.size(); ++l)
        for (size_t s = 0; s < controller->layers[l].states.size(); ++s)
            cb::fuzz::require(controller->stateIndex(static_cast<int>(l), controller->layers[l].states[s].name) >= 0,
                              "every state is found by its name");
    const int parameters = static_cast<int>(controller->parameters.size());
    for (const auto& layer : controller->layers) {
        const int states = static_cast<int>(layer.states.size());
        // This also rules out a layer without states, since no index fits a count of 0.
        cb::fuzz::require(layer.defaultState >= 0 && layer.defaultState < states, "the default state exists");
        for (const auto& t : layer.transitions) {
            // A transition may start from -1, which is no state of the layer, but it must always
            // end in a real one.
            cb::fuzz::require(t.from >= -1 && t.from < states && t.to >= 0 && t.to < states, "transitions join states that exist");
            for (const auto& c : t.conditions)
                cb::fuzz::require(c.parameter >= 0 && c.parameter < parameters, "conditions name parameters that exist");
        }
        // A NaN length fails the first comparison, and infinity fails the second.
        for (const auto& s : layer.states) cb::fuzz::require(s.length > 0 && std::isfinite(s.length), "state lengths are above 0");
    }
    for (const auto& p : controller->parameters)
        cb::fuzz::require(controller->parameterIndex(p.name) >= 0, "every parameter is found by its name");
    return 0;
}
