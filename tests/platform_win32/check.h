#pragma once

// A small self-contained test harness for the Windows test programs, which run under Wine
// where no test framework of the host is available. A program holds CHECK_CASE functions;
// check::run_all runs them in order, prints one line per case and answers the exit code.

#include <exception>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace check {

struct Case {
  const char* name;
  void (*run)();
};

inline std::vector<Case>& cases() {
  static std::vector<Case> all;
  return all;
}

struct Register {
  Register(const char* name, void (*run)()) { cases().push_back({name, run}); }
};

// Thrown by a failed check; ends the case, not the program.
struct Failure {};

inline int& failures_in_case() {
  static int count = 0;
  return count;
}

inline void report(const char* file, int line, const std::string& message) {
  std::cout << "  " << file << ":" << line << ": " << message << std::endl;
  ++failures_in_case();
}

template <typename A, typename B>
std::string describe_pair(const A& actual, const B& expected) {
  std::ostringstream text;
  text << "got " << actual << ", expected " << expected;
  return text.str();
}

// Runs the statement and answers the text of the std::exception it threw; fails the case
// when it threw nothing.
inline std::string message_of(const std::function<void()>& statement, const char* text,
                              const char* file, int line) {
  try {
    statement();
  } catch (const std::exception& error) {
    return error.what();
  }
  report(file, line, std::string("expected an exception from ") + text);
  throw Failure{};
}

inline int run_all() {
  int failed = 0;
  for (const Case& test_case : cases()) {
    failures_in_case() = 0;
    std::cout << "[ RUN  ] " << test_case.name << std::endl;
    try {
      test_case.run();
    } catch (const Failure&) {
    } catch (const std::exception& error) {
      report(__FILE__, __LINE__, std::string("unexpected exception: ") + error.what());
    }
    const bool passed = failures_in_case() == 0;
    std::cout << (passed ? "[  OK  ] " : "[ FAIL ] ") << test_case.name << std::endl;
    if (!passed) ++failed;
  }
  const std::size_t total = cases().size();
  std::cout << (total - static_cast<std::size_t>(failed)) << " passed, " << failed << " failed"
            << std::endl;
  return failed == 0 ? 0 : 1;
}

}  // namespace check

#define CHECK_CASE(name)                                         \
  static void name();                                            \
  static const ::check::Register name##_registered(#name, name); \
  static void name()

// Records a failure and goes on with the case.
#define CHECK(condition) \
  ((condition) ? void() : ::check::report(__FILE__, __LINE__, "CHECK(" #condition ") failed"))

#define CHECK_EQ(actual, expected)                                                            \
  do {                                                                                        \
    const auto& check_actual_ = (actual);                                                     \
    const auto& check_expected_ = (expected);                                                 \
    if (!(check_actual_ == check_expected_)) {                                                \
      ::check::report(__FILE__, __LINE__,                                                     \
                      #actual ": " + ::check::describe_pair(check_actual_, check_expected_)); \
    }                                                                                         \
  } while (false)

// Ends the case at once when the condition is false (for preconditions of what follows).
#define REQUIRE(condition)                                                   \
  do {                                                                       \
    if (!(condition)) {                                                      \
      ::check::report(__FILE__, __LINE__, "REQUIRE(" #condition ") failed"); \
      throw ::check::Failure{};                                              \
    }                                                                        \
  } while (false)

// The text of the exception the statement throws; the case ends if it throws none.
#define THROWN_MESSAGE(statement) \
  ::check::message_of([&] { statement; }, #statement, __FILE__, __LINE__)

// Checks that a text contains a part.
#define CHECK_CONTAINS(text, part)                                                         \
  do {                                                                                     \
    const std::string check_text_ = (text);                                                \
    const std::string check_part_ = (part);                                                \
    if (check_text_.find(check_part_) == std::string::npos) {                              \
      ::check::report(__FILE__, __LINE__,                                                  \
                      "\"" + check_text_ + "\" does not contain \"" + check_part_ + "\""); \
    }                                                                                      \
  } while (false)
