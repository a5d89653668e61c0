/*
 * Turns VARIANTs into short texts and keeps recorded events in arrival order until a test takes
 * them. One mutex guards the list, so events may be added from one thread and taken on another.
 * Taking empties the log, so each check sees just what came since the last one.
 */
#include "EventLog.h"

#include <cstdio>
#include <utility>

#include "platform/Variant.h"

namespace dataitems_test {

std::string Describe(const VARIANT& value) {
    switch (value.vt) {
    case VT_EMPTY: return "EMPTY";
    case VT_ERROR: return "ERROR";
    case VT_BOOL: return "BOOL " + std::to_string(value.boolVal);
    case VT_BSTR: {
        std::string text = "BSTR ";
        for (UINT i = 0, n = SysStringLen(value.bstrVal); i < n; ++i) text += static_cast<char>(value.bstrVal[i]);
        return text;
    }
    default: break;
    }
    char name[16];
    switch (value.vt & VT_TYPEMASK) {
    case VT_I2: std::snprintf(name, sizeof name, "I2"); break;
    case VT_I4: std::snprintf(name, sizeof name, "I4"); break;
    case VT_R4: std::snprintf(name, sizeof name, "R4"); break;
    case VT_R8: std::snprintf(name, sizeof name, "R8"); break;
    case VT_UI2: std::snprintf(name, sizeof name, "UI2"); break;
    case VT_UI4: std::snprintf(name, sizeof name, "UI4"); break;
    case VT_BOOL: std::snprintf(name, sizeof name, "BOOL"); break;
    case VT_DATE: std::snprintf(name, sizeof name, "DATE"); break;
    default: std::snprintf(name, sizeof name, "VT%u", value.vt & VT_TYPEMASK); break;
    }
    if (value.vt & VT_ARRAY) {
        // These start values make the count -1 - 0 + 1 = 0 if the bounds can't be read.
        LONG lower = 0, upper = -1;
        SafeArrayGetLBound(value.parray, 1, &lower);
        SafeArrayGetUBound(value.parray, 1, &upper);
        return std::string("ARRAY ") + name + " " + std::to_string(upper - lower + 1);
    }
    platform::Variant text;
    // The fixed locale without user overrides keeps the text the same on every machine, such as
    // "R8 2.5" with a point.
    if (FAILED(VariantChangeTypeEx(&text, const_cast<VARIANT*>(&value), 1033, VARIANT_NOUSEROVERRIDE, VT_BSTR))) return name;
    // Drops the five characters of "BSTR " that the inner call puts in front.
    return std::string(name) + " " + Describe(text).substr(5);
}

void EventLog::Add(std::string text, bool resultPassed) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back({std::move(text), resultPassed});
}

std::vector<LoggedEvent> EventLog::Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_events, {});
}

std::vector<std::string> EventLog::TakeTexts() {
    std::vector<std::string> texts;
    for (LoggedEvent& e : Take()) texts.push_back(std::move(e.text));
    return texts;
}

}  // namespace dataitems_test
