/*
 * Turns a comma-separated list of KEY=NUMBER items into winding values and writes such a list
 * back. ParseWinding checks each item with ReadNumber, then against its key's own range, and stops
 * at the first error. Keys left out keep the caller's values, and a repeated key takes its last
 * value.
 */
#include "sim/winding.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {
bool ReadNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The number must fill the whole text, so "4ohm" fails; "nan" and "1e999" parse but are not
    // finite.
    return end == text.c_str() + text.size() && std::isfinite(value);
}
}  // namespace

std::string ParseWinding(const std::string& text, Winding& winding) {
    // Work on a copy, so an error in a later item leaves the caller's winding untouched.
    Winding w = winding;
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        if (item.empty()) continue;
        const size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        double v = 0;
        // The test for a missing '=' comes first because npos + 1 wraps to 0 and would read the
        // whole item as the number.
        if (eq == std::string::npos || !ReadNumber(item.substr(eq + 1), v))
            return "\"" + item + "\" is not KEY=NUMBER";
        auto positive = [&](double& field) {
            if (!(v > 0)) return key + " must be above 0";
            field = v;
            return std::string();
        };
        std::string error;
        if (key == "resistance")
            error = positive(w.resistance);
        else if (key == "inductance")
            error = positive(w.inductance);
        else if (key == "period")
            error = positive(w.period);
        else if (key == "kp-scale")
            error = positive(w.kpScale);
        else if (key == "ki-scale")
            error = positive(w.kiScale);
        else if (key == "filter") {
            if (!(v > 0 && v <= 1))
                error = "filter must be above 0 and at most 1";
            else
                w.filter = v;
        } else if (key == "delay") {
            if (v < 0 || v > 8 || v != std::floor(v))
                error = "delay must be a whole 0 to 8";
            else
                w.extraDelay = int(v);
        } else if (key == "noise") {
            if (v < 0)
                error = "noise must be 0 or above";
            else
                w.noise = v;
        } else if (key == "seed") {
            // The upper bound is the largest uint32_t; converting a larger double would be
            // undefined.
            if (v < 0 || v != std::floor(v) || v > 4294967295.0)
                error = "seed must be a whole number";
            else
                w.noiseSeed = uint32_t(v);
        } else
            error = "unknown winding key \"" + key + "\"";
        if (!error.empty()) return error;
    }
    winding = w;
    return {};
}

std::string WindingText(const Winding& w) {
    std::ostringstream out;
    // 17 significant digits bring every finite double back exactly; the default 6 would cut 1.0/3
    // to 0.333333. voltageLimit and tripAmps have no key and are not written.
    out.precision(17);
    out << "resistance=" << w.resistance << ",inductance=" << w.inductance << ",period=" << w.period
        << ",kp-scale=" << w.kpScale << ",ki-scale=" << w.kiScale << ",filter=" << w.filter
        << ",delay=" << w.extraDelay << ",noise=" << w.noise << ",seed=" << w.noiseSeed;
    return out.str();
}
