/*
 * Turns a measurement into two JSON values, writing both keys even when they are null so that each
 * record has the same fields.
 */
#include "cli/tempo_detail_json.h"

#include <cmath>

namespace cadmira::cli {

namespace {

// A float as the short decimal a reader expects (0.87, not 0.8700000047683716).
double Rounded(float value, double scale) {
    // With scale 1000, 0.8712 becomes 871.2, then 871, then 0.871.
    return std::round(static_cast<double>(value) * scale) / scale;
}

} // namespace

void AddTempoDetail(nlohmann::ordered_json& item, const jobs::TempoOutcome* outcome) {
    const bool measured = outcome != nullptr && !outcome->failed();
    item["confidence"] =
        measured ? nlohmann::ordered_json(Rounded(outcome->confidence, 1e3)) : nullptr;
    item["alternative"] = measured && outcome->alternative > 0.0f
                              ? nlohmann::ordered_json(Rounded(outcome->alternative, 1e3))
                              : nullptr;
}

} // namespace cadmira::cli
