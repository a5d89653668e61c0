// What the fakes of the item tests receive, in the order it arrives: the item's
// events from the sink and ValuesChange from the fake data source.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace dataitems_test {

// A VARIANT as the tests name it: "EMPTY", "ERROR", "I2 5", "R8 2.5", "BSTR abc", "ARRAY R8 3".
std::string Describe(const VARIANT& value);

struct LoggedEvent {
    std::string text;    // for example "ValueChange(I2 5)" or "ValueOn"
    bool resultPassed;   // the caller offered a result variable
};

class EventLog {
public:
    void Add(std::string text, bool resultPassed);
    std::vector<LoggedEvent> Take();  // and forget
    std::vector<std::string> TakeTexts();

private:
    std::mutex m_mutex;
    std::vector<LoggedEvent> m_events;
};

// Expects exactly these events since the last take, in this order.
#define EXPECT_EVENTS(log, ...) EXPECT_EQ((std::vector<std::string>{__VA_ARGS__}), (log).TakeTexts())
#define EXPECT_NO_EVENTS(log) EXPECT_EQ(std::vector<std::string>{}, (log).TakeTexts())

}  // namespace dataitems_test
