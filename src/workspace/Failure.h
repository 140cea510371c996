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

// "Cannot <action> "<path>": <reason of errno>."
[[noreturn]] void FailOnFile(const std::string& action, const std::string& path, int errorNumber);

}  // namespace quenlix
