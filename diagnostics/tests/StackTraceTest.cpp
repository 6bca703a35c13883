/*
 * Checks both layers. throwWithStackTrace must keep each exception's type and message while
 * attaching the site and a trace, and Boost's diagnostic text must contain that trace. StackTrace
 * is also tested directly: capture, frame format, joining frames into text, and concurrent
 * captures. captureInMarkedFunction gives the capture tests a known function name to look for in
 * the frames.
 */
#include "diagnostics/StackTrace.h"
#include "diagnostics/ThrowWithStackTrace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/get_error_info.hpp>

namespace stack_trace_test {

using kvra::diag::StackTrace;
using ::testing::HasSubstr;

namespace {

// noinline keeps this function as a frame of its own, so its name can appear in the captured
// trace.
[[gnu::noinline]] StackTrace captureInMarkedFunction() {
    StackTrace trace;
    asm volatile("" ::: "memory");  // keeps the call from becoming a tail call
    return trace;
}

template <class E>
void expectThrownWithTrace(const E& original) {
    // Equals the line of the throwWithStackTrace call two lines below, so the attached throw_line
    // can be compared with a known value.
    const int line = __LINE__ + 2;
    try {
        kvra::diag::throwWithStackTrace(original, "void site(int)", "site.cpp", line, StackTrace());
    } catch (const E& caught) {
        EXPECT_STREQ(caught.what(), original.what());
        const StackTrace* trace = kvra::diag::attachedStackTrace(caught);
        ASSERT_NE(trace, nullptr);
        EXPECT_FALSE(trace->empty());
        const auto* function = boost::get_error_info<boost::throw_function>(caught);
        const auto* file = boost::get_error_info<boost::throw_file>(caught);
        const auto* thrownLine = boost::get_error_info<boost::throw_line>(caught);
        ASSERT_TRUE(function != nullptr && file != nullptr && thrownLine != nullptr);
        EXPECT_STREQ(*function, "void site(int)");
        EXPECT_STREQ(*file, "site.cpp");
        EXPECT_EQ(*thrownLine, line);
        return;
    }
    FAIL() << "nothing caught as the thrown type";
}

}  // namespace

TEST(ThrowWithStackTrace, KeepsTypeAndMessageAndCarriesSiteAndFrames) {
    expectThrownWithTrace(std::runtime_error("x"));
    expectThrownWithTrace(std::logic_error("logic"));
    expectThrownWithTrace(std::invalid_argument("bad argument"));
    expectThrownWithTrace(std::out_of_range("range"));
}

TEST(ThrowWithStackTrace, DiagnosticTextShowsSiteAndWholeTrace) {
    try {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error("with macro"));
        FAIL() << "nothing thrown";
    } catch (const std::exception& e) {
        const StackTrace* trace = kvra::diag::attachedStackTrace(e);
        ASSERT_NE(trace, nullptr);
        const std::string text = boost::diagnostic_information(e);
        EXPECT_THAT(text, HasSubstr("StackTraceTag"));
        // Boost prints an attached value after "] = ", so this entry shows that the whole trace
        // text appears there through to_string.
        EXPECT_THAT(text, HasSubstr("] = " + trace->toString()));
        // The macro passes __FILE__, so this test's own file name must appear in the diagnostic
        // text.
        EXPECT_THAT(text, HasSubstr("StackTraceTest.cpp"));
        EXPECT_THAT(text, HasSubstr("with macro"));
        const auto* info = boost::get_error_info<kvra::diag::StackTraceInfo>(e);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(kvra::diag::stackTraceToText(*info), trace->toString());
    }
}

TEST(ThrowWithStackTrace, PlainExceptionHasNoTrace) {
    const std::runtime_error plain("plain");
    EXPECT_EQ(kvra::diag::attachedStackTrace(plain), nullptr);
}

TEST(StackTrace, CaptureNamesTheCallingFunction) {
    const StackTrace trace = captureInMarkedFunction();
    ASSERT_FALSE(trace.empty());
    EXPECT_THAT(trace.toString(), HasSubstr("captureInMarkedFunction"));
    // The innermost frame has an upper-case hex address, a colon, then the symbol, line, file and
    // module in formatFrame's order.
    EXPECT_THAT(trace.frames().front(), ::testing::MatchesRegex("[0-9A-F]+: .* at line .* in .* in .*"));
}

TEST(StackTrace, FrameTextReplacesUnknownPartsWithQuestionMarks) {
    // 0xabc needs three hex digits, so 2*sizeof(uintptr_t)-3 zeros come before "ABC". On a 64-bit
    // target that is 13 zeros.
    const std::string width(2 * sizeof(std::uintptr_t) - 3, '0');
    struct Case {
        unsigned line;
        const char* file;
        const char* module;
        std::string expected;
    };
    const Case cases[] = {
        {12, "a.cpp", "/bin/prog", width + "ABC: f() at line 12 in a.cpp in /bin/prog"},
        {0, "", "", width + "ABC: f() at line ??? in ??? in ???"},
        {0, "a.cpp", "/bin/prog", width + "ABC: f() at line ??? in a.cpp in /bin/prog"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StackTrace::formatFrame(0xabc, "f()", c.line, c.file, c.module), c.expected);
    }
    EXPECT_EQ(StackTrace::formatFrame(0xabc, "", 0, "", ""), width + "ABC:  at line ??? in ??? in ???");
}

TEST(StackTrace, TextEndsEveryFrameWithALineBreak) {
    // Every frame, the last one included, ends with a newline; a trace with no frames gives empty
    // text.
    EXPECT_EQ(StackTrace(std::vector<std::string>{"one", "two"}).toString(), "one\ntwo\n");
    EXPECT_EQ(StackTrace(std::vector<std::string>{}).toString(), "");
}

// Two threads capture at the same time, and each trace must still name the marked function, so
// neither capture may come back empty or cut short.
TEST(StackTrace, ConcurrentCapturesAreComplete) {
    StackTrace first(std::vector<std::string>{});
    StackTrace second(std::vector<std::string>{});
    std::thread a([&] { first = captureInMarkedFunction(); });
    std::thread b([&] { second = captureInMarkedFunction(); });
    a.join();
    b.join();
    EXPECT_THAT(first.toString(), HasSubstr("captureInMarkedFunction"));
    EXPECT_THAT(second.toString(), HasSubstr("captureInMarkedFunction"));
}

}  // namespace stack_trace_test
