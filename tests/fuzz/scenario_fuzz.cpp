// The scenario reader on any bytes: the file's limits, then every step through the record reader.

#include "fuzz_target.h"

#include "platform/automation/scenario.h"
#include "platform/core/assets.h"

#include <cfloat>
#include <cmath>

// Parses the bytes as JSON, builds a scenario from the document and checks what was read. Input
// that gives no document ends the run early, while a refused scenario must come with an error
// text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<cb::DataFault> faults;
    auto json = cb::Assets::parseText(cb::fuzz::text(data, size), "fuzz.json", faults);
    if (!json) return 0;
    std::string error;
    auto scenario = cb::Scenario::fromJson(*json, "fuzz.json", error);
    cb::fuzz::require(scenario.has_value() == error.empty(), "a scenario reads, or says why not");
    if (scenario) {
        for (const auto& step : scenario->steps()) cb::fuzz::require(step.kind && step.record, "every step read has a kind and a record");
        // The bound is compared in double: 1e39 fits a double but is beyond FLT_MAX, and NaN fails
        // because its comparisons are false.
        for (auto it = scenario->prefs().begin(); it != scenario->prefs().end(); ++it)
            cb::fuzz::require(it->is_string() || it->is_number_integer() ||
                                  (it->is_number_float() && std::abs(it->get<double>()) <= double{FLT_MAX}),
                              "scenario preferences are texts, whole numbers or floats");
    }
    return 0;
}
