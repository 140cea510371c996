#pragma once
// The order sheets that synthesis vendors take, made from the pool's TSV
// sheet as it is written: `csv` has its columns (name, sequence, length,
// gc_percent) separated by commas; `order` has only what an order of an
// oligo pool needs: the pool's name, the oligo's name and its sequence.
// The names are the pool's own (their indices zero-padded to one width,
// so that they sort in pool order). Oligo names hold only letters,
// digits, '.', '_' and '-', so no field needs quoting.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace quenlix::cli {

enum class SheetKind { kCsv, kOrder };

class SheetWriter {
public:
    using Sink = std::function<void(const char*, std::size_t)>;
    SheetWriter(SheetKind kind, std::string poolName, Sink sink);

    // Lines of the TSV sheet, in pieces of any size.
    void Write(const char* data, std::size_t size);
    // Writes what is gathered; the sheet ends with a whole line.
    void Finish();

private:
    void Line(std::string_view line);

    SheetKind kind_;
    std::string poolName_;
    Sink sink_;
    std::string partial_;  // a line not yet ended
    std::string out_;
    bool title_ = true;
};

}  // namespace quenlix::cli
