/*
 * Cuts names into characters and turns them into text fit for a message. Utf8SequenceAt underlies
 * both jobs: CharacterStarts uses it to find where each character begins, for counting and for
 * taking characters off the end, while NeedsQuoting and DisplayName use it to tell printable text
 * from bytes that have to be escaped. The functions keep no state between calls.
 */
#include "platform/Names.h"

#include <cstdio>
#include <vector>

#include "platform/Failure.h"

namespace quenlix {

namespace {

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there
// begins none (overlong forms, surrogates and stray continuation bytes
// included).
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    // Bounds for the second byte alone; some leads narrow them to shut out bad code points.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out because they could only begin overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 needs A0 or more, as anything lower is overlong; ED stops at 9F, just before the
        // surrogates at U+D800.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 90 begins U+10000, and F4 8F ends at U+10FFFF, the last code point.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length is tested first, so a sequence cut off by the end of the text is not read past
    // it.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!IsContinuation(byte(at + i))) {
            return 0;
        }
    }
    return length;
}

// The byte offset where each character begins.
std::vector<std::size_t> CharacterStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size();) {
        starts.push_back(at);
        const std::size_t length = Utf8SequenceAt(text, at);
        // An invalid byte moves on by one, which also keeps the loop from standing still.
        at += length == 0 ? 1 : length;
    }
    return starts;
}

bool IsControl(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

bool NeedsQuoting(std::string_view name) {
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = Utf8SequenceAt(name, at);
        if (length == 0 || IsControl(static_cast<unsigned char>(name[at]))) {
            return true;
        }
        // C1 controls (U+0080..U+009F) act on terminals too.
        if (length == 2 && static_cast<unsigned char>(name[at]) == 0xC2 &&
            static_cast<unsigned char>(name[at + 1]) < 0xA0) {
            return true;
        }
        at += length;
    }
    return false;
}

void AppendEscaped(std::string& out, unsigned char byte) {
    switch (byte) {
    case '\n': out += "\\n"; break;
    case '\t': out += "\\t"; break;
    case '\r': out += "\\r"; break;
    case '\a': out += "\\a"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\v': out += "\\v"; break;
    default: {
        char octal[8];
        // Three digits every time, so a digit that follows is not drawn into the escape: 0x1B and
        // then 7 gives \0337.
        std::snprintf(octal, sizeof octal, "\\%03o", byte);
        out += octal;
    }
    }
}

}  // namespace

std::size_t CharacterCount(std::string_view name) {
    return CharacterStarts(name).size();
}

std::string RestoredName(const std::string& dnaName) {
    const std::vector<std::size_t> starts = CharacterStarts(dnaName);
    if (starts.size() < 5) {
        throw Failure("Cannot restore a file from \"" + DisplayName(dnaName) +
                      "\": the name is too short to take its last four characters off.");
    }
    // For été.txt the characters start at bytes 0, 2, 3, 5, 6, 7 and 8; the fourth from the end is
    // 5, which leaves été.
    return dnaName.substr(0, starts[starts.size() - 4]);
}

std::string RestoredPath(const std::string& dnaPath) {
    const std::size_t slash = dnaPath.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    return dnaPath.substr(0, nameStart) + RestoredName(dnaPath.substr(nameStart));
}

std::string DisplayName(std::string_view name) {
    if (!NeedsQuoting(name)) {
        return std::string(name);
    }
    // Printable runs in single quotes, the rest as $'...' escapes.
    std::string out;
    bool inPlain = false;
    bool inEscapes = false;
    // Both kinds of run end in the same quote mark, and at most one is open at a time.
    const auto close = [&] {
        if (inPlain || inEscapes) {
            out += '\'';
        }
        inPlain = inEscapes = false;
    };
    for (std::size_t at = 0; at < name.size();) {
        std::size_t length = Utf8SequenceAt(name, at);
        const auto lead = static_cast<unsigned char>(name[at]);
        // Has to stay the same test as in NeedsQuoting, which decides whether this loop is
        // reached.
        const bool c1 = length == 2 && lead == 0xC2 && static_cast<unsigned char>(name[at + 1]) < 0xA0;
        if (length == 0 || IsControl(lead) || c1) {
            if (!inEscapes) {
                close();
                out += "$'";
                inEscapes = true;
            }
            const std::size_t bytes = length == 0 ? 1 : length;
            for (std::size_t i = 0; i < bytes; ++i) {
                AppendEscaped(out, static_cast<unsigned char>(name[at + i]));
            }
            at += bytes;
            continue;
        }
        if (!inPlain) {
            close();
            out += '\'';
            inPlain = true;
        }
        if (name[at] == '\'') {
            // Nothing can be escaped inside single quotes, so this closes the run, adds an escaped
            // quote and opens the run again; inPlain stays true.
            out += "'\\''";
        } else {
            out.append(name.substr(at, length));
        }
        at += length;
    }
    close();
    return out;
}

std::string QuotedName(std::string_view name) {
    if (NeedsQuoting(name)) {
        return DisplayName(name);
    }
    return "'" + std::string(name) + "'";
}

}  // namespace quenlix
