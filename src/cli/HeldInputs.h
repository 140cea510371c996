#pragma once
// The inputs of a command that reads them through a reader of its own (the
// sequence reader, the pool's read source, the synthesis check) rather than
// through Input: held for the whole run, so that every output refuses to be
// one of them, as Input's registration makes the raw commands refuse it.
//
// The rule is the one of Input and Output: a file is the same when its
// device and inode are, whatever the names (a link, a hard link,
// /dev/stdout, standard output appending to it). Only regular files take
// part: a pipe or a device is never an earlier file to destroy.

#include <string>
#include <vector>

#include "platform/FileAccess.h"

namespace quenlix::cli {

class HeldInputs {
public:
    // "-" is standard input. A name that cannot be looked up is left to the
    // reader, which says why it cannot be read.
    explicit HeldInputs(const std::vector<std::string>& operands);
    HeldInputs(const HeldInputs&) = delete;
    HeldInputs& operator=(const HeldInputs&) = delete;
    ~HeldInputs();

    // Before anything is read: fails with FileError(INPUT, "input file is
    // output file") when the output `operand` ("-" for standard output) is
    // one of these inputs, so a large input is not read to no end. Opening
    // the output checks again.
    void RefuseOutput(const std::string& operand) const;

private:
    struct Held {
        files::FileId id;
        std::string name;
    };
    std::vector<Held> held_;
};

}  // namespace quenlix::cli
