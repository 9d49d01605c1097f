// The terminal window answers the semihosting service as the program has it
// do, in every test of the terminal and of semihosting sessions.
#include "views/terminal/TerminalSemihostServices.h"

#include <gtest/gtest.h>

namespace {

class TerminalAnswersSemihosting final : public TerminalSemihostServices {};

class TerminalSemihostEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static TerminalAnswersSemihosting answers;
        SetSemihostServices(&answers);
    }
    void TearDown() override { SetSemihostServices(nullptr); }
};

[[maybe_unused]] ::testing::Environment* const kTerminalSemihostEnvironment =
    ::testing::AddGlobalTestEnvironment(new TerminalSemihostEnvironment);

} // namespace
