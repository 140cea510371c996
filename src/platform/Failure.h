#pragma once
// Every command that cannot do its job throws a Failure. Its text names the
// file and the reason in plain words; the window shows it and goes on.

#include <stdexcept>
#include <string>

namespace quenlix {

class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A command the user called off (a question answered No): the window goes
// back to how it was before the command, and shows no message.
struct Cancelled {};

// "Cannot <action> "<path>": <reason of errno>." The path is shown safely
// (Names.h's DisplayName).
[[noreturn]] void FailOnFile(const std::string& action, const std::string& path, int errorNumber);

}  // namespace quenlix
