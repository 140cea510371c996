/*
 * Decodes a Reed-Solomon code over GF(2^8) laid across k + r fragments, where byte i of every
 * fragment together forms one lane, a codeword of its own. The constructor turns k and r into
 * check rows; Decode builds a locator from the erased positions, computes the syndromes of all
 * lanes in one pass, has DecodeLane find each lane's corrections, and writes them only once every
 * lane has succeeded. The steps pass results through member buffers (syndromes_, syndrome_,
 * locator_, erasedPositions_), so their order matters and one decoder cannot serve two calls at
 * the same time.
 */
#include "pool/ReedSolomon.h"

#include <array>
#include <stdexcept>

#include "pool/ErasureCode.h"

namespace quenlix::pool {
namespace {

// Arithmetic of GF(2^8) by tables: exp holds the powers of 2, log their exponents, and addition is
// plain xor. log[0] has no meaning and stays 0.
struct Field {
    std::array<std::uint8_t, 512> exp{};
    std::array<int, 256> log{};
    // mul[a * 256 + b]: one table lookup a product, for the byte lanes.
    std::vector<std::uint8_t> mul;
    Field() : mul(256 * 256) {
        unsigned x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(x);
            log[x] = i;
            x <<= 1;
            // Reduces by the field polynomial once bit 8 appears: 128 doubled is 256, and 256 ^
            // 0x11D = 29, so exp[8] is 29.
            if (x & 0x100) x ^= 0x11D;
        }
        // The powers repeat after 255, so a second copy lets two logs be added without a modulo;
        // the largest sum is 254 + 254 = 508.
        for (int i = 255; i < 512; ++i) exp[static_cast<std::size_t>(i)] = exp[static_cast<std::size_t>(i - 255)];
        // Starts at 1 because zero has no log; row 0 and column 0 keep the zeros they were created
        // with, which are the right products.
        for (int a = 1; a < 256; ++a) {
            for (int b = 1; b < 256; ++b) {
                mul[static_cast<std::size_t>(a * 256 + b)] = exp[static_cast<std::size_t>(log[static_cast<std::size_t>(a)] + log[static_cast<std::size_t>(b)])];
            }
        }
    }
    std::uint8_t Mul(std::uint8_t a, std::uint8_t b) const { return mul[std::size_t{a} * 256 + b]; }
    // Needs a nonzero argument: zero has no inverse, yet the lookup would return exp[255] = 1
    // without complaint.
    std::uint8_t Inv(std::uint8_t a) const { return exp[static_cast<std::size_t>(255 - log[a])]; }
    const std::uint8_t* Row(std::uint8_t a) const { return mul.data() + std::size_t{a} * 256; }
};

// Built on first use and only read afterwards; the language makes the initialisation of a local
// static happen once even with several threads.
const Field& TheField() {
    static const Field field;
    return field;
}

// A polynomial's value at x, coefficients lowest first.
std::uint8_t Evaluate(const Field& gf, const std::vector<std::uint8_t>& poly, std::uint8_t x) {
    // Horner's rule from the highest coefficient down, one product per coefficient; an empty
    // polynomial gives 0.
    std::uint8_t value = 0;
    for (std::size_t i = poly.size(); i-- > 0;) value = static_cast<std::uint8_t>(gf.Mul(value, x) ^ poly[i]);
    return value;
}

// Index of the highest nonzero coefficient, or -1 for the zero polynomial, so padding zeros at the
// top do not count.
int Degree(const std::vector<std::uint8_t>& poly) {
    for (std::size_t i = poly.size(); i-- > 0;) {
        if (poly[i] != 0) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

std::uint8_t GfMultiply(std::uint8_t a, std::uint8_t b) { return TheField().Mul(a, b); }
std::uint8_t GfInverse(std::uint8_t a) { return TheField().Inv(a); }

ReedSolomonDecoder::ReedSolomonDecoder(int k, int r) : k_(k), r_(r), n_(k + r) {
    // Position l gets the point l ^ 255, which would be zero at l = 255; stopping at 255 positions
    // keeps every point nonzero and invertible.
    if (k < 1 || r < 0 || n_ > 255) throw std::invalid_argument("a Reed-Solomon code over GF(2^8) has 1 to 255 positions");
    const Field& gf = TheField();
    weight_.resize(static_cast<std::size_t>(n_));
    point_.resize(static_cast<std::size_t>(n_));
    pointInverse_.resize(static_cast<std::size_t>(n_));
    for (int l = 0; l < n_; ++l) {
        std::uint8_t product = 1;
        // The weight is the inverse of the product of l ^ y over the redundancy positions y other
        // than l. For k = 2, r = 1 the weights are 1/2, 1/3 and 1 in the field, so the single
        // check says that the redundancy byte is d0/2 + d1/3.
        for (int y = k; y < n_; ++y) {
            if (y != l) product = gf.Mul(product, static_cast<std::uint8_t>(l ^ y));
        }
        weight_[static_cast<std::size_t>(l)] = gf.Inv(product);
        point_[static_cast<std::size_t>(l)] = static_cast<std::uint8_t>(l ^ 255);
        pointInverse_[static_cast<std::size_t>(l)] = gf.Inv(point_[static_cast<std::size_t>(l)]);
    }
    checkRows_.resize(static_cast<std::size_t>(r_ * n_));
    for (int l = 0; l < n_; ++l) {
        std::uint8_t value = weight_[static_cast<std::size_t>(l)];
        // Row t holds weight times point^t, so a syndrome is a weighted power sum of the errors,
        // the form Berlekamp-Massey and Forney work on.
        for (int t = 0; t < r_; ++t) {
            checkRows_[static_cast<std::size_t>(t * n_ + l)] = value;
            value = gf.Mul(value, point_[static_cast<std::size_t>(l)]);
        }
    }
    checkTables_.resize(static_cast<std::size_t>(32 * r_ * n_));
    if (r_ > 0) MakeRowTables(n_, r_, checkRows_.data(), checkTables_.data());
}

// The check rows times the fragments, all lanes at once by the vector
// routines; an erased position counts as zero bytes.
void ReedSolomonDecoder::Syndromes(const std::uint8_t* const* fragments, int length, const std::vector<bool>& erased) {
    const auto lanes = static_cast<std::size_t>(length);
    syndromes_.assign(static_cast<std::size_t>(r_) * lanes, 0);
    if (r_ == 0 || lanes == 0) return;
    // Grows only: the buffer is never written with anything but zeros, so a longer one from an
    // earlier call still serves.
    if (zeros_.size() < lanes) zeros_.assign(lanes, 0);
    sources_.resize(static_cast<std::size_t>(n_));
    for (int l = 0; l < n_; ++l) {
        const bool gone = !erased.empty() && erased[static_cast<std::size_t>(l)];
        sources_[static_cast<std::size_t>(l)] = gone ? zeros_.data() : fragments[l];
    }
    syndromeRows_.resize(static_cast<std::size_t>(r_));
    // The pointers are taken after syndromes_ was resized, since that may move it. Syndrome t of a
    // lane lies at t * length + lane, which is how DecodeLane reads it.
    for (int t = 0; t < r_; ++t) syndromeRows_[static_cast<std::size_t>(t)] = syndromes_.data() + static_cast<std::size_t>(t) * lanes;
    MultiplyRows(length, n_, r_, checkTables_.data(), sources_.data(), syndromeRows_.data());
}

// True when every syndrome of every lane is zero; with r = 0 there are none and any input passes.
// It overwrites syndromes_, so Decode calls it only after all lanes are solved.
bool ReedSolomonDecoder::IsCodeword(const std::uint8_t* const* fragments, int length) {
    Syndromes(fragments, length, {});
    for (const std::uint8_t s : syndromes_) {
        if (s != 0) return false;
    }
    return true;
}

// Finds one lane's corrections without touching the fragments. Expects syndromes_ and
// erasedPositions_ already filled by Decode, and at most r erasures so that their locator fits in
// r + 1 coefficients. False means no correction within the bound was found.
bool ReedSolomonDecoder::DecodeLane(int lane, int length, const std::vector<std::uint8_t>& erasureLocator, int erasures,
                                    std::vector<std::pair<int, std::uint8_t>>& corrections) {
    const Field& gf = TheField();
    corrections.clear();
    syndrome_.resize(static_cast<std::size_t>(r_));
    bool zero = true;
    for (int t = 0; t < r_; ++t) {
        syndrome_[static_cast<std::size_t>(t)] = syndromes_[static_cast<std::size_t>(t) * static_cast<std::size_t>(length) + static_cast<std::size_t>(lane)];
        zero = zero && syndrome_[static_cast<std::size_t>(t)] == 0;
    }
    if (zero && erasures == 0) return true;
    // Erasures alone: the syndromes times the erasures' locator vanish from
    // degree f to r - 1 exactly when no error is among the known positions
    // (f < r). The roots are then the erased positions, and no search of
    // the positions is needed.
    const auto size = static_cast<std::size_t>(r_ + 1);
    // With exactly r erasures the loop below has nothing to test: all the redundancy goes into
    // rebuilding, and none is left to reveal an error.
    bool erasuresOnly = erasures > 0;
    for (int t = erasures; t < r_ && erasuresOnly; ++t) {
        std::uint8_t value = 0;
        for (int i = 0; i <= erasures; ++i) value ^= gf.Mul(erasureLocator[static_cast<std::size_t>(i)], syndrome_[static_cast<std::size_t>(t - i)]);
        erasuresOnly = value == 0;
    }
    if (erasuresOnly) {
        locator_.assign(size, 0);
        std::copy(erasureLocator.begin(), erasureLocator.end(), locator_.begin());
        // The result needs no test: erased positions are distinct, so the locator has no repeated
        // root and its derivative is nonzero at each.
        ForneyValues(erasures, erasedPositions_, corrections);
        return true;
    }
    // Berlekamp-Massey, started from the erasures' locator: it then finds
    // the shortest locator of errors and erasures together.
    locator_.assign(size, 0);
    previous_.assign(size, 0);
    for (std::size_t i = 0; i < erasureLocator.size(); ++i) locator_[i] = previous_[i] = erasureLocator[i];
    int degree = erasures;  // L
    int shift = 1;
    std::uint8_t lastDiscrepancy = 1;
    // The first steps are skipped because the erasures already account for that many syndromes.
    for (int step = erasures; step < r_; ++step) {
        std::uint8_t discrepancy = 0;
        for (int i = 0; i <= step && i < static_cast<int>(size); ++i) {
            discrepancy ^= gf.Mul(locator_[static_cast<std::size_t>(i)], syndrome_[static_cast<std::size_t>(step - i)]);
        }
        if (discrepancy == 0) {
            ++shift;
            continue;
        }
        const std::uint8_t factor = gf.Mul(discrepancy, gf.Inv(lastDiscrepancy));
        // Keeps the locator from before the update, which becomes previous_ if the length grows
        // below.
        scratch_ = locator_;
        for (std::size_t i = 0; i + static_cast<std::size_t>(shift) < size; ++i) {
            locator_[i + static_cast<std::size_t>(shift)] ^= gf.Mul(factor, previous_[i]);
        }
        // The length grows only when the present one cannot explain this syndrome. With one
        // erasure, a discrepancy at step 1 gives 2 * 1 <= 1 + 1, so the length becomes 1 + 1 + 1 -
        // 1 = 2: the erasure and one error.
        if (2 * degree <= step + erasures) {
            degree = step + 1 + erasures - degree;
            previous_ = scratch_;
            lastDiscrepancy = discrepancy;
            shift = 1;
        } else {
            ++shift;
        }
    }
    const int errors = degree - erasures;
    // An error costs two syndromes, an erasure one. With r = 4, one error and two erasures fit (2
    // + 2), two errors and one erasure do not (4 + 1).
    if (errors < 0 || 2 * errors + erasures > r_ || Degree(locator_) != degree) return false;
    // Its roots among the positions: one for every error and erasure.
    roots_.clear();
    for (int l = 0; l < n_; ++l) {
        if (Evaluate(gf, locator_, pointInverse_[static_cast<std::size_t>(l)]) == 0) roots_.push_back(l);
    }
    // Fewer roots than the degree means that some are repeated or lie outside the n positions, so
    // the locator describes no correctable pattern.
    if (static_cast<int>(roots_.size()) != degree) return false;
    return ForneyValues(degree, roots_, corrections);
}

// Computes the byte to xor in at each root, from syndrome_ and locator_ as DecodeLane left them.
bool ReedSolomonDecoder::ForneyValues(int degree, const std::vector<int>& roots, std::vector<std::pair<int, std::uint8_t>>& corrections) {
    const Field& gf = TheField();
    evaluator_.assign(static_cast<std::size_t>(r_), 0);  // syndromes times locator, mod z^r
    for (int i = 0; i < r_; ++i) {
        std::uint8_t value = 0;
        for (int j = 0; j <= i && j <= degree; ++j) value ^= gf.Mul(syndrome_[static_cast<std::size_t>(i - j)], locator_[static_cast<std::size_t>(j)]);
        evaluator_[static_cast<std::size_t>(i)] = value;
    }
    for (const int l : roots) {
        const std::uint8_t inverse = pointInverse_[static_cast<std::size_t>(l)];
        // Forney: the value at X is X * Omega(1/X) / Lambda'(1/X); the
        // derivative keeps the odd terms (characteristic 2).
        std::uint8_t derivative = 0, power = 1;
        const std::uint8_t square = gf.Mul(inverse, inverse);
        // For a + bz + cz^2 + dz^3 the derivative is b + dz^2, so the power advances by the square
        // of the inverse point.
        for (int i = 1; i <= degree; i += 2) {
            derivative ^= gf.Mul(locator_[static_cast<std::size_t>(i)], power);
            power = gf.Mul(power, square);
        }
        if (derivative == 0) return false;
        const std::uint8_t value =
            gf.Mul(gf.Mul(point_[static_cast<std::size_t>(l)], Evaluate(gf, evaluator_, inverse)), gf.Inv(derivative));
        // The syndromes saw each error multiplied by its position's weight; dividing by the weight
        // gives the byte itself.
        corrections.emplace_back(l, gf.Mul(value, gf.Inv(weight_[static_cast<std::size_t>(l)])));
    }
    return true;
}

// Corrects the fragments in place, or leaves their bytes as they were and returns without setting
// decoded. erased needs an entry for each position, and even an erased fragment must point to
// length writable bytes, since its rebuilt content goes there.
ReedSolomonDecoder::Outcome ReedSolomonDecoder::Decode(std::uint8_t* const* fragments, int length, const std::vector<bool>& erased) {
    const Field& gf = TheField();
    Outcome outcome;
    std::vector<std::uint8_t> erasureLocator{1};
    int erasures = 0;
    erasedPositions_.clear();
    for (int l = 0; l < n_; ++l) {
        if (!erased[static_cast<std::size_t>(l)]) continue;
        ++erasures;
        erasedPositions_.push_back(l);
        // times (1 + X z)
        erasureLocator.push_back(0);
        // Runs from the top down so that each coefficient still sees its lower neighbour's old
        // value. Erasing positions 0 and 1 (points 255 and 254) gives a z coefficient of 255 ^ 254
        // = 1.
        for (std::size_t i = erasureLocator.size() - 1; i > 0; --i) {
            erasureLocator[i] ^= gf.Mul(erasureLocator[i - 1], point_[static_cast<std::size_t>(l)]);
        }
    }
    if (erasures > r_) return outcome;
    Syndromes(fragments, length, erased);
    // Every lane's corrections first: nothing is written unless all decode
    // and their wrong positions together keep to the bound.
    std::vector<std::vector<std::pair<int, std::uint8_t>>> byLane(static_cast<std::size_t>(length));
    std::vector<bool> wrong(static_cast<std::size_t>(n_), false);
    int wrongCount = 0;
    for (int lane = 0; lane < length; ++lane) {
        std::vector<std::pair<int, std::uint8_t>>& corrections = byLane[static_cast<std::size_t>(lane)];
        if (!DecodeLane(lane, length, erasureLocator, erasures, corrections)) return outcome;
        for (const auto& [position, value] : corrections) {
            // An erased position may rightly have the value 0, when the lost byte was zero, and is
            // not counted as wrong.
            if (erased[static_cast<std::size_t>(position)]) continue;
            if (value == 0) return outcome;  // a root that is no error: the locator is not this word's
            if (!wrong[static_cast<std::size_t>(position)]) {
                wrong[static_cast<std::size_t>(position)] = true;
                ++wrongCount;
            }
        }
        // Every erasure is a root of the locator that decoded.
        int erasedRoots = 0;
        for (const auto& correction : corrections) erasedRoots += erased[static_cast<std::size_t>(correction.first)];
        if (erasedRoots != erasures) return outcome;
    }
    // Tests the union over the lanes: with r = 4, errors at positions 3 and 5 in one lane and at 7
    // in another pass lane by lane, but three wrong fragments need 6 and are refused.
    if (2 * wrongCount + erasures > r_) return outcome;
    std::vector<std::uint8_t> saved;
    for (int l = 0; l < n_; ++l) {
        if (wrong[static_cast<std::size_t>(l)] || erased[static_cast<std::size_t>(l)]) {
            saved.insert(saved.end(), fragments[l], fragments[l] + length);
        }
    }
    for (int l = 0; l < n_; ++l) {
        // The syndromes took erased positions as zero, so the corrections are the full bytes and
        // must be xored into zeros.
        if (erased[static_cast<std::size_t>(l)]) std::fill(fragments[l], fragments[l] + length, std::uint8_t{0});
    }
    for (int lane = 0; lane < length; ++lane) {
        for (const auto& [position, value] : byLane[static_cast<std::size_t>(lane)]) fragments[position][lane] ^= value;
    }
    // The result must be a codeword, whatever the arithmetic above assumed.
    if ((wrongCount > 0 || erasures > 0) && !IsCodeword(fragments, length)) {
        std::size_t next = 0;
        for (int l = 0; l < n_; ++l) {
            // Must select the same positions in the same order as the loop that filled saved, or
            // bytes would return to the wrong fragment.
            if (!wrong[static_cast<std::size_t>(l)] && !erased[static_cast<std::size_t>(l)]) continue;
            std::copy(saved.begin() + static_cast<std::ptrdiff_t>(next), saved.begin() + static_cast<std::ptrdiff_t>(next + static_cast<std::size_t>(length)),
                      fragments[l]);
            next += static_cast<std::size_t>(length);
        }
        return outcome;
    }
    outcome.decoded = true;
    // Lists only the fragments found wrong, in ascending order; the caller already knows the
    // erased ones.
    for (int l = 0; l < n_; ++l) {
        if (wrong[static_cast<std::size_t>(l)]) outcome.wrong.push_back(l);
    }
    return outcome;
}

}  // namespace quenlix::pool
